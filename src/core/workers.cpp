/*
 * Background workers that fill the FileList table from a folder walk and the GrepResult table from
 * a search over FileList. FileListWorker walks the chosen folders, drops files by name, extension,
 * path, size and date, guesses each file's encoding, and may keep its decoded or Office text in
 * memory; it then replaces the contents of both tables in one transaction. GrepWorker numbers a
 * new generation (root_id, grep_id) from the stored results, loads its target rows, and matches
 * each file's path and content through the Office greppers, a byte search for binary files, or
 * LineSearcher for text; hits are written in batched transactions. Both workers poll an atomic
 * flag that cancel() sets, and they report through their signals objects.
 */
#include "core/workers.h"

#include <cerrno>
#include <cstring>
#include <ctime>
#include <unordered_set>

#include <dirent.h>
#include <sys/stat.h>

#include <QFile>
#include <QHash>
#include <QSet>

#include "core/constants.h"
#include "core/db.h"
#include "core/encoding_utils.h"
#include "core/matching.h"
#include "core/office_docs.h"
#include "core/text_rules.h"

namespace {

// ---- time stamps -----------------------------------------------------------

QString local_ts(time_t t)
{
    // localtime_r writes into a local struct, so concurrent workers do not share a static result;
    // if it or strftime fails, QDateTime gives the same format.
    struct tm tmv {};
    if (localtime_r(&t, &tmv) != nullptr) {
        char buf[64];
        const size_t n = std::strftime(buf, sizeof buf, "%Y-%m-%d %H:%M:%S", &tmv);
        if (n > 0)
            return QString::fromLatin1(buf, static_cast<qsizetype>(n));
    }
    return QDateTime::fromSecsSinceEpoch(static_cast<qint64>(t))
        .toString(QStringLiteral("yyyy-MM-dd HH:mm:ss"));
}

// The current local time in the stored form; formatting is redone only when
// the second changes, because the grep takes it once per file.
class NowStamp {
public:
    // Only the seconds counter is compared. The isEmpty check makes the first call format the time
    // even when the clock reads exactly the epoch, which equals the initial last_.
    const QString& get()
    {
        const time_t t = std::time(nullptr);
        if (text_.isEmpty() || t != last_) {
            last_ = t;
            text_ = local_ts(t);
        }
        return text_;
    }
private:
    time_t last_ = 0;
    QString text_;
};

// The result is truncated: 2 of 3 gives 0.666… × 100 = 66. Callers pass done ≥ 1 inside a loop
// over total items, so total is never zero here.
int whole_percent(qsizetype done, qsizetype total)
{
    // Divide first, then scale, as the reported figure is defined.
    return static_cast<int>(static_cast<double>(done) / static_cast<double>(total) * 100.0);
}

// ---- line breaks -------------------------------------------------------------

// Bytes that can begin a line break in UTF-8 text.
struct BreakLeadTable {
    // A byte that is not marked cannot start a break, so for most bytes break_len8 answers after
    // one table lookup.
    bool lead[256] = {};
    constexpr BreakLeadTable()
    {
        // 0xC2 and 0xE2 are lead bytes of the multi-byte breaks; break_len8 checks the bytes that
        // follow them.
        for (unsigned char c : {0x0A, 0x0B, 0x0C, 0x0D, 0x1C, 0x1D, 0x1E, 0xC2, 0xE2})
            lead[c] = true;
    }
};
// constexpr, so the table is built at compile time and shared by all threads read-only.
constexpr BreakLeadTable kBreakLead;

// Length in bytes of the line break at p (0 when there is none).
inline int break_len8(const unsigned char* p, const unsigned char* end)
{
    if (!kBreakLead.lead[*p])
        return 0;
    switch (*p) {
    case 0x0D:
        // CR LF counts as one break of two bytes, so it advances the line number once.
        return (p + 1 < end && p[1] == 0x0A) ? 2 : 1;
    case 0xC2:  // NEL
        // Any other 0xC2 pair is an ordinary character and gives 0, not a break.
        return (p + 1 < end && p[1] == 0x85) ? 2 : 0;
    case 0xE2:  // LINE / PARAGRAPH SEPARATOR
        // The bound p + 2 < end keeps a truncated sequence at the end of the text from being read
        // past the buffer.
        return (p + 2 < end && p[1] == 0x80 && (p[2] == 0xA8 || p[2] == 0xA9)) ? 3 : 0;
    default:
        return 1;
    }
}

// Holds the same break set as split_lines: LF, VT, FF, CR, FS, GS, RS, NEL and the two Unicode
// separators.
inline bool is_break16(char16_t c)
{
    switch (c) {
    case 0x0A: case 0x0B: case 0x0C: case 0x0D: case 0x1C: case 0x1D: case 0x1E:
    case 0x85: case 0x2028: case 0x2029:
        return true;
    default:
        return false;
    }
}

// As in the UTF-8 form, CR LF is a single two-unit break.
inline int break_len16(const char16_t* p, const char16_t* end)
{
    if (!is_break16(*p))
        return 0;
    return (*p == 0x0D && p + 1 < end && p[1] == 0x0A) ? 2 : 1;
}

// Calls f(line_no, start, length) for each line of a UTF-16 text.
template <class F>
void for_each_line16(QStringView t, F&& f)
{
    // Line numbers start at 1. A break at the very end adds no empty last line, and an empty text
    // calls f never. Example: "a\r\nb" calls f(1, 0, 1) and f(2, 3, 1).
    const char16_t* b = t.utf16();
    const char16_t* e = b + t.size();
    const char16_t* s = b;
    const char16_t* p = b;
    qint64 no = 1;
    while (p < e) {
        const int bl = break_len16(p, e);
        if (bl == 0) {
            ++p;
            continue;
        }
        f(no++, s - b, p - s);
        p += bl;
        s = p;
    }
    if (s < e)
        f(no, s - b, e - s);
}

// Non-ASCII characters whose lower-case form holds ASCII letters: KELVIN
// SIGN (to k) and LATIN CAPITAL LETTER I WITH DOT ABOVE (to i + U+0307).
// Texts holding them take the exact UTF-16 route.
constexpr const char* kAsciiLowering[] = {"\xE2\x84\xAA", "\xC4\xB0"};

// memmem scans the whole buffer once for each listed sequence; it is only reached when the text
// holds a byte at or above 0x80.
bool needs_unicode_route(QByteArrayView text)
{
    for (const char* seq : kAsciiLowering) {
        if (memmem(text.data(), static_cast<size_t>(text.size()), seq, std::strlen(seq)) != nullptr)
            return true;
    }
    return false;
}

// ---- file helpers ------------------------------------------------------------

bool is_regular_file(const QString& path)
{
    // stat follows symbolic links, so a link to a regular file counts as a regular file.
    struct stat st {};
    return ::stat(QFile::encodeName(path).constData(), &st) == 0 && S_ISREG(st.st_mode);
}

// Whole file, or its first max_bytes; std::nullopt when it cannot be read.
// Anything but a regular file counts as unreadable: reading a FIFO or a
// device would block or never end.
std::optional<QByteArray> read_file(const QString& path, qint64 max_bytes = -1)
{
    // The regular-file check comes before opening, so open and read are only tried on regular
    // files.
    if (!is_regular_file(path))
        return std::nullopt;
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly))
        return std::nullopt;
    // A negative max_bytes reads everything; otherwise at most max_bytes are read from the start.
    QByteArray data = max_bytes < 0 ? f.readAll() : f.read(max_bytes);
    // Data already read is discarded when the device reports an error, so callers never see a
    // partial file as whole.
    if (f.error() != QFileDevice::NoError)
        return std::nullopt;
    return data;
}

}  // namespace

// =============================================================================
// FileListWorker
// =============================================================================

FileListWorker::FileListWorker(FileListParams params, QObject* parent)
    : QObject(parent), FileListParams(std::move(params)),
      signals(std::make_unique<WorkerSignals>())
{
}

// Only sets the flag; run notices it at its next check, between files while scanning and between
// rows while writing.
void FileListWorker::cancel()
{
    cancelled_.store(true);
}

// Reads either the whole file, when its text is to be imported, or just a sample for encoding
// detection.
ScanResult FileListWorker::_scan_file(const QString& fpath, qint64 size) const
{
    bool want = import_text;
    // The size limit is in KB of 1024 bytes: with a limit of 100, a file of 102401 bytes is too
    // big and only its sample is read.
    if (want && import_size_limit_checked && import_size_limit_kb
        && static_cast<double>(size) > *import_size_limit_kb * 1024.0)
        want = false;

    std::optional<QByteArray> data = read_file(fpath, want ? -1 : DETECT_SAMPLE_BYTES);
    if (!data)
        return {};
    const QByteArrayView sample =
        QByteArrayView(*data).first(std::min<qsizetype>(data->size(), DETECT_SAMPLE_BYTES));
    // The encoding is guessed from at most DETECT_SAMPLE_BYTES at the start. No guess returns an
    // empty result, which run stores as "Binary" unless text_only drops the file.
    std::optional<QString> enc = _guess_encoding_from_bytes(sample);
    if (!enc)
        return {};
    ScanResult r;
    r.encoding = enc;
    if (want) {
        try {
            // A decode failure keeps the detected encoding but leaves no content.
            r.content = decode_replace_to_utf8(*data, *enc);
        } catch (const std::exception&) {
            r.content = std::nullopt;
        }
    }
    return r;
}

namespace {

// One accepted file, held in memory from the walk until the write phase inserts it.
struct KeptRow {
    QString fullpath;
    QString filename;
    QString extension;
    QString modified_at;
    qint64 filesize = 0;
    std::optional<QByteArray> content;  // UTF-8
    QString codeset;
};

// Thrown inside the walk's file handler to leave every loop at once; run catches it and reports
// the cancellation.
struct Cancelled {};

}  // namespace

// Works in two phases: walk and filter into memory, then write all rows in one transaction. A
// cancel or error during the walk leaves the tables untouched.
void FileListWorker::run()
{
    try {
        // ---- folder selection: skip repeats and folders inside another one
        const QChar sep = native_path_platform() == PathPlatform::Windows ? QLatin1Char('\\')
                                                                          : QLatin1Char('/');
        QStringList forms;
        forms.reserve(folders.size());
        for (const QString& f : folders)
            forms << path_compare_form(f);
        QStringList walked;
        // A folder is dropped when an earlier one has the same compare form, so the first one is
        // kept, or when it lies inside another listed folder. Example: "/a", "/a/b", "/a" gives
        // just "/a".
        for (qsizetype i = 0; i < folders.size(); ++i) {
            bool skip = false;
            for (qsizetype j = 0; j < i && !skip; ++j)
                skip = forms[j] == forms[i];
            for (qsizetype j = 0; j < folders.size() && !skip; ++j) {
                if (j == i || forms[j] == forms[i])
                    continue;
                // The trailing separator keeps "/a/bc" from counting as inside "/a/b".
                const QString prefix = forms[j].endsWith(sep) ? forms[j] : forms[j] + sep;
                skip = forms[i].startsWith(prefix);
            }
            if (!skip)
                walked << folders[i];
        }

        // ---- settings fixed for the whole scan
        QSet<QString> special;
        // A non-empty special_dirs_list replaces SPECIAL_DIRS entirely. The names are matched
        // against bare folder names during the walk.
        if (exclude_special_dirs) {
            if (special_dirs_list && !special_dirs_list->empty()) {
                for (const QString& d : *special_dirs_list)
                    special.insert(d);
            } else {
                for (const QString& d : SPECIAL_DIRS)
                    special.insert(d);
            }
        }
        // The path filter is a regex match or a lower-case substring test on the full path. If the
        // pattern does not compile, every file passes.
        const bool path_filter_on = path_filter_checked && !path_filter_value.isEmpty();
        std::optional<QRegularExpression> path_re;
        bool path_filter_passes_all = false;
        const QString path_needle = path_filter_value.toLower();
        if (path_filter_on && path_filter_regex) {
            try {
                path_re = Pattern(path_filter_value).regex();
            } catch (const std::exception&) {
                path_filter_passes_all = true;  // a bad pattern filters nothing out
            }
        }
        std::optional<qint64> date_us;
        // The date is turned into microseconds to compare with mtime at that precision.
        if (date_filter && date_value && date_value->isValid())
            date_us = date_value->toMSecsSinceEpoch() * 1000;
        // date_after is true only for that exact direction text. After the date, files at or after
        // it are kept; otherwise files at or before it are kept.
        const bool date_after = date_direction == QStringLiteral("以降に限定");

        std::vector<KeptRow> rows;
        QSet<QString> seen;

        // Filters run in order of cost: duplicate, hidden name, extension and path, then stat for
        // size and date, and only then the file's content is read.
        auto handle_file = [&](const QString& dir_path, const QString& name) {
            if (cancelled_.load())
                throw Cancelled{};
            const QString fpath = normalize_path(dir_path + sep + name);
            const QString key = path_compare_form(fpath);
            // Deduplicating by compare form comes before all filters, so a file reached twice is
            // judged and counted once.
            if (seen.contains(key))
                return;
            seen.insert(key);
            if (exclude_hidden_files && name.startsWith(QLatin1Char('.')))
                return;
            const QString ext = file_extension(name);
            // A non-empty include list takes precedence, and the exclude list is ignored then.
            if (!include_exts.empty()) {
                if (include_exts.count(ext) == 0)
                    return;
            } else if (!exclude_exts.empty() && exclude_exts.count(ext) != 0) {
                return;
            }
            if (path_filter_on && !path_filter_passes_all) {
                if (path_re) {
                    if (!path_re->match(fpath).hasMatch())
                        return;
                } else if (!fpath.toLower().contains(path_needle)) {
                    return;
                }
            }
            struct stat st {};
            // stat follows links. A file that cannot be stat'ed, such as a broken link, is
            // dropped.
            if (::stat(QFile::encodeName(fpath).constData(), &st) != 0)
                return;
            const qint64 size = static_cast<qint64>(st.st_size);
            if (size_filter_checked && size_filter_kb
                && static_cast<double>(size) > *size_filter_kb * 1024.0)
                return;
            if (date_us) {
                // mtime is rounded to the nearest microsecond: 1500 ns becomes (1500 + 500) / 1000
                // = 2 µs.
                const qint64 mtime_us = static_cast<qint64>(st.st_mtim.tv_sec) * 1000000
                                        + (static_cast<qint64>(st.st_mtim.tv_nsec) + 500) / 1000;
                if (date_after ? mtime_us < *date_us : mtime_us > *date_us)
                    return;
            }
            KeptRow row;
            // Office files store their extension as codeset and keep extracted text only when
            // import is on and the path is a regular file. Other files store the detected
            // encoding, or "Binary", which GrepWorker tests.
            if (OFFICE_EXTS.contains(ext)) {
                row.codeset = ext;
                if (import_office_text && S_ISREG(st.st_mode)) {
                    auto it = OFFICE_EXTRACTORS.find(ext);
                    if (it != OFFICE_EXTRACTORS.end() && it->second != nullptr) {
                        std::optional<QString> text = it->second(fpath);
                        if (text)
                            row.content = text->toUtf8();
                    }
                }
            } else {
                ScanResult r = _scan_file(fpath, size);
                if (text_only && !r.encoding)
                    return;
                row.codeset = r.encoding ? *r.encoding : QStringLiteral("Binary");
                row.content = std::move(r.content);
            }
            row.fullpath = fpath;
            row.filename = name;
            row.extension = ext;
            row.modified_at = local_ts(st.st_mtim.tv_sec);
            row.filesize = size;
            rows.push_back(std::move(row));
            // Progress during the walk has no percent, since the total is not known until the walk
            // ends.
            if (rows.size() % 200 == 0)
                Q_EMIT signals->progress(0, tr("スキャン中... %1 件").arg(rows.size()));
        };

        // ---- scan phase: top-down walk in listing order, nothing sorted
        for (const QString& top : walked) {
            // An explicit stack gives a depth-first walk. The files of each folder are handled
            // before any of its subfolders are opened.
            std::vector<QString> stack{top};
            while (!stack.empty()) {
                const QString dir = std::move(stack.back());
                stack.pop_back();
                const QByteArray native = QFile::encodeName(dir);
                DIR* d = ::opendir(native.constData());
                // A missing or unreadable folder just ends that branch; the walk goes on.
                if (d == nullptr)
                    continue;  // unreadable or missing folder: skipped silently
                QStringList files;
                QStringList subdirs;
                while (struct dirent* ent = ::readdir(d)) {
                    const char* nm = ent->d_name;
                    if (std::strcmp(nm, ".") == 0 || std::strcmp(nm, "..") == 0)
                        continue;
                    bool is_dir = false;
                    bool is_link = false;
                    // Some file systems report DT_UNKNOWN, so stat decides in that case. lstat
                    // then tells a real folder from a link to one.
                    if (ent->d_type == DT_DIR) {
                        is_dir = true;
                    } else if (ent->d_type == DT_LNK || ent->d_type == DT_UNKNOWN) {
                        QByteArray full = native;
                        full += '/';
                        full += nm;
                        struct stat st {};
                        if (::stat(full.constData(), &st) == 0 && S_ISDIR(st.st_mode)) {
                            is_dir = true;
                            struct stat lst {};
                            is_link = ::lstat(full.constData(), &lst) == 0 && S_ISLNK(lst.st_mode);
                        }
                    }
                    // Entries that are neither files nor entered folders are skipped: links to
                    // folders, and folders whose names are special.
                    const QString name = QFile::decodeName(nm);
                    if (!is_dir)
                        files << name;
                    else if (!is_link && !special.contains(name))
                        subdirs << name;  // links to folders are listed but not entered
                }
                ::closedir(d);
                for (const QString& name : files)
                    handle_file(dir, name);
                // Avoids a doubled separator when dir already ends in one, such as the root
                // folder.
                const QString prefix = dir.endsWith(sep) ? dir : dir + sep;
                // Pushing in reverse makes the subfolders pop in listing order.
                for (auto it = subdirs.crbegin(); it != subdirs.crend(); ++it)
                    stack.push_back(prefix + *it);
            }
        }

        // ---- write phase
        const qsizetype total = static_cast<qsizetype>(rows.size());
        Q_EMIT signals->progress(0, tr("スキャン完了: %1 件").arg(total));

        auto conn = get_conn();
        // Both tables are emptied inside the same transaction as the inserts. Old GrepResult rows
        // refer to the FileIDs being replaced, so they are cleared too.
        conn->exec("BEGIN");
        bool in_tx = true;
        try {
            conn->exec("DELETE FROM GrepResult");
            conn->exec("DELETE FROM FileList");
            // sqlite_sequence exists only once some table uses AUTOINCREMENT. Clearing its entries
            // makes new IDs start again at 1.
            bool has_seq = false;
            {
                SQLite::Statement q(*conn,
                    "SELECT 1 FROM sqlite_master WHERE type = 'table' AND name = 'sqlite_sequence'");
                has_seq = q.executeStep();
            }
            if (has_seq)
                conn->exec("DELETE FROM sqlite_sequence WHERE name IN ('FileList', 'GrepResult')");
            // All rows of one scan share a single created_at.
            const QString created_at = local_ts(std::time(nullptr));

            SQLite::Statement ins(*conn,
                "INSERT INTO FileList (fullpath, filename, extension, modified_at, filesize, "
                "content, codeset, created_at) VALUES (?, ?, ?, ?, ?, ?, ?, ?)");
            qsizetype batch_start = 0;
            // Inserts rows[batch_start, end) through one prepared statement, which is reset after
            // each row so it can be bound again.
            auto insert_batch = [&](qsizetype end) {
                for (qsizetype k = batch_start; k < end; ++k) {
                    KeptRow& r = rows[static_cast<size_t>(k)];
                    bind_text(ins, 1, r.fullpath);
                    bind_text(ins, 2, r.filename);
                    bind_text(ins, 3, r.extension);
                    bind_text(ins, 4, r.modified_at);
                    ins.bind(5, static_cast<int64_t>(r.filesize));
                    if (r.content)
                        bind_utf8(ins, 6, *r.content);
                    else
                        ins.bind(6);
                    bind_text(ins, 7, r.codeset);
                    bind_text(ins, 8, created_at);
                    ins.exec();
                    ins.reset();
                    // Dropping each row's content once written keeps peak memory close to one copy
                    // of all texts.
                    r.content.reset();  // written: its memory is no longer needed
                }
                batch_start = end;
            };
            for (qsizetype i = 0; i < total; ++i) {
                // A cancel during writing rolls back, so both tables keep what they held before
                // this run.
                if (cancelled_.load()) {
                    conn->exec("ROLLBACK");
                    in_tx = false;
                    Q_EMIT signals->finished(tr("キャンセル (%1/%2)").arg(i).arg(total));
                    return;
                }
                // Batches fire when BATCH_SIZE rows are waiting. With a BATCH_SIZE of 3, rows 0–2
                // are inserted when i is 2, and the last call inserts the rest.
                if (i + 1 - batch_start >= BATCH_SIZE)
                    insert_batch(i + 1);
                // Progress goes out every 50 rows and on the last row, so the last report is 100.
                if ((i + 1) % 50 == 0 || i + 1 == total)
                    Q_EMIT signals->progress(whole_percent(i + 1, total),
                                             tr("登録中 %1/%2: %3")
                                                 .arg(i + 1)
                                                 .arg(total)
                                                 .arg(rows[static_cast<size_t>(i)].filename));
            }
            insert_batch(total);
            conn->exec("COMMIT");
            in_tx = false;
        } catch (...) {
            // On any failure the transaction is rolled back if still open. A failing ROLLBACK is
            // ignored so that the original error is what reaches the outer handlers, which emit
            // error().
            if (in_tx) {
                try {
                    conn->exec("ROLLBACK");
                } catch (...) {
                }
            }
            throw;
        }
        // The connection is released before finished is emitted.
        conn.reset();
        Q_EMIT signals->finished(tr("FileList作成完了: %1 件").arg(total));
    } catch (const Cancelled&) {
        Q_EMIT signals->finished(tr("キャンセルしました"));
    } catch (const std::exception& e) {
        Q_EMIT signals->error(QString::fromUtf8(e.what()));
    } catch (...) {
        Q_EMIT signals->error(QStringLiteral("unknown error"));
    }
}

// =============================================================================
// LineSearcher: the matching rule over whole texts
// =============================================================================

LineSearcher::LineSearcher(const QString& grep_str, bool use_regex) : use_regex_(use_regex)
{
    // A pattern that does not compile makes the searcher match nothing instead of throwing.
    if (use_regex_) {
        try {
            re_ = Pattern(grep_str).regex();
        } catch (const std::exception&) {
            never_matches_ = true;
        }
        return;
    }
    // The needle is lower-cased once. An all-ASCII needle is also kept as bytes for the byte
    // route.
    needle_ = grep_str.toLower();
    bool ascii = true;
    for (QChar c : needle_) {
        if (is_break16(c.unicode()))
            never_matches_ = true;  // no single line can hold it
        if (c.unicode() >= 0x80)
            ascii = false;
    }
    if (ascii)
        needle_ascii_ = needle_.toLatin1();
}

// Each hit is a 1-based line number with the line's text as UTF-8, without its break. Lines are
// reported in text order, and each line at most once.
std::vector<LineHit> LineSearcher::search(QByteArrayView utf8) const
{
    std::vector<LineHit> out;
    if (never_matches_ || utf8.isEmpty())
        return out;
    if (use_regex_)
        search_pattern(utf8, out);
    else if (needle_.isEmpty()) {
        // Every line holds the empty text.
        const QString t = QString::fromUtf8(utf8);
        for_each_line16(t, [&](qint64 no, qsizetype s, qsizetype len) {
            out.push_back({no, QStringView(t).mid(s, len).toUtf8()});
        });
    } else if (!needle_ascii_.isEmpty())
        search_plain_bytes(utf8, out);
    else
        search_plain_utf16(utf8, out);
    return out;
}

// ASCII needle: every match in the lower-cased text is made of ASCII
// characters of the original (UTF-8 never uses bytes below 0x80 inside a
// multi-byte character), so lower-casing A-Z alone and searching the bytes
// gives exactly the lines that the full mapping gives, unless the text holds
// a character whose lower-case form is ASCII.
void LineSearcher::search_plain_bytes(QByteArrayView text, std::vector<LineHit>& out) const
{
    // A lower-cased copy of the bytes is searched, while line text is cut from the original, so
    // hits keep their original case.
    const qsizetype n = text.size();
    const auto* base = reinterpret_cast<const unsigned char*>(text.data());
    const unsigned char* end = base + n;

    std::unique_ptr<unsigned char[]> low(new unsigned char[static_cast<size_t>(n)]);
    unsigned char high = 0;
    for (qsizetype i = 0; i < n; ++i) {
        const unsigned char c = base[i];
        high |= c;
        // The unsigned subtraction is below 26 only for 'A'–'Z', so every other byte is copied
        // unchanged.
        low[i] = static_cast<unsigned char>(static_cast<unsigned>(c - 'A') < 26u ? c + 32 : c);
    }
    // high shows whether any byte is at or above 0x80. Pure ASCII text skips the scan for the
    // special characters.
    if ((high & 0x80) != 0 && needs_unicode_route(text)) {
        search_plain_utf16(text, out);
        return;
    }

    const auto nlen = static_cast<size_t>(needle_ascii_.size());
    const unsigned char* lb = low.get();
    qint64 line_no = 1;
    qsizetype line_start = 0;
    qsizetype scan = 0;
    qsizetype pos = 0;
    while (pos < n) {
        const void* m = memmem(lb + pos, static_cast<size_t>(n - pos), needle_ascii_.constData(), nlen);
        if (m == nullptr)
            break;
        const qsizetype mp = static_cast<const unsigned char*>(m) - lb;
        while (scan < mp) {
            const int bl = break_len8(base + scan, end);
            if (bl == 0) {
                ++scan;
            } else {
                ++line_no;
                scan += bl;
                line_start = scan;
            }
        }
        qsizetype e = mp + static_cast<qsizetype>(nlen);
        // The needle holds no break, and the multi-byte breaks are non-ASCII, so a match never
        // spans lines. Extending to the next break gives the full line.
        while (e < n && break_len8(base + e, end) == 0)
            ++e;
        out.push_back({line_no, QByteArray(reinterpret_cast<const char*>(base) + line_start,
                                           e - line_start)});
        scan = e;
        pos = e;
    }
}

// Used when the needle is not ASCII, or when the text holds a character whose lower-case form is
// ASCII.
void LineSearcher::search_plain_utf16(QByteArrayView text, std::vector<LineHit>& out) const
{
    const QString t = QString::fromUtf8(text);
    const QString lt = t.toLower();
    // If lower-casing kept the length, positions in lt match those in t, and the same scan as the
    // byte route is used.
    if (lt.size() != t.size()) {
        // Some character grew when lower-cased: positions no longer line
        // up, so lower-case line by line.
        for_each_line16(t, [&](qint64 no, qsizetype s, qsizetype len) {
            const QStringView line = QStringView(t).mid(s, len);
            if (line.toString().toLower().contains(needle_))
                out.push_back({no, line.toUtf8()});
        });
        return;
    }
    const char16_t* b = reinterpret_cast<const char16_t*>(t.utf16());
    const char16_t* e = b + t.size();
    const qsizetype n = t.size();
    qint64 line_no = 1;
    qsizetype line_start = 0;
    qsizetype scan = 0;
    qsizetype pos = 0;
    while (pos < n) {
        const qsizetype mp = QStringView(lt).indexOf(needle_, pos);
        if (mp < 0)
            break;
        while (scan < mp) {
            const int bl = break_len16(b + scan, e);
            if (bl == 0) {
                ++scan;
            } else {
                ++line_no;
                scan += bl;
                line_start = scan;
            }
        }
        qsizetype end = mp + needle_.size();
        while (end < n && break_len16(b + end, e) == 0)
            ++end;
        out.push_back({line_no, QStringView(t).mid(line_start, end - line_start).toUtf8()});
        scan = end;
        pos = end;
    }
}

// The pattern is matched line by line, so ^ and $ mean the ends of a line.
void LineSearcher::search_pattern(QByteArrayView text, std::vector<LineHit>& out) const
{
    const QString t = QString::fromUtf8(text);
    const QRegularExpression& re = *re_;
    for_each_line16(t, [&](qint64 no, qsizetype s, qsizetype len) {
        const QStringView line = QStringView(t).mid(s, len);
        if (re.match(line).hasMatch())
            out.push_back({no, line.toUtf8()});
    });
}

// =============================================================================
// GrepWorker
// =============================================================================

GrepWorker::GrepWorker(GrepParams params, QObject* parent)
    : QObject(parent), GrepParams(std::move(params)),
      signals(std::make_unique<GrepWorkerSignals>())
{
}

void GrepWorker::cancel()
{
    cancelled_.store(true);
}

namespace {

// One FileList row loaded as a search target.
struct TargetFile {
    qint64 file_id = 0;
    QString fullpath;
    QString filename;
    QString extension;
    QString codeset;
    QByteArray content;  // stored text as UTF-8; empty when none or not wanted
};

// A hit waiting to be written. It refers to its file by index, and the path fields are bound from
// the target when the batch is flushed.
struct PendingHit {
    qsizetype target = 0;  // index into the target list
    QString charset;
    QString line_no;
    QByteArray content;  // UTF-8
    QString created_at;
};

// A NULL column becomes an empty string.
QString text_or_empty(const SQLite::Column& col)
{
    std::optional<QString> v = column_text(col);
    return v ? *v : QString();
}

}  // namespace

// A new search starts a new root_id. A narrow search adds the next grep_id under an existing root
// and is limited to the files hit by the target generation.
void GrepWorker::run()
{
    try {
        auto conn = get_conn();
        const bool narrow = target_mode == QStringLiteral("narrow");

        // ---- generation numbers, from what is stored now
        long long root_id = 1;
        long long grep_id = 1;
        QVariant parent_grep_id;
        if (narrow) {
            // Example of a narrow search: if root 3 already has grep_ids 1 and 2, the new one is
            // grep_id 3 with the target grep as its parent. A new search on an empty table gets
            // root_id 1 and grep_id 1.
            root_id = target_root_id.value_or(0);
            SQLite::Statement q(*conn, "SELECT MAX(grep_id) FROM GrepResult WHERE root_id = ?");
            if (target_root_id)
                q.bind(1, static_cast<int64_t>(*target_root_id));
            else
                q.bind(1);
            if (q.executeStep() && !q.getColumn(0).isNull())
                grep_id = q.getColumn(0).getInt64() + 1;
            if (target_grep_id)
                parent_grep_id = QVariant::fromValue<long long>(*target_grep_id);
        } else {
            SQLite::Statement q(*conn, "SELECT MAX(root_id) FROM GrepResult");
            if (q.executeStep() && !q.getColumn(0).isNull())
                root_id = q.getColumn(0).getInt64() + 1;
        }

        // ---- target files, read once into memory in FileID order
        const bool want_stored = use_cached && use_content;
        const std::string cols = want_stored
            ? "FileID, fullpath, filename, extension, codeset, content"
            : "FileID, fullpath, filename, extension, codeset, NULL";
        std::vector<TargetFile> targets;
        {
            // The subquery limits a narrow search to the files with at least one row in the target
            // generation.
            std::string sql = "SELECT " + cols + " FROM FileList";
            if (narrow)
                sql += " WHERE FileID IN (SELECT DISTINCT FileID FROM GrepResult"
                       " WHERE root_id = ? AND grep_id = ?)";
            sql += " ORDER BY FileID";
            SQLite::Statement q(*conn, sql);
            if (narrow) {
                if (target_root_id)
                    q.bind(1, static_cast<int64_t>(*target_root_id));
                else
                    q.bind(1);
                if (target_grep_id)
                    q.bind(2, static_cast<int64_t>(*target_grep_id));
                else
                    q.bind(2);
            }
            while (q.executeStep()) {
                TargetFile t;
                t.file_id = q.getColumn(0).getInt64();
                t.fullpath = text_or_empty(q.getColumn(1));
                t.filename = text_or_empty(q.getColumn(2));
                t.extension = text_or_empty(q.getColumn(3));
                t.codeset = text_or_empty(q.getColumn(4));
                if (want_stored) {
                    std::optional<QByteArray> c = column_utf8(q.getColumn(5));
                    if (c)
                        t.content = std::move(*c);
                }
                targets.push_back(std::move(t));
            }
        }

        const qsizetype total = static_cast<qsizetype>(targets.size());
        // Both matchers are built once, from the same text and regex flag. The path gets a
        // single-string test, and file text gets the per-line search.
        const TextMatcher path_matcher(grep_str, use_regex);
        const LineSearcher searcher(grep_str, use_regex);
        const QByteArray needle_bytes = encode_utf8(grep_str);
        const QString path_charset_bin = QStringLiteral("Bin");
        NowStamp clock;

        std::vector<PendingHit> pending;
        qint64 hits = 0;
        std::optional<SQLite::Statement> ins;

        // Each batch is its own transaction. The statement is prepared on the first flush. On
        // failure it is reset and the batch rolled back, while batches already committed stay in
        // the table.
        auto flush_batch = [&]() {
            if (pending.empty())
                return;
            if (!ins)
                ins.emplace(*conn,
                    "INSERT INTO GrepResult (FileID, root_id, grep_id, parent_grep_id, grep_word, "
                    "fullpath, filename, extension, charset, line_no, content, created_at) "
                    "VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?)");
            conn->exec("BEGIN");
            try {
                for (const PendingHit& h : pending) {
                    const TargetFile& t = targets[static_cast<size_t>(h.target)];
                    ins->bind(1, static_cast<int64_t>(t.file_id));
                    ins->bind(2, static_cast<int64_t>(root_id));
                    ins->bind(3, static_cast<int64_t>(grep_id));
                    if (parent_grep_id.isValid())
                        ins->bind(4, static_cast<int64_t>(parent_grep_id.toLongLong()));
                    else
                        ins->bind(4);
                    bind_text(*ins, 5, grep_str);
                    bind_text(*ins, 6, t.fullpath);
                    bind_text(*ins, 7, t.filename);
                    bind_text(*ins, 8, t.extension);
                    bind_text(*ins, 9, h.charset);
                    bind_text(*ins, 10, h.line_no);
                    bind_utf8(*ins, 11, h.content);
                    bind_text(*ins, 12, h.created_at);
                    ins->exec();
                    ins->reset();
                }
                conn->exec("COMMIT");
            } catch (...) {
                ins->tryReset();
                try {
                    conn->exec("ROLLBACK");
                } catch (...) {
                }
                throw;
            }
            pending.clear();
        };
        // Shared by normal completion and cancel, so a cancelled grep keeps its hits so far and
        // still reports its generation. The statement is released before the connection it was
        // prepared on.
        auto finish = [&](const QString& text) {
            flush_batch();
            ins.reset();
            conn.reset();
            Q_EMIT signals->grep_done(static_cast<int>(root_id), static_cast<int>(grep_id),
                                      parent_grep_id, grep_str);
            Q_EMIT signals->finished(text);
        };

        for (qsizetype i = 0; i < total; ++i) {
            if (cancelled_.load()) {
                finish(tr("キャンセル (ヒット:%1)").arg(hits));
                return;
            }
            TargetFile& t = targets[static_cast<size_t>(i)];
            // "Binary" is the codeset that FileListWorker stores for files with no detected
            // encoding.
            const bool is_binary = t.codeset == QStringLiteral("Binary");
            const QString& created_at = clock.get();
            // Captures the file's index i, so a hit can be bound to its target row at flush time.
            auto add = [&](const QString& charset, const QString& line_no, QByteArray content) {
                pending.push_back({i, charset, line_no, std::move(content), created_at});
                ++hits;
            };

            // A path hit is a pseudo line, with line_no "path" and a fixed content text.
            if (use_filepath && path_matcher.matches(t.fullpath))
                add(is_binary ? path_charset_bin : t.codeset, QStringLiteral("path"),
                    QByteArrayLiteral("[path match]"));

            bool read_failed = false;
            // The checks run in a fixed order: Office extension first, then binary files, then
            // text files.
            auto office = OFFICE_GREPPERS.find(t.extension);
            if (office != OFFICE_GREPPERS.end()) {
                if (use_content) {
                    OfficeHits found;
                    if (use_cached && !t.content.isEmpty()) {
                        const std::optional<QString> stored = QString::fromUtf8(t.content);
                        // Cached text of spreadsheet files goes through the cell grep; other
                        // Office formats go through the presence grep.
                        const bool cells = t.extension == QStringLiteral("xlsx")
                                           || t.extension == QStringLiteral("xls");
                        found = cells ? _grep_cell_cache(stored, grep_str, use_regex, t.extension)
                                      : _grep_presence_cache(stored, grep_str, use_regex, t.extension);
                    } else if (office->second != nullptr && is_regular_file(t.fullpath)) {
                        found = office->second(t.fullpath, grep_str, use_regex);
                    }
                    for (OfficeHit& h : found)
                        add(h.charset, h.line_no, h.content.toUtf8());
                }
            } else if (is_binary) {
                if (use_content && is_regular_file(t.fullpath)) {
                    // For a binary file the needle is searched as UTF-8 bytes. The hit's line_no
                    // is the byte offset, and its content is the hex context.
                    for (const BinaryMatch& m : grep_binary(t.fullpath, needle_bytes))
                        add(path_charset_bin, QString::number(m.offset), m.hex_ctx.toUtf8());
                }
            } else if (use_content) {
                std::optional<QByteArray> text;
                // The cached text is moved out, so each file's memory is freed once it has been
                // searched.
                if (use_cached && !t.content.isEmpty()) {
                    text = std::move(t.content);
                    t.content = QByteArray();
                } else if (std::optional<QByteArray> raw = read_file(t.fullpath)) {
                    try {
                        text = decode_replace_to_utf8(*raw, t.codeset);
                    } catch (const std::exception&) {
                        text.reset();
                    }
                }
                if (!text) {
                    read_failed = true;
                } else {
                    for (LineHit& h : searcher.search(*text))
                        add(t.codeset, QString::number(h.line_no), std::move(h.line));
                }
            }

            // This is checked once per file, so a batch can grow past BATCH_SIZE by up to one
            // file's hits.
            if (pending.size() >= static_cast<size_t>(BATCH_SIZE))
                flush_batch();
            const int pct = whole_percent(i + 1, total);
            if (read_failed)
                Q_EMIT signals->progress(pct, tr("読み込み失敗: %1").arg(t.filename));
            else
                Q_EMIT signals->progress(pct, tr("検索中 %1/%2 ヒット:%3").arg(i + 1).arg(total).arg(hits));
        }

        // The first grep of a root shows "#3"; grep_id 2 of root 3 shows "#3.1".
        const QString suffix = grep_id == 1 ? QString() : QStringLiteral(".%1").arg(grep_id - 1);
        finish(tr("Grep完了: %1 件ヒット (#%2%3)").arg(hits).arg(root_id).arg(suffix));
    } catch (const std::exception& e) {
        Q_EMIT signals->error(QString::fromUtf8(e.what()));
    } catch (...) {
        Q_EMIT signals->error(QStringLiteral("unknown error"));
    }
}
