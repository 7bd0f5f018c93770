#include "engine/index/trigram_index.h"

// The grep's side of the index: which files may hold a search text or a
// pattern's literals, and the list of the FileList's files beside the index.

#include <algorithm>
#include <iterator>
#include <limits>
#include <unordered_map>

#include <SQLiteCpp/SQLiteCpp.h>

#include "engine/index/trigram_format.h"
#include "engine/store/db.h"
#include "engine/search/line_breaks.h"
#include "engine/search/regex_literals.h"

namespace trawlex {

namespace trigram {

namespace {

// Candidates above this share of the text: a full scan costs no more.
constexpr double kMostOfText = 0.40;

// Steps q to the one row of a table beside the index, whose first two
// columns are its layout version and the stamp of its FileList: false when
// there is none, or when it is of another layout or of another FileList.
bool current_row(SQLite::Database& conn, SQLite::Statement& q, int version)
{
    return q.executeStep() && q.getColumn(0).getInt() == version
           && q.getColumn(1).getString() == filelist_stamp(conn);
}

}  // namespace

std::optional<std::vector<quint32>> needle_trigrams(const QString& search_text)
{
    const QString lower = search_text.toLower();
    for (QChar c : lower) {
        if (is_break16(c.unicode()))
            return std::nullopt;
    }
    // A character whose lower-case form is longer or shorter: leave it to a
    // full scan rather than reason about where its pieces may fall.
    for (qsizetype i = 0; i < search_text.size();) {
        const qsizetype len = search_text[i].isHighSurrogate() && i + 1 < search_text.size() ? 2 : 1;
        const QString one = search_text.mid(i, len);
        if (one.toLower().toUtf8().size() != one.toUtf8().size())
            return std::nullopt;
        i += len;
    }
    const QByteArray folded = lower.toUtf8();
    if (folded.size() < 3)
        return std::nullopt;
    std::vector<quint32> out;
    const auto* p = reinterpret_cast<const unsigned char*>(folded.constData());
    for (qsizetype i = 0; i + 2 < folded.size(); ++i)
        out.push_back((quint32{p[i]} << 16) | (quint32{p[i + 1]} << 8) | p[i + 2]);
    std::sort(out.begin(), out.end());
    out.erase(std::unique(out.begin(), out.end()), out.end());
    return out;
}

std::optional<FileRows> read_file_rows(SQLite::Database& conn)
{
    try {
        if (!has_table(conn, "TrigramFiles"))
            return std::nullopt;
        SQLite::Statement q(conn, "SELECT version, filelist_stamp, files, paths FROM TrigramFiles WHERE id = 1");
        if (!current_row(conn, q, kFilesVersion))
            return std::nullopt;
        const qint64 files = q.getColumn(2).getInt64();
        {
            SQLite::Statement count(conn, "SELECT COUNT(*) FROM FileList");
            if (!count.executeStep() || count.getColumn(0).getInt64() != files)
                return std::nullopt;
        }
        FileRows out;
        const SQLite::Column blob = q.getColumn(3);
        out.buffer = QByteArray(static_cast<const char*>(blob.getBlob()), blob.getBytes());
        out.rows.reserve(static_cast<size_t>(std::clamp<qint64>(files, 0, 1 << 24)));
        const auto* const begin = reinterpret_cast<const unsigned char*>(out.buffer.constData());
        const unsigned char* p = begin;
        const unsigned char* const end = p + out.buffer.size();
        qint64 file_id = 0;
        while (p != end) {
            quint64 step = 0, len = 0;
            if (!get_varint(p, end, step) || !get_varint(p, end, len))
                return std::nullopt;
            const bool empty_text = (len & 1) != 0;
            len >>= 1;
            if (len > static_cast<quint64>(end - p)
                || step > static_cast<quint64>(std::numeric_limits<qint64>::max() - file_id)
                || (step == 0 && !out.rows.empty()))
                return std::nullopt;
            file_id += static_cast<qint64>(step);
            out.rows.push_back({file_id, QByteArrayView(reinterpret_cast<const char*>(p), static_cast<qsizetype>(len)),
                                empty_text});
            p += len;
        }
        if (static_cast<qint64>(out.rows.size()) != files)
            return std::nullopt;
        return out;
    } catch (const SQLite::Exception&) {
        return std::nullopt;  // a foreign table of the same name
    }
}

Candidates::Candidates(std::vector<qint64> indexed, std::vector<qint64> candidates, qint64 text_bytes)
    : indexed_(std::move(indexed)), candidates_(std::move(candidates)), text_bytes_(text_bytes)
{
    if (indexed_.empty())
        return;
    // A bit for every FileID of the span, when the span is not much wider
    // than the list (a database of another program may number its files far
    // apart).
    base_ = indexed_.front();
    const quint64 span = static_cast<quint64>(indexed_.back()) - static_cast<quint64>(base_) + 1;
    if (span > 4 * static_cast<quint64>(indexed_.size()) + 4096)
        return;
    skip_bits_.assign(static_cast<size_t>((span + 63) / 64), 0);
    for (qint64 id : indexed_) {
        const quint64 at = static_cast<quint64>(id) - static_cast<quint64>(base_);
        skip_bits_[at / 64] |= quint64(1) << (at % 64);
    }
    for (qint64 id : candidates_) {
        const quint64 at = static_cast<quint64>(id) - static_cast<quint64>(base_);
        skip_bits_[at / 64] &= ~(quint64(1) << (at % 64));
    }
}

namespace {

// A list or block table that does not read back: the grep searches everything.
struct DamagedIndex {};

// The block table of the index that belongs to the FileList stored now.
struct LoadedIndex {
    qint64 text_bytes = 0;
    std::vector<quint32> block_len;
    std::vector<quint32> block_file;  // the block's place in files, ascending
    std::vector<qint64> files;        // FileIDs of the indexed files, ascending
    std::vector<qint64> file_bytes;
};

// Nothing when there is no index or it belongs to another FileList.
std::optional<LoadedIndex> load_index(SQLite::Database& conn)
{
    if (!has_table(conn, "TrigramIndex"))
        return std::nullopt;
    SQLite::Statement meta(conn, "SELECT version, filelist_stamp, text_bytes, blocks FROM TrigramIndex WHERE id = 1");
    if (!current_row(conn, meta, kVersion))
        return std::nullopt;
    LoadedIndex ix;
    ix.text_bytes = meta.getColumn(2).getInt64();
    const SQLite::Column blob = meta.getColumn(3);
    const auto* p = static_cast<const unsigned char*>(blob.getBlob());
    const unsigned char* end = p + blob.getBytes();
    qint64 file = 0;
    while (p != end) {
        quint64 delta = 0, start = 0, len = 0;
        if (!get_varint(p, end, delta) || !get_varint(p, end, start) || !get_varint(p, end, len)
            || delta > static_cast<quint64>(std::numeric_limits<qint64>::max() - file))
            throw DamagedIndex{};
        file += static_cast<qint64>(delta);
        if (len == 0) {
            // An empty stored text's block: the grep reads its file, so the
            // file is not among those the index covers. No list names it.
            ix.block_len.push_back(0);
            ix.block_file.push_back(ix.files.empty() ? 0 : static_cast<quint32>(ix.files.size() - 1));
            continue;
        }
        if (ix.files.empty() || ix.files.back() != file) {
            ix.files.push_back(file);
            ix.file_bytes.push_back(0);
        }
        ix.block_len.push_back(static_cast<quint32>(len));
        ix.block_file.push_back(static_cast<quint32>(ix.files.size() - 1));
        ix.file_bytes.back() += static_cast<qint64>(len);
    }
    return ix;
}

// The posting lists a grep asks for, each read once.
class Postings {
public:
    Postings(SQLite::Database& conn, const LoadedIndex& ix)
        : q_(conn, "SELECT blocks FROM TrigramPosting WHERE trigram = ?"), ix_(ix)
    {
    }

    // The blocks that hold a trigram, ascending; with whole_files, the places
    // of the files that hold it.
    const std::vector<quint32>& get(quint32 trigram, bool whole_files)
    {
        auto& cache = whole_files ? files_ : blocks_;
        auto it = cache.find(trigram);
        if (it != cache.end())
            return it->second;
        std::vector<quint32> list = whole_files ? to_files(get(trigram, false)) : read(trigram);
        return cache.emplace(trigram, std::move(list)).first->second;
    }

private:
    std::vector<quint32> read(quint32 trigram)
    {
        std::vector<quint32> list;
        q_.bind(1, static_cast<int64_t>(trigram));
        if (q_.executeStep()) {
            const SQLite::Column blob = q_.getColumn(0);
            if (!blob.isBlob())  // written by another program
                throw DamagedIndex{};
            const auto* p = static_cast<const unsigned char*>(blob.getBlob());
            const unsigned char* end = p + blob.getBytes();
            quint64 at = 0;
            bool first = true;
            while (p != end) {
                quint64 d = 0;
                if (!get_varint(p, end, d))
                    throw DamagedIndex{};
                at = first ? d : at + d;
                first = false;
                if (at >= ix_.block_len.size() || ix_.block_len[at] == 0)
                    throw DamagedIndex{};
                list.push_back(static_cast<quint32>(at));
            }
        }
        q_.reset();
        return list;
    }

    std::vector<quint32> to_files(const std::vector<quint32>& blocks) const
    {
        std::vector<quint32> out;
        for (quint32 b : blocks) {
            const quint32 f = ix_.block_file[b];
            if (out.empty() || out.back() != f)  // blocks ascend, so their files do
                out.push_back(f);
        }
        return out;
    }

    SQLite::Statement q_;
    const LoadedIndex& ix_;
    std::unordered_map<quint32, std::vector<quint32>> blocks_;
    std::unordered_map<quint32, std::vector<quint32>> files_;
};

std::vector<quint32> intersect(const std::vector<quint32>& a, const std::vector<quint32>& b)
{
    std::vector<quint32> out;
    std::set_intersection(a.begin(), a.end(), b.begin(), b.end(), std::back_inserter(out));
    return out;
}

// The candidates of the blocks (or, with whole_files, the files) that may
// hold a match; nothing when they hold most of the text.
std::optional<Candidates> candidates_of(const LoadedIndex& ix, const std::vector<quint32>& units, bool whole_files)
{
    std::vector<quint32> places;  // of the candidate files in ix.files
    qint64 candidate_bytes = 0;
    for (quint32 u : units) {
        const quint32 f = whole_files ? u : ix.block_file[u];
        candidate_bytes += whole_files ? ix.file_bytes[f] : static_cast<qint64>(ix.block_len[u]);
        if (places.empty() || places.back() != f)
            places.push_back(f);
    }
    if (static_cast<double>(candidate_bytes) > kMostOfText * static_cast<double>(ix.text_bytes))
        return std::nullopt;
    std::sort(places.begin(), places.end());
    places.erase(std::unique(places.begin(), places.end()), places.end());
    std::vector<qint64> files;
    qint64 file_bytes = 0;
    for (quint32 f : places) {
        files.push_back(ix.files[f]);
        file_bytes += ix.file_bytes[f];
    }
    return Candidates(ix.files, std::move(files), file_bytes);
}

// A pattern's query over the posting lists. Units are blocks, or files when a
// match may hold a line feed and so cross from one block into the next;
// nothing stands for every unit.
class QueryEval {
public:
    QueryEval(Postings& postings, bool whole_files) : postings_(postings), whole_files_(whole_files) {}

    std::optional<std::vector<quint32>> eval(const regex_literals::Query& q)
    {
        using Op = regex_literals::Query::Op;
        switch (q.op) {
        case Op::All:
            return std::nullopt;
        case Op::Literal:
            return literal(q.literal);
        case Op::And: {
            std::optional<std::vector<quint32>> acc;
            for (const regex_literals::Query& part : q.parts) {
                std::optional<std::vector<quint32>> u = eval(part);
                if (!u)
                    continue;
                acc = acc ? intersect(*acc, *u) : std::move(u);
                if (acc->empty())
                    break;
            }
            return acc;
        }
        case Op::Or: {
            std::vector<quint32> acc;
            for (const regex_literals::Query& part : q.parts) {
                const std::optional<std::vector<quint32>> u = eval(part);
                if (!u)
                    return std::nullopt;
                std::vector<quint32> both;
                std::set_union(acc.begin(), acc.end(), u->begin(), u->end(), std::back_inserter(both));
                acc = std::move(both);
            }
            return acc;
        }
        }
        return std::nullopt;
    }

private:
    // A case-sensitive literal in the text has its lower-case form in the
    // folded text. Where a character's lower-case form has another length
    // the literal is cut, as needle_trigrams would refuse the whole: each
    // piece still occurs wherever the literal does.
    std::optional<std::vector<quint32>> literal(const QString& text)
    {
        std::optional<std::vector<quint32>> acc;
        qsizetype piece = 0;
        for (qsizetype i = 0; i <= text.size();) {
            qsizetype len = 0;
            if (i < text.size()) {
                len = text[i].isHighSurrogate() && i + 1 < text.size() ? 2 : 1;
                const QString one = text.mid(i, len);
                if (one.toLower().toUtf8().size() == one.toUtf8().size()) {
                    i += len;
                    continue;
                }
            }
            if (const auto trigrams = needle_trigrams(text.mid(piece, i - piece))) {
                for (quint32 t : *trigrams) {
                    const std::vector<quint32>& list = postings_.get(t, whole_files_);
                    acc = acc ? intersect(*acc, list) : list;
                    if (acc->empty())
                        return acc;
                }
            }
            if (i == text.size())
                break;
            i += len;
            piece = i;
        }
        return acc;
    }

    Postings& postings_;
    const bool whole_files_;
};

}  // namespace

namespace {

// Runs a lookup over the index of the FileList stored now; nothing (a full
// scan) without one, with one of another FileList, or with a damaged one.
template <class Lookup>
std::optional<Candidates> with_index(SQLite::Database& conn, Lookup lookup)
{
    try {
        const std::optional<LoadedIndex> ix = load_index(conn);
        if (!ix)
            return std::nullopt;
        Postings postings(conn, *ix);
        return lookup(*ix, postings);
    } catch (const DamagedIndex&) {
        return std::nullopt;
    } catch (const SQLite::Exception&) {
        return std::nullopt;  // a foreign table of the same name: search everything
    }
}

}  // namespace

std::optional<Candidates> plain_candidates(SQLite::Database& conn, const QString& search_text)
{
    const std::optional<std::vector<quint32>> needle = needle_trigrams(search_text);
    if (!needle)
        return std::nullopt;
    return with_index(conn, [&](const LoadedIndex& ix, Postings& postings) {
        // Every trigram must be present: intersect their block lists.
        std::optional<std::vector<quint32>> blocks;
        for (quint32 t : *needle) {
            const std::vector<quint32>& list = postings.get(t, false);
            blocks = blocks ? intersect(*blocks, list) : list;
            if (blocks->empty())
                break;
        }
        return candidates_of(ix, *blocks, false);
    });
}

std::optional<Candidates> pattern_candidates(SQLite::Database& conn, const QString& pattern)
{
    const std::optional<regex_literals::Required> required = regex_literals::required_literals(pattern);
    if (!required || required->query.op == regex_literals::Query::Op::All)
        return std::nullopt;
    return with_index(conn, [&](const LoadedIndex& ix, Postings& postings) -> std::optional<Candidates> {
        QueryEval eval(postings, required->may_hold_line_feed);
        const std::optional<std::vector<quint32>> units = eval.eval(required->query);
        if (!units)
            return std::nullopt;
        return candidates_of(ix, *units, required->may_hold_line_feed);
    });
}

}  // namespace trigram

}  // namespace trawlex
