#include "engine/jobs/trigram_index.h"

// Posting lists are block numbers in ascending order, stored as the varint
// deltas between them: most lists are short or dense, so deltas take one or
// two bytes, a grep reads only the few lists of its own trigrams, and the
// merge is a plain walk over sorted numbers. No library needed.

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <stdexcept>
#include <unordered_map>

#include <SQLiteCpp/SQLiteCpp.h>

#include "engine/text/regex_literals.h"

namespace trigram {

namespace {

// Bumped when the folding or the layout changes: an index of another version
// is ignored (full scans) until the next build.
constexpr int kVersion = 1;
// Candidates above this share of the text: a full scan costs no more.
constexpr double kMostOfText = 0.40;

inline void put_varint(std::string& out, quint64 v)
{
    if (v < 0x80) {
        out.push_back(static_cast<char>(v));
        return;
    }
    while (v >= 0x80) {
        out.push_back(static_cast<char>((v & 0x7f) | 0x80));
        v >>= 7;
    }
    out.push_back(static_cast<char>(v));
}

// False on a damaged list.
bool get_varint(const unsigned char*& p, const unsigned char* end, quint64& v)
{
    v = 0;
    for (int shift = 0; shift < 64; shift += 7) {
        if (p == end)
            return false;
        const unsigned char b = *p++;
        v |= static_cast<quint64>(b & 0x7f) << shift;
        if ((b & 0x80) == 0)
            return true;
    }
    return false;
}

bool is_ascii(QByteArrayView b)
{
    unsigned char acc = 0;  // no early exit: the loop vectorises
    for (char c : b)
        acc |= static_cast<unsigned char>(c);
    return (acc & 0x80) == 0;
}

// Distinct trigrams of a folded block, in order of first occurrence (the
// writer needs no order). The bit set (one bit per possible trigram, per
// thread) finds repeats without sorting.
// Text that is already lower case byte by byte: ASCII after fold_ascii, or
// the UTF-8 of QString::toLower.
std::vector<quint32> trigram_set(QByteArrayView folded, bool fold_ascii)
{
    thread_local std::vector<quint64> seen(size_t{1} << 18);
    std::vector<quint32> out;
    const auto* p = reinterpret_cast<const unsigned char*>(folded.data());
    const qsizetype n = folded.size();
    auto low = [fold_ascii](unsigned char c) -> quint32 {
        return fold_ascii && static_cast<unsigned>(c - 'A') < 26u ? c + 32u : c;
    };
    quint32 t = n >= 2 ? (low(p[0]) << 8) | low(p[1]) : 0;
    for (qsizetype i = 0; i + 2 < n; ++i) {
        t = ((t << 8) | low(p[i + 2])) & 0xffffff;
        quint64& word = seen[t >> 6];
        const quint64 bit = quint64{1} << (t & 63);
        if ((word & bit) == 0) {
            word |= bit;
            out.push_back(t);
        }
    }
    for (quint32 t : out)
        seen[t >> 6] = 0;
    return out;
}

// What ties an index to the FileList it was built with: the last FileID and
// that row's time stamp. A FileList rebuilt by a program that does not know
// the index changes them.
std::string filelist_stamp(SQLite::Database& conn)
{
    SQLite::Statement q(conn,
                        "SELECT FileID, created_at FROM FileList WHERE FileID = "
                        "(SELECT MAX(FileID) FROM FileList)");
    if (!q.executeStep())
        return "0|";
    const std::string at = q.getColumn(1).isNull() ? std::string() : q.getColumn(1).getString();
    return std::to_string(q.getColumn(0).getInt64()) + "|" + at;
}

}  // namespace

FileTrigrams index_text(QByteArrayView utf8)
{
    FileTrigrams out;
    const qsizetype n = utf8.size();
    qsizetype pos = 0;
    while (pos < n) {
        qsizetype end = n;
        if (n - pos > kBlockBytes) {
            const void* lf = std::memchr(utf8.data() + pos + kBlockBytes - 1, '\n',
                                         static_cast<size_t>(n - (pos + kBlockBytes - 1)));
            if (lf != nullptr)
                end = static_cast<const char*>(lf) - utf8.data() + 1;
        }
        const QByteArrayView block = utf8.sliced(pos, end - pos);
        out.block_lengths.push_back(static_cast<quint32>(block.size()));
        // The plain matching rule's lower-case form (QString::toLower, the
        // full mapping); the block ends on a character boundary.
        if (is_ascii(block))
            out.block_sets.push_back(trigram_set(block, true));
        else
            out.block_sets.push_back(trigram_set(QString::fromUtf8(block).toLower().toUtf8(), false));
        pos = end;
    }
    return out;
}

void create_tables(SQLite::Database& conn)
{
    conn.exec("CREATE TABLE IF NOT EXISTS TrigramIndex ("
              "id INTEGER PRIMARY KEY, version INTEGER, filelist_stamp TEXT, "
              "text_bytes INTEGER, blocks BLOB)");
    conn.exec("CREATE TABLE IF NOT EXISTS TrigramPosting ("
              "trigram INTEGER PRIMARY KEY, blocks BLOB)");
}

void clear(SQLite::Database& conn)
{
    create_tables(conn);
    conn.exec("DELETE FROM TrigramIndex");
    conn.exec("DELETE FROM TrigramPosting");
}

struct IndexWriter::Impl {
    struct Posting {
        quint32 last = 0;
        std::string deltas;
    };
    // Trigram -> 1 + its place in postings; calloc'd, so only the pages of
    // trigrams that occur are ever touched.
    quint32* slot = static_cast<quint32*>(std::calloc(size_t{1} << 24, sizeof(quint32)));
    std::vector<Posting> postings;
    std::vector<quint32> trigrams;  // in the order of postings
    struct Block {
        qint64 row;
        quint64 start;
        quint32 length;
    };
    std::vector<Block> blocks;
    qint64 text_bytes = 0;
    ~Impl() { std::free(slot); }
};

IndexWriter::IndexWriter() : d_(std::make_unique<Impl>())
{
    if (d_->slot == nullptr)
        throw std::bad_alloc();
}

IndexWriter::~IndexWriter() = default;

void IndexWriter::add_file(qint64 row, const FileTrigrams& t)
{
    quint64 start = 0;
    for (size_t b = 0; b < t.block_lengths.size(); ++b) {
        const auto block = static_cast<quint32>(d_->blocks.size());
        d_->blocks.push_back({row, start, t.block_lengths[b]});
        start += t.block_lengths[b];
        d_->text_bytes += t.block_lengths[b];
        for (quint32 tri : t.block_sets[b]) {
            quint32& s = d_->slot[tri];
            if (s == 0) {
                d_->postings.emplace_back();
                d_->trigrams.push_back(tri);
                s = static_cast<quint32>(d_->postings.size());
                Impl::Posting& p = d_->postings.back();
                put_varint(p.deltas, block);
                p.last = block;
            } else {
                Impl::Posting& p = d_->postings[s - 1];
                put_varint(p.deltas, block - p.last);
                p.last = block;
            }
        }
    }
}

void IndexWriter::write(SQLite::Database& conn, const std::vector<qint64>& file_ids)
{
    clear(conn);
    // The block table: per block its FileID (as the step from the last), its
    // start and its length.
    std::string blocks;
    qint64 last_file = 0;
    for (const Impl::Block& b : d_->blocks) {
        const qint64 file_id = file_ids.at(static_cast<size_t>(b.row));
        if (file_id < last_file)
            throw std::runtime_error("trigram index: FileIDs out of order");
        put_varint(blocks, static_cast<quint64>(file_id - last_file));
        put_varint(blocks, b.start);
        put_varint(blocks, b.length);
        last_file = file_id;
    }
    std::vector<quint32> order(d_->trigrams.size());
    for (quint32 i = 0; i < order.size(); ++i)
        order[i] = i;
    std::sort(order.begin(), order.end(),
              [&](quint32 a, quint32 b) { return d_->trigrams[a] < d_->trigrams[b]; });
    SQLite::Statement ins(conn, "INSERT INTO TrigramPosting (trigram, blocks) VALUES (?, ?)");
    for (quint32 i : order) {
        const std::string& deltas = d_->postings[i].deltas;
        ins.bind(1, static_cast<int64_t>(d_->trigrams[i]));
        ins.bind(2, deltas.data(), static_cast<int>(deltas.size()));
        ins.exec();
        ins.reset();
    }
    SQLite::Statement meta(conn,
                           "INSERT INTO TrigramIndex (id, version, filelist_stamp, text_bytes, blocks) "
                           "VALUES (1, ?, ?, ?, ?)");
    meta.bind(1, kVersion);
    meta.bind(2, filelist_stamp(conn));
    meta.bind(3, static_cast<int64_t>(d_->text_bytes));
    meta.bind(4, blocks.data(), static_cast<int>(blocks.size()));
    meta.exec();
}

std::optional<std::vector<quint32>> needle_trigrams(const QString& search_text)
{
    const QString lower = search_text.toLower();
    for (QChar c : lower) {
        const char16_t u = c.unicode();
        if (u == u'\n' || u == u'\r' || u == u'\v' || u == u'\f' || u == 0x85 || u == 0x2028
            || u == 0x2029)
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

// ---- Reading the index --------------------------------------------------------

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
    {
        SQLite::Statement has(conn, "SELECT 1 FROM sqlite_master WHERE type = 'table' AND name = 'TrigramIndex'");
        if (!has.executeStep())
            return std::nullopt;
    }
    SQLite::Statement meta(conn, "SELECT version, filelist_stamp, text_bytes, blocks FROM TrigramIndex WHERE id = 1");
    if (!meta.executeStep() || meta.getColumn(0).getInt() != kVersion
        || meta.getColumn(1).getString() != filelist_stamp(conn))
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
                if (at >= ix_.block_len.size())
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
    Candidates c;
    c.indexed.insert(ix.files.begin(), ix.files.end());
    qint64 candidate_bytes = 0;
    for (quint32 u : units) {
        const quint32 f = whole_files ? u : ix.block_file[u];
        candidate_bytes += whole_files ? ix.file_bytes[f] : static_cast<qint64>(ix.block_len[u]);
        c.candidates.insert(ix.files[f]);
    }
    if (static_cast<double>(candidate_bytes) > kMostOfText * static_cast<double>(ix.text_bytes))
        return std::nullopt;
    return c;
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

std::optional<Candidates> plain_candidates(SQLite::Database& conn, const QString& search_text)
{
    const std::optional<std::vector<quint32>> needle = needle_trigrams(search_text);
    if (!needle)
        return std::nullopt;
    try {
        const std::optional<LoadedIndex> ix = load_index(conn);
        if (!ix)
            return std::nullopt;
        // Every trigram must be present: intersect their block lists.
        Postings postings(conn, *ix);
        std::optional<std::vector<quint32>> blocks;
        for (quint32 t : *needle) {
            const std::vector<quint32>& list = postings.get(t, false);
            blocks = blocks ? intersect(*blocks, list) : list;
            if (blocks->empty())
                break;
        }
        return candidates_of(*ix, *blocks, false);
    } catch (const DamagedIndex&) {
        return std::nullopt;
    } catch (const SQLite::Exception&) {
        return std::nullopt;  // a foreign table of the same name: search everything
    }
}

std::optional<Candidates> pattern_candidates(SQLite::Database& conn, const QString& pattern)
{
    const std::optional<regex_literals::Required> required = regex_literals::required_literals(pattern);
    if (!required || required->query.op == regex_literals::Query::Op::All)
        return std::nullopt;
    try {
        const std::optional<LoadedIndex> ix = load_index(conn);
        if (!ix)
            return std::nullopt;
        Postings postings(conn, *ix);
        QueryEval eval(postings, required->may_hold_line_feed);
        const std::optional<std::vector<quint32>> units = eval.eval(required->query);
        if (!units)
            return std::nullopt;
        return candidates_of(*ix, *units, required->may_hold_line_feed);
    } catch (const DamagedIndex&) {
        return std::nullopt;
    } catch (const SQLite::Exception&) {
        return std::nullopt;
    }
}

}  // namespace trigram
