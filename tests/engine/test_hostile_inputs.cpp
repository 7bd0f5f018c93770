// Inputs at the edges: texts too long for one row, huge files that are not
// text, and UTF-16 text with a byte-order mark.

#include <optional>

#include <unistd.h>

#include <QFile>
#include <QtTest>

#include "engine/jobs/filelist_worker.h"
#include "engine/jobs/grep_worker.h"
#include "engine/office/office_docs.h"
#include "engine/store/db.h"
#include "engine/search/binary_search.h"
#include "engine/text/encoding_utils.h"
#include "test_support.h"

using namespace trawlex;
using namespace trawlex::testing;

namespace {

// Tests that a FileList build and a grep get through inputs at the limits, and checks the pieces
// they rely on. Covered here are stored texts over the cap, office text extraction stopping at its
// cap, a sparse terabyte file, the binary search in fixed-size reads, and UTF-16 detected from its
// byte-order mark. Outcome collects the texts a worker sends. run_job connects to a worker's
// finished and error signals and calls run on this thread, so everything it sends has arrived by
// the time it returns. row_of reads a file's codeset and stored text back from FileList by name.
// grep_lines runs a grep and gives back its GrepResult rows as "charset|line_no|content", or the
// error texts if it failed. init gives each test a fresh work directory and database.
struct Outcome {
    QStringList finished;
    QStringList errors;
};

template <class Worker>
Outcome run_job(Worker& w)
{
    Outcome out;
    QObject::connect(w.signals.get(), &WorkerSignals::finished, [&](const QString& t) { out.finished << t; });
    QObject::connect(w.signals.get(), &WorkerSignals::error, [&](const QString& t) { out.errors << t; });
    w.run();
    return out;
}

// text_only is off so files that are not text still get rows (classed Binary), and both kinds of
// text import are on, so rows get stored text whenever it fits.
FileListParams build_params(const QString& folder)
{
    FileListParams p;
    p.folders = {folder};
    p.text_only = false;
    p.import_text = true;
    p.import_office_text = true;
    return p;
}

struct Row {
    QString codeset;
    std::optional<QByteArray> content;
};

// The stored row of the file named name.
std::optional<Row> row_of(const QString& name)
{
    auto conn = get_conn();
    SQLite::Statement q(*conn, "SELECT codeset, content FROM FileList WHERE filename = ?");
    bind_text(q, 1, name);
    // No row for that name gives an empty result. A NULL codeset reads as an empty string.
    if (!q.executeStep())
        return std::nullopt;
    return Row{column_text(q.getColumn(0)).value_or(QString()), column_utf8(q.getColumn(1))};
}

// use_filepath is off, so only contents are searched. On failure the error texts come back in
// place of rows, so a comparison shows them.
QStringList grep_lines(const QString& word, bool use_cached)
{
    GrepParams p;
    p.grep_str = word;
    p.use_cached = use_cached;
    p.use_filepath = false;
    GrepWorker w(p);
    const Outcome out = run_job(w);
    if (!out.errors.isEmpty())
        return out.errors;
    QStringList lines;
    auto conn = get_conn();
    SQLite::Statement q(*conn, "SELECT charset, line_no, content FROM GrepResult ORDER BY ID");
    while (q.executeStep())
        lines << column_text(q.getColumn(0)).value_or(QString()) + '|'
                     + column_text(q.getColumn(1)).value_or(QString()) + '|'
                     + column_text(q.getColumn(2)).value_or(QString());
    return lines;
}

// Writes the byte-order mark, then each UTF-16 code unit of text with its bytes in the chosen
// order. 'a' is 61 00 little-endian and 00 61 big-endian, and a character outside the BMP comes
// out as its two surrogate units.
QByteArray utf16(const QString& text, bool big_endian)
{
    QByteArray out = big_endian ? QByteArray("\xFE\xFF", 2) : QByteArray("\xFF\xFE", 2);
    for (QChar c : text) {
        const char hi = static_cast<char>(c.unicode() >> 8);
        const char lo = static_cast<char>(c.unicode() & 0xFF);
        out += big_endian ? QByteArray(1, hi) + QByteArray(1, lo) : QByteArray(1, lo) + QByteArray(1, hi);
    }
    return out;
}

}  // namespace

class TestHostileInputs : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void init() { work_ = std::make_unique<ScopedWorkDir>(); init_db(); }
    void cleanup() { work_.reset(); }

    void text_too_long_to_store_data();
    void text_too_long_to_store();
    void office_text_too_long_to_store();
    void office_extraction_stops_at_its_cap_data();
    void office_extraction_stops_at_its_cap();
    void huge_sparse_file_is_classed_from_its_sample();
    void binary_search_in_steps_finds_what_whole_search_finds();
    void utf16_detection_data();
    void utf16_detection();
    void utf16_file_is_imported_and_searched_by_line();

private:
    std::unique_ptr<ScopedWorkDir> work_;
};

void TestHostileInputs::text_too_long_to_store_data()
{
    QTest::addColumn<QByteArray>("bytes");
    QTest::addColumn<QString>("codeset");
    QTest::addColumn<bool>("stored");
    // The cap is lowered to 80 bytes in place of SQLite's 1,000,000,000.
    QTest::newRow("within the cap") << QByteArray(80, 'a') << "utf-8-sig" << true;
    // 81 bytes: one over the lowered cap of 80.
    QTest::newRow("one byte over") << QByteArray(81, 'a') << "utf-8-sig" << false;
    // 30 kanji in code page 932 are 60 bytes, but 90 once decoded to UTF-8.
    QTest::newRow("decoded text over") << QByteArray("\x8a\xbf\x8e\x9a").repeated(15) << "cp932" << false;
    // 200 NUL bytes are classed Binary and never stored, cap or no cap.
    QTest::newRow("large, not text") << QByteArray(200, '\0') << "Binary" << false;
}

// A text over the cap gets its row without text and the build finishes,
// instead of SQLite's "string or blob too big" failing the whole build.
void TestHostileInputs::text_too_long_to_store()
{
    QFETCH(QByteArray, bytes);
    QFETCH(QString, codeset);
    QFETCH(bool, stored);
    write_bytes(work_->file("t/big.txt"), bytes);
    // A small file beside the large one shows that the build still finishes, with two rows and the
    // small file's text stored.
    write_bytes(work_->file("t/small.txt"), "foo\n");
    FileListParams p = build_params(work_->file("t"));
    p.stored_text_cap = 80;
    FileListWorker w(p);
    const Outcome out = run_job(w);
    QCOMPARE(out.errors, QStringList{});
    QCOMPARE(out.finished, QStringList{QStringLiteral("FileList作成完了: 2 件")});
    const std::optional<Row> big = row_of(QStringLiteral("big.txt"));
    QVERIFY(big);
    QCOMPARE(big->codeset, codeset);
    QCOMPARE(big->content.has_value(), stored);
    QCOMPARE(row_of(QStringLiteral("small.txt"))->content, std::optional<QByteArray>("foo\n"));
}

void TestHostileInputs::office_text_too_long_to_store()
{
    write_bytes(work_->file("o/book.xlsx"), read_bytes(fixture_path("office/book.xlsx")));
    FileListParams p = build_params(work_->file("o"));
    {
        FileListWorker w(p);
        QCOMPARE(run_job(w).errors, QStringList{});
    }
    const std::optional<Row> full = row_of(QStringLiteral("book.xlsx"));
    QVERIFY(full && full->content && full->content->size() > 10);
    // One under the full size, so the second build finds the text over the cap: the row keeps its
    // xlsx codeset and has no text.
    p.stored_text_cap = full->content->size() - 1;
    FileListWorker w(p);
    QCOMPARE(run_job(w).errors, QStringList{});
    const std::optional<Row> row = row_of(QStringLiteral("book.xlsx"));
    QVERIFY(row);
    QCOMPARE(row->codeset, QStringLiteral("xlsx"));
    QVERIFY(!row->content);
}

void TestHostileInputs::office_extraction_stops_at_its_cap_data()
{
    QTest::addColumn<QString>("ext");
    QTest::addColumn<QString>("fixture");
    QTest::newRow("xlsx") << "xlsx" << "office/book.xlsx";
    QTest::newRow("xls") << "xls" << "office/book.xls";
    QTest::newRow("docx") << "docx" << "office/doc.docx";
    QTest::newRow("doc") << "doc" << "office/doc.doc";
}

// An archive that expands past the cap stops being read there and gives no
// text; up to the cap the text is whole.
void TestHostileInputs::office_extraction_stops_at_its_cap()
{
    QFETCH(QString, ext);
    QFETCH(QString, fixture);
    const QString path = fixture_path(fixture);
    // OFFICE_EXTRACTORS is keyed by extension. An empty result here means this build cannot read
    // the format, so the row is skipped.
    const std::optional<QString> full = OFFICE_EXTRACTORS.at(ext)(path);
    if (!full)
        QSKIP("no reader for this format in this build");
    QVERIFY(full->size() > 1);
    // A cap equal to the text's length still gives the whole text, and a cap one character less
    // gives nothing at all, not a cut text.
    QCOMPARE(_extract_capped(ext, path, OFFICE_TEXT_CAP_CHARS), full);
    QCOMPARE(_extract_capped(ext, path, full->size()), full);
    QCOMPARE(_extract_capped(ext, path, full->size() - 1), std::nullopt);
}

// A sparse file of a terabyte: classed as not text from its first bytes. Read
// whole, as before, it could not even be held in memory and failed the build.
void TestHostileInputs::huge_sparse_file_is_classed_from_its_sample()
{
    write_bytes(work_->file("s/a.txt"), "foo\n");
    {
        QFile f(work_->file("s/huge.bin"));
        QVERIFY(f.open(QIODevice::WriteOnly));
        // 2^40 bytes, one terabyte, made by resizing the file without writing it.
        if (!f.resize(qint64{1} << 40))
            QSKIP("this file system holds no sparse terabyte file");
    }
    FileListWorker w(build_params(work_->file("s")));
    const Outcome out = run_job(w);
    QCOMPARE(out.errors, QStringList{});
    QCOMPARE(out.finished, QStringList{QStringLiteral("FileList作成完了: 2 件")});
    const std::optional<Row> row = row_of(QStringLiteral("huge.bin"));
    QVERIFY(row);
    QCOMPARE(row->codeset, QStringLiteral("Binary"));
    QVERIFY(!row->content);
}

// The binary search reads a file in steps (a sparse disk image is never held
// whole); matches across step boundaries, overlapping ones and their context
// at the file's edges are those of the search over the whole file.
void TestHostileInputs::binary_search_in_steps_finds_what_whole_search_finds()
{
    // Byte i is 'a' when i*7919 is a multiple of 5, and (i*31) mod 256 otherwise. "aa" in front
    // and "aaa" behind put matches at both edges, and "aaa" holds two overlapping "aa".
    QByteArray data;
    for (int i = 0; i < 3000; ++i)
        data += static_cast<char>((i * 7919) % 5 == 0 ? 'a' : (i * 31) % 256);
    data = "aa" + data + "aaa";
    write_bytes(work_->file("b.bin"), data);
    // 0x1f and 0x3e are 31 and 62, the bytes at i = 1 and i = 2. They follow each other again
    // wherever i is one more than a multiple of 256 and neither byte became 'a'.
    for (const QByteArray& needle : {QByteArray("a"), QByteArray("aa"), QByteArray("\x1f\x3e")}) {
        const std::vector<BinaryMatch> whole = grep_binary_bytes(data, needle);
        // Each needle must match more than twice, so the comparison across read sizes has
        // something to check.
        QVERIFY(whole.size() > 2);
        // Reads of 1, 5 and 13 bytes cut needles and their context at many places. 4096 and
        // BINARY_CHUNK_BYTES are the larger sizes.
        for (const qint64 chunk : {qint64{1}, qint64{5}, qint64{13}, qint64{4096}, BINARY_CHUNK_BYTES}) {
            const std::vector<BinaryMatch> got = grep_binary_chunked(work_->file("b.bin"), needle, chunk);
            QCOMPARE(got.size(), whole.size());
            for (size_t i = 0; i < got.size(); ++i) {
                QCOMPARE(got[i].offset, whole[i].offset);
                QCOMPARE(got[i].hex_ctx, whole[i].hex_ctx);
            }
        }
    }
}

void TestHostileInputs::utf16_detection_data()
{
    QTest::addColumn<QByteArray>("sample");
    QTest::addColumn<QString>("expected");  // empty: not text
    const QString text = QString::fromUtf8("ab 日本語\r\n");
    QTest::newRow("little-endian") << utf16(text, false) << "utf-16";
    QTest::newRow("big-endian") << utf16(text, true) << "utf-16";
    // A byte-order mark with nothing after it still counts as UTF-16.
    QTest::newRow("mark alone") << QByteArray("\xFF\xFE", 2) << "utf-16";
    QTest::newRow("cut inside a character") << utf16(text, false).chopped(1) << "utf-16";
    // 3d d8 is the high surrogate D83D with no low one after it: a text cut in the middle of a
    // pair.
    QTest::newRow("cut inside a surrogate pair")
        << utf16(text, false) + QByteArray("\x3d\xd8", 2) << "utf-16";
    QTest::newRow("no mark") << utf16(text, false).mid(2) << "";
    // FF FE 00 00 is a UTF-32 little-endian mark and must not be taken for UTF-16.
    QTest::newRow("UTF-32 mark") << QByteArray("\xFF\xFE\0\0a\0\0\0", 8) << "";
    QTest::newRow("NUL character") << utf16(QStringLiteral("a") + QChar(0) + "b", false) << "";
    // A low surrogate DC00 between "a" and "b". mid(2) drops the second mark, so there is only
    // one.
    QTest::newRow("lone surrogate inside")
        << utf16(QStringLiteral("a"), false) + QByteArray("\x00\xdc", 2) + utf16(QStringLiteral("b"), false).mid(2)
        << "";
}

void TestHostileInputs::utf16_detection()
{
    QFETCH(QByteArray, sample);
    QFETCH(QString, expected);
    // An empty result means "not text", and it is compared as an empty string against the empty
    // expected name.
    const std::optional<QString> got = _guess_encoding_from_bytes(sample);
    QCOMPARE(got.value_or(QString()), expected);
    // Any name it does give must be a codec the rest of the code can decode with.
    if (got)
        QVERIFY(codec_known(*got));
}

void TestHostileInputs::utf16_file_is_imported_and_searched_by_line()
{
    const QString text = QString::fromUtf8("first line\r\nsecond 日本語 line\nthird\n");
    write_bytes(work_->file("u/le.txt"), utf16(text, false));
    write_bytes(work_->file("u/be.txt"), utf16(text, true));
    FileListWorker w(build_params(work_->file("u")));
    QCOMPARE(run_job(w).errors, QStringList{});
    for (const char* name : {"le.txt", "be.txt"}) {
        const std::optional<Row> row = row_of(QString::fromLatin1(name));
        QVERIFY(row);
        QCOMPARE(row->codeset, QStringLiteral("utf-16"));
        // The stored text is the UTF-8 of the decoded text, for either byte order.
        QCOMPARE(row->content, std::optional<QByteArray>(text.toUtf8()));  // no byte-order mark
    }
    const QString hit = QString::fromUtf8("utf-16|2|second 日本語 line");
    // With cached on, the grep reads the stored text; with it off, it decodes the files. Both must
    // give the same row.
    for (const bool cached : {true, false}) {
        {
            auto conn = get_conn();
            // Old rows are cleared so each pass returns only its own two rows. The connection
            // closes at the end of the block.
            conn->exec("DELETE FROM GrepResult");
        }
        // Two identical rows: one for le.txt and one for be.txt.
        QCOMPARE(grep_lines(QString::fromUtf8("日本"), cached), (QStringList{hit, hit}));
    }
}

QTEST_GUILESS_MAIN(TestHostileInputs)
#include "test_hostile_inputs.moc"
