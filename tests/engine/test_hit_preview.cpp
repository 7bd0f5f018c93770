// The preview of a hit: the window of lines around it at the start, middle
// and end of a text (stored or read from the file, split by the search's own
// line rule however the reads fall), a file changed or gone since the
// FileList, a binary hit's hex dump, a workbook's cells and a Word file's
// paragraphs around the match.

#include <QDateTime>
#include <QFile>
#include <QTest>
#include <SQLiteCpp/SQLiteCpp.h>

#include "engine/jobs/hit_preview.h"
#include "engine/jobs/time_stamps.h"
#include "engine/office/office_docs.h"
#include "engine/search/matching.h"
#include "test_support.h"

#include <sys/stat.h>

using namespace trawlex;
using namespace trawlex::testing;

// Tests build_preview, which turns one GrepResult row into a window of labelled lines around its
// hit, and preview_text_lines, which pulls numbered lines out of a byte reader. Each test writes a
// file under a fresh work directory, stores a FileList row for it with add_file (with or without
// stored text) and a GrepResult row pointing at it with add_hit. It then builds the preview from
// the hit's ID and checks where the text came from, whether the file still matches its row, the
// labels, the index of the hit's line and the marked match ranges. init makes a new work directory
// and database before every test function, so no rows or IDs carry over. The metatype declaration
// lets PreviewFileState be a column of the data-driven rows.
Q_DECLARE_METATYPE(trawlex::PreviewFileState)

namespace {

// numbered_text's line count; the "last line" rows of text_window put the hit on this line.
constexpr int LINES = 100;

QByteArray numbered_text()
{
    QByteArray text;
    for (int i = 1; i <= LINES; ++i)
        text += "line " + QByteArray::number(i) + " 値" + (i % 10 == 0 ? " Needle" : "") + "\n";
    return text;
}

// A FileList row for path as the FileList build would store it now, with
// `content` as its stored text (null for none); returns its FileID.
qint64 add_file(const QString& path, const QString& codeset, const std::optional<QByteArray>& content)
{
    auto conn = get_conn();
    // stat supplies the size and mtime, so a row made right after writing matches the file and its
    // state reads as Same until a test changes the file.
    struct stat st {};
    if (::stat(QFile::encodeName(path).constData(), &st) != 0)
        qFatal("no file %s", qPrintable(path));
    SQLite::Statement q(*conn, "INSERT INTO FileList (fullpath, filename, extension, modified_at, filesize, "
                               "content, codeset) VALUES (?, ?, ?, ?, ?, ?, ?)");
    q.bind(1, path.toStdString());
    // The filename is the text after the last '/' and the extension the text after the last '.',
    // so ".../a.txt" gives "a.txt" and "txt".
    q.bind(2, path.section(QLatin1Char('/'), -1).toStdString());
    q.bind(3, path.section(QLatin1Char('.'), -1).toStdString());
    q.bind(4, local_ts(st.st_mtim.tv_sec).toStdString());
    q.bind(5, std::to_string(st.st_size));
    // When content is empty, parameter 6 stays unbound and SQLite stores NULL, which is a row with
    // no stored text.
    if (content)
        q.bind(6, content->toStdString());  // as text, as the FileList build stores it
    q.bind(7, codeset.toStdString());
    q.exec();
    return conn->getLastInsertRowid();
}

// The hit always gets root_id 1, grep_id 1 and empty content. Its location goes into line_no: a
// line number for text, a byte offset for a binary file, "Sheet:Cell" for a workbook, or the
// codeset for a Word file, as the tests below pass it.
qint64 add_hit(qint64 file_id, const QString& path, const QString& charset, const QString& location,
               const QString& word)
{
    auto conn = get_conn();
    SQLite::Statement q(*conn, "INSERT INTO GrepResult (FileID, root_id, grep_id, grep_word, fullpath, charset, "
                               "line_no, content) VALUES (?, 1, 1, ?, ?, ?, ?, '')");
    q.bind(1, static_cast<int64_t>(file_id));
    q.bind(2, word.toStdString());
    q.bind(3, path.toStdString());
    q.bind(4, charset.toStdString());
    q.bind(5, location.toStdString());
    q.exec();
    return conn->getLastInsertRowid();
}

// The label of each preview line in order; the tests compare these with numbers().
QStringList labels(const HitPreview& p)
{
    QStringList out;
    for (const PreviewLine& l : p.lines)
        out << l.label;
    return out;
}

// Decimal strings from first to last inclusive: numbers(28, 32) is "28" to "32".
QStringList numbers(int first, int last)
{
    QStringList out;
    for (int i = first; i <= last; ++i)
        out << QString::number(i);
    return out;
}

}  // namespace

class TestHitPreview : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void init() { work_ = std::make_unique<ScopedWorkDir>(); init_db(); }
    void cleanup() { work_.reset(); }
    void text_window_data();
    void text_window();
    void lines_split_as_the_search_splits();
    void changed_or_gone_data();
    void changed_or_gone();
    void legacy_encoding_file();
    void binary_hex_dump();
    void workbook_cells_stored_and_read();
    void word_paragraphs_around_first_match();

private:
    std::unique_ptr<ScopedWorkDir> work_;
};

void TestHitPreview::text_window_data()
{
    QTest::addColumn<bool>("stored");
    QTest::addColumn<int>("line");
    QTest::addColumn<int>("first");
    QTest::addColumn<int>("last");
    for (const bool stored : {true, false}) {
        const char* from = stored ? "stored" : "file";
        QTest::addRow("%s, first line", from) << stored << 1 << 1 << 1 + PREVIEW_CONTEXT;
        QTest::addRow("%s, middle", from) << stored << 50 << 50 - PREVIEW_CONTEXT << 50 + PREVIEW_CONTEXT;
        QTest::addRow("%s, last line", from) << stored << LINES << LINES - PREVIEW_CONTEXT << LINES;
    }
}

void TestHitPreview::text_window()
{
    QFETCH(bool, stored);
    QFETCH(int, line);
    QFETCH(int, first);
    QFETCH(int, last);
    const QString path = work_->file("a.txt");
    write_bytes(path, numbered_text());
    // With the text stored the preview must come from it (StoredText); with nothing stored it
    // reads the file on disk (File).
    const qint64 file = add_file(path, "utf-8", stored ? std::optional(numbered_text()) : std::nullopt);
    const qint64 id = add_hit(file, path, "utf-8", QString::number(line), "needle");

    const HitPreview p = build_preview(get_db_path(), id);
    QCOMPARE(p.source, stored ? PreviewSource::StoredText : PreviewSource::File);
    QCOMPARE(p.file_state, PreviewFileState::Same);
    QCOMPARE(labels(p), numbers(first, last));
    QVERIFY(p.hit_line >= 0);
    // hit_line is an index into lines, not a line number, and the text holds no line break.
    QCOMPARE(p.lines[size_t(p.hit_line)].label, QString::number(line));
    QCOMPARE(p.lines[size_t(p.hit_line)].text, QString("line %1 値%2").arg(line).arg(line % 10 == 0 ? " Needle" : ""));
    // Every tenth line holds the word, in another case: each one is marked.
    for (const PreviewLine& l : p.lines) {
        const bool holds = l.label.toInt() % 10 == 0;
        QCOMPARE(l.ranges.size(), size_t(holds ? 1 : 0));
        if (holds)
            QCOMPARE(l.text.mid(l.ranges[0].start, l.ranges[0].end - l.ranges[0].start), QStringLiteral("Needle"));
    }
}

void TestHitPreview::lines_split_as_the_search_splits()
{
    // Every break of the rule, some of them two or three bytes long, read
    // one, two and three bytes at a time so that breaks fall across reads.
    const QString text = QStringLiteral("a\r\nb\rc\n\nd\u2028e\u0085f\u000Bg\u000Ch\u001Ci\r\n\r\n末\u2029");
    const QByteArray bytes = text.toUtf8();
    // split_lines gives the reference: where the search's own rule puts each line, in characters
    // of the decoded text.
    const std::vector<LineSpan> spans = split_lines(text);
    // Steps of 1, 2 and 3 bytes split the multi-byte breaks and the kanji across reads, and 1 <<
    // 20 reads the whole text at once.
    for (const qint64 step : {1, 2, 3, 1 << 20}) {
        for (size_t i = 0; i < spans.size(); ++i) {
            qint64 at = 0;
            // Each call copies at most n, at most step, and no more than what is left, then
            // advances at. At the end it returns 0.
            const ByteReader read = [&](char* buf, qint64 n) {
                const qint64 got = std::min({n, step, bytes.size() - at});
                memcpy(buf, bytes.constData() + at, size_t(got));
                at += got;
                return got;
            };
            // Each pass starts a new reader at byte 0 and asks for line i+1 alone, so exactly one
            // line must come back, equal to that span of the text without its break.
            const auto lines = preview_text_lines(read, qint64(i) + 1, 0, true,
                                                  [](QByteArrayView b) { return QString::fromUtf8(b); });
            QVERIFY2(lines.size() == 1, qPrintable(QString("step %1, line %2").arg(step).arg(i + 1)));
            QCOMPARE(lines[0].text, text.mid(spans[i].start, spans[i].length));
        }
        // Beyond the last line there is none.
        qint64 at = 0;
        const ByteReader read = [&](char* buf, qint64 n) {
            const qint64 got = std::min({n, step, bytes.size() - at});
            memcpy(buf, bytes.constData() + at, size_t(got));
            at += got;
            return got;
        };
        // A fresh reader is needed here, because the loop's readers have already reached the end.
        QVERIFY(preview_text_lines(read, qint64(spans.size()) + 1, 0, true,
                                   [](QByteArrayView b) { return QString::fromUtf8(b); })
                    .empty());
    }
}

void TestHitPreview::changed_or_gone_data()
{
    QTest::addColumn<bool>("stored");
    QTest::addColumn<QString>("change");
    QTest::addColumn<PreviewFileState>("state");
    QTest::addColumn<PreviewSource>("source");
    // "grow" rewrites the file one line longer, so its size and mtime no longer match the row.
    // "remove" deletes it. "touch" sets only the mtime, two hours back, with the size unchanged. A
    // stored text still gives a preview of a file that is gone, but a file-only row then gives
    // Nothing.
    QTest::newRow("stored, grown") << true << "grow" << PreviewFileState::Changed << PreviewSource::StoredText;
    QTest::newRow("file, grown") << false << "grow" << PreviewFileState::Changed << PreviewSource::File;
    QTest::newRow("stored, gone") << true << "remove" << PreviewFileState::Gone << PreviewSource::StoredText;
    QTest::newRow("file, gone") << false << "remove" << PreviewFileState::Gone << PreviewSource::Nothing;
    QTest::newRow("file, touched") << false << "touch" << PreviewFileState::Changed << PreviewSource::File;
}

void TestHitPreview::changed_or_gone()
{
    QFETCH(bool, stored);
    QFETCH(QString, change);
    QFETCH(PreviewFileState, state);
    QFETCH(PreviewSource, source);
    const QString path = work_->file("b.txt");
    write_bytes(path, numbered_text());
    const qint64 file = add_file(path, "utf-8", stored ? std::optional(numbered_text()) : std::nullopt);
    const qint64 id = add_hit(file, path, "utf-8", "30", "needle");
    if (change == "grow") {
        write_bytes(path, "new first line\n" + numbered_text());
    } else if (change == "remove") {
        QVERIFY(QFile::remove(path));
    } else {
        QFile f(path);
        QVERIFY(f.open(QIODevice::ReadWrite));
        // setFileTime works on an open file, so the file is opened read-write first, without being
        // written.
        QVERIFY(f.setFileTime(QDateTime::currentDateTime().addSecs(-7200), QFileDevice::FileModificationTime));
    }
    const HitPreview p = build_preview(get_db_path(), id);
    QCOMPARE(p.file_state, state);
    QCOMPARE(p.source, source);
    if (source == PreviewSource::Nothing) {
        QVERIFY(p.lines.empty());
        QCOMPARE(p.hit_line, -1);
    } else {
        QVERIFY(p.hit_line >= 0);
        QCOMPARE(p.lines[size_t(p.hit_line)].label, QStringLiteral("30"));
    }
}

void TestHitPreview::legacy_encoding_file()
{
    // Shift_JIS: "表" is 0x95 0x5C, a trail byte that is '\\' in ASCII, and
    // no break byte is ever a trail byte.
    const QString path = work_->file("sjis.txt");
    write_bytes(path, QByteArray("one\r\n\x95\x5C\x8E\xA6 needle\r\nthree\r\n"));
    const qint64 file = add_file(path, "cp932", std::nullopt);
    const qint64 id = add_hit(file, path, "cp932", "2", "needle");
    const HitPreview p = build_preview(get_db_path(), id);
    QCOMPARE(labels(p), numbers(1, 3));
    // The text has only three lines, so the window is clipped at both ends, shows all of them, and
    // the hit is at index 1.
    QCOMPARE(p.hit_line, 1);
    QCOMPARE(p.lines[1].text, QStringLiteral("表示 needle"));
    // "表示 " is three characters, so "needle" spans 3 to 9.
    QCOMPARE(p.lines[1].ranges, (std::vector<MatchRange>{{3, 9}}));
}

void TestHitPreview::binary_hex_dump()
{
    const QString path = work_->file("blob.bin");
    // 4096 zero bytes with "NEEDLE" at offset 1000. The hit's location is that byte offset.
    QByteArray bytes(4096, '\0');
    bytes.replace(1000, 6, "NEEDLE");
    write_bytes(path, bytes);
    const qint64 file = add_file(path, "Binary", std::nullopt);
    const qint64 id = add_hit(file, path, "Bin", "1000", "NEEDLE");
    const HitPreview p = build_preview(get_db_path(), id);
    QCOMPARE(p.kind, HitKind::Binary);
    QVERIFY(p.hit_line >= 0);
    const PreviewLine& hit = p.lines[size_t(p.hit_line)];
    QCOMPARE(hit.label, QStringLiteral("000003e0"));  // 1000 = 0x3e8
    // Hex rows start at multiples of 16: 0x3e8 rounds down to 0x3e0, and 0x3e0 - 0x100 is 0x2e0.
    QCOMPARE(p.lines.front().label, QStringLiteral("000002e0"));  // 256 bytes before, by lines of 16
    // PREVIEW_BINARY_BYTES' worth of 16-byte rows on each side, plus the hit's own row.
    QCOMPARE(p.lines.size(), size_t(2 * PREVIEW_BINARY_BYTES / 16 + 1));
    QStringList marked;
    for (const MatchRange& r : hit.ranges)
        marked << hit.text.mid(r.start, r.end - r.start);
    // The six bytes run from 0x3e8 to 0x3ed and so lie within one row. That row marks them twice:
    // once in the hex column and once in the character column.
    QCOMPARE(marked, (QStringList{"4e 45 45 44 4c 45", "NEEDLE"}));
}

void TestHitPreview::workbook_cells_stored_and_read()
{
    // Stored: the cells of the hit's sheet around its row, not another sheet's.
    QByteArray stored;
    // Stored workbook text is one "Sheet:Cell<TAB>value" line per cell. Another sheet's 60 rows
    // come first, then Sheet1 gives cells A and B for each of rows 1 to 60, with the word only in
    // B30.
    for (int r = 1; r <= 60; ++r)
        stored += "Other:A" + QByteArray::number(r) + "\tx\n";
    for (int r = 1; r <= 60; ++r)
        stored += "Sheet1:A" + QByteArray::number(r) + "\tv" + QByteArray::number(r) + "\n"
                  + "Sheet1:B" + QByteArray::number(r) + "\t" + (r == 30 ? "売上 needle" : "w") + "\n";
    const QString path = work_->file("book.xlsx");
    QFile::copy(fixture_path("office/book.xlsx"), path);
    const qint64 file = add_file(path, "xlsx", stored);
    const qint64 id = add_hit(file, path, "xlsx", "Sheet1:B30", "needle");
    HitPreview p = build_preview(get_db_path(), id);
    QCOMPARE(p.source, PreviewSource::StoredText);
    // Rows 30-PREVIEW_CONTEXT/2 to 30+PREVIEW_CONTEXT/2, two cells each, all from Sheet1. The
    // labels drop the sheet name and run from A of the first row to B of the last.
    QCOMPARE(p.lines.size(), size_t(2 * (PREVIEW_CONTEXT + 1)));
    QCOMPARE(p.lines.front().label, QString("A%1").arg(30 - PREVIEW_CONTEXT / 2));
    QCOMPARE(p.lines.back().label, QString("B%1").arg(30 + PREVIEW_CONTEXT / 2));
    QVERIFY(p.hit_line >= 0);
    QCOMPARE(p.lines[size_t(p.hit_line)].label, QStringLiteral("B30"));
    // "売上 " is three characters, so "needle" spans 3 to 9.
    QCOMPARE(p.lines[size_t(p.hit_line)].ranges, (std::vector<MatchRange>{{3, 9}}));

    // Read from the file when nothing is stored.
    if (!have_xlsx_reader())
        QSKIP("this build reads no .xlsx");
    const qint64 file2 = add_file(path, "xlsx", std::nullopt);
    // With nothing stored, the preview reads cell AB10 of sheet Data from the fixture workbook
    // itself.
    const qint64 id2 = add_hit(file2, path, "xlsx", "Data:AB10", "世界");
    p = build_preview(get_db_path(), id2);
    QCOMPARE(p.source, PreviewSource::File);
    QVERIFY(p.hit_line >= 0);
    QCOMPARE(p.lines[size_t(p.hit_line)].label, QStringLiteral("AB10"));
    QCOMPARE(p.lines[size_t(p.hit_line)].text, QStringLiteral("世界のセル"));
}

void TestHitPreview::word_paragraphs_around_first_match()
{
    QByteArray stored;
    // Paragraphs 40 and 70 both hold the word. The hit's location names no paragraph (it is just
    // "docx"), so the window must centre on the first one, 40.
    for (int i = 1; i <= 80; ++i)
        stored += "paragraph " + QByteArray::number(i) + (i == 40 || i == 70 ? " 見積" : "") + "\n";
    const QString path = work_->file("doc.docx");
    // The file's bytes are no Word document. Only the stored text can give the checked paragraphs.
    write_bytes(path, "not read: the text is stored");
    const qint64 file = add_file(path, "docx", stored);
    const qint64 id = add_hit(file, path, "docx", "docx", "見積");
    const HitPreview p = build_preview(get_db_path(), id);
    QCOMPARE(labels(p), numbers(40 - PREVIEW_CONTEXT, 40 + PREVIEW_CONTEXT));
    QCOMPARE(p.lines[size_t(p.hit_line)].label, QStringLiteral("40"));
    QCOMPARE(p.lines[size_t(p.hit_line)].ranges.size(), size_t(1));
}

QTEST_GUILESS_MAIN(TestHitPreview)
#include "test_hit_preview.moc"
