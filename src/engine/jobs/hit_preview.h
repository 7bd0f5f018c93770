#pragma once
// The preview of one grep hit: the lines around a text hit (from the stored
// text, or the file decoded by its stored codeset), the cells around a
// workbook hit, the paragraphs around a Word file's first match, or a hex
// dump around a binary hit. Only a bounded part is kept: a line-numbered
// window is found by walking the text in pieces, a binary hit's bytes are
// read at their offset.

#include <atomic>
#include <functional>
#include <optional>
#include <vector>

#include <QString>

#include "engine/search/hit_matches.h"

namespace trawlex {

// Lines shown before and after the hit line (cells: rows of the sheet).
constexpr int PREVIEW_CONTEXT = 20;
// The longest line kept, in bytes: the hit line, and any other line.
constexpr qint64 PREVIEW_HIT_LINE_BYTES = qint64(256) << 10;
constexpr qint64 PREVIEW_LINE_BYTES = 4096;
// Bytes shown on each side of a binary hit, in lines of 16.
constexpr qint64 PREVIEW_BINARY_BYTES = 256;

struct PreviewLine {
    QString label;  // line number, cell address, paragraph number or offset
    QString text;
    bool cut = false;  // the line goes on beyond the text kept
    std::vector<MatchRange> ranges;  // the word's matches in text
};

enum class PreviewFileState {
    Same,     // size and modification time as in the FileList
    Changed,  // either differs
    Gone,     // the path is no longer a file
    Unknown,  // the FileList has no row for the path
};

enum class PreviewSource { StoredText, File, Nothing };

struct HitPreview {
    QString path;
    QString location;
    HitKind kind = HitKind::Text;
    PreviewFileState file_state = PreviewFileState::Unknown;
    PreviewSource source = PreviewSource::Nothing;
    std::vector<PreviewLine> lines;
    // The index in lines of the hit line, or -1 when the text no longer
    // holds it (or the hit has no line: a path hit).
    int hit_line = -1;
};

// A sequential source of bytes: fills buf with up to n bytes, returns the
// count (0 at the end). May throw.
using ByteReader = std::function<qint64(char* buf, qint64 n)>;

// The lines [line_no - context, line_no + context] (numbered from 1) of the
// text read from `read`, split by the rule of search/line_breaks.h (with
// `utf8` false only the ASCII breaks: the bytes of a legacy encoding), each
// decoded by `decode`. Stops reading after the last line wanted, or when
// cancel is set.
std::vector<PreviewLine> preview_text_lines(const ByteReader& read, qint64 line_no, int context, bool utf8,
                                            const std::function<QString(QByteArrayView)>& decode,
                                            const std::atomic<bool>* cancel = nullptr);

// The preview of the hit with this ID in the database at db_path, read on
// the calling thread through a connection of its own. Throws std::exception
// with a text for the user when the database cannot be read; a hit that is
// no longer stored gives an empty preview.
HitPreview build_preview(const QString& db_path, qint64 hit_id, const std::atomic<bool>* cancel = nullptr);

}  // namespace trawlex
