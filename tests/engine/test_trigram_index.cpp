// The trigram index: greps with it give exactly the rows, signals and texts of
// greps without it, over a varied tree; it is used where it can decide and
// ignored where it cannot; a cancelled build or a FileList rebuilt without it
// never leaves an index that disagrees with the FileList.

#include <functional>
#include <map>
#include <set>

#include <QFile>
#include <QtTest>
#include <SQLiteCpp/SQLiteCpp.h>

#include "engine/jobs/filelist_worker.h"
#include "engine/jobs/grep_worker.h"
#include "engine/jobs/trigram_index.h"
#include "engine/store/db.h"
#include "recorded_grep.h"
#include "test_support.h"

namespace {

struct Outcome {
    QStringList finished;
    QStringList errors;
};

Outcome build(const QStringList& folders, const std::function<void(FileListWorker&, const QString&)>& on_progress = {})
{
    FileListParams p;
    p.folders = folders;
    p.text_only = false;
    p.import_text = true;
    p.import_office_text = true;
    p.import_size_limit_checked = true;
    p.import_size_limit_kb = 1024;  // big.txt below stays unimported
    Outcome out;
    FileListWorker w(p);
    QObject::connect(w.signals.get(), &WorkerSignals::progress, [&](int, const QString& t) {
        if (on_progress)
            on_progress(w, t);
    });
    QObject::connect(w.signals.get(), &WorkerSignals::finished, [&](const QString& t) { out.finished << t; });
    QObject::connect(w.signals.get(), &WorkerSignals::error, [&](const QString& t) { out.errors << t; });
    w.run();
    return out;
}

// A tree of many kinds of text.
void make_tree(const QString& root)
{
    const QByteArray sjis = "\x93\xfa\x96\x7b\x8c\xea\x82\xcc\x83\x65\x83\x58\x83\x67\x95\xb6\x8f\x91\x82\xc5\x82\xb7"
                            "\x81\x42\x0a\x83\x67\x83\x89\x83\x45\x83\x8c\x83\x62\x83\x4e\x83\x58\x82\xc5\x8c\x9f\x8d\xf5\x0a";
    const QByteArray euc = "\xc6\xfc\xcb\xdc\xb8\xec\xa4\xce\xa5\xc6\xa5\xb9\xa5\xc8\xca\xb8\xbd\xf1\xa4\xc7\xa4\xb9\xa1\xa3"
                           "\x0a\xa5\xc8\xa5\xe9\xa5\xa6\xa5\xec\xa5\xc3\xa5\xaf\xa5\xb9\xa4\xc7\xb8\xa1\xba\xf7\x0a";
    const QByteArray jis = "\x1b\x24\x42\x46\x7c\x4b\x5c\x38\x6c\x24\x4e\x25\x46\x25\x39\x25\x48\x4a\x38\x3d\x71\x24\x47"
                           "\x24\x39\x21\x23\x1b\x28\x42\x0a\x1b\x24\x42\x25\x48\x25\x69\x25\x26\x25\x6c\x25\x43\x25\x2f"
                           "\x25\x39\x24\x47\x38\x21\x3a\x77\x1b\x28\x42\x0a";
    write_bytes(root + "/ja/sjis.txt", sjis.repeated(20));
    write_bytes(root + "/ja/euc.txt", euc.repeated(20));
    write_bytes(root + "/ja/jis.txt", jis.repeated(20));
    write_bytes(root + "/ja/utf8_bom.txt", "\xEF\xBB\xBF" + QString::fromUtf8("日本語のテスト\r\n全角ＡＢＣ検索\r\n").toUtf8().repeated(10));
    write_bytes(root + "/src/mutex.h",
                "#include <pthread.h>\nint pthread_mutex_timedlock(pthread_mutex_t *m);\n"
                "#define PTHREAD_MUTEX_TIMEDLOCK 1\nstatic int Include_Guard;\n");
    write_bytes(root + "/src/other.c", "#include \"mutex.h\"\nint main(void) { return pthread_mutex_lock(0); }\n");
    write_bytes(root + "/src/breaks.txt",
                "alpha line\r\nbravo line\rcharlie\x0b" "delta\x0c" "echo\xC2\x85" "foxtrot\xE2\x80\xA8golf\xE2\x80\xA9hotel\n"
                "india\r\n\r\njuliet alpha\n");
    write_bytes(root + "/src/casing.txt",
                QString::fromUtf8("İstanbul and ISTANBUL\n\u212A kelvin KELVIN\nStraße STRASSE ẞ\n"
                                  "ΣΊΣΥΦΟΣ σίσυφος\nǅemal ǆ\n").toUtf8());
    // Several blocks: the words sit on both sides of block boundaries.
    QByteArray many;
    for (int i = 0; many.size() < 300 * 1024; ++i)
        many += "line " + QByteArray::number(i) + (i % 997 == 0 ? " rareword_in_blocks here\n" : " filler text\n");
    many += "last line with boundaryword\n";
    write_bytes(root + "/src/many_blocks.log", many);
    // One long line (no line feed) holding a word far in.
    write_bytes(root + "/src/long_line.min.js", QByteArray(200 * 1024, 'x') + " longlineword " + QByteArray(70 * 1024, 'y'));
    // Binary and over the import limit: searched as before, never from the index.
    write_bytes(root + "/bin/blob.bin", QByteArray("\x00\x01pthread_mutex_timedlock\x00rareword_in_blocks\x00", 44) + QByteArray(5000, '\0'));
    write_bytes(root + "/big/big.txt", QByteArray(1100 * 1024, 'z') + "\nbigfileword pthread_mutex_timedlock\n");
    write_bytes(root + "/empty.txt", QByteArray());
    write_bytes(root + "/tiny.txt", "ab");
    write_bytes(root + "/include_in_path/readme.txt", "nothing here\n");
    QVERIFY(QDir().mkpath(root + "/office"));
    for (const char* f : {"book.xlsx", "doc.docx", "book.xls", "doc.doc"})
        QVERIFY(QFile::copy(fixture_path(QStringLiteral("office/%1").arg(QLatin1String(f))),
                            root + "/office/" + QLatin1String(f)));
}

GrepParams params(const QString& word, bool filepath)
{
    GrepParams p;
    p.grep_str = word;
    p.target_mode = QStringLiteral("filelist");
    p.use_cached = true;
    p.use_filepath = filepath;
    p.use_content = true;
    return p;
}

std::optional<trigram::Candidates> candidates(const QString& word)
{
    auto conn = get_conn();
    return trigram::plain_candidates(*conn, word);
}

}  // namespace

class TestTrigramIndex : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void init() { work_ = std::make_unique<ScopedWorkDir>(); init_db(); }
    void cleanup() { work_.reset(); }

    void same_results_with_and_without_index();
    void index_used_only_where_it_decides();
    void cancelled_or_foreign_build_never_disagrees();
    void writer_lists_match_a_plain_inversion();

private:
    std::unique_ptr<ScopedWorkDir> work_;
};

void TestTrigramIndex::same_results_with_and_without_index()
{
    make_tree(work_->file("t"));
    const Outcome b = build({work_->file("t")});
    QVERIFY2(b.errors.isEmpty(), qPrintable(b.errors.join(';')));
    // The same database without its index.
    const QString with = get_db_path();
    const QString without = work_->file("noindex.db");
    checkpoint_wal(with);
    QVERIFY(QFile::copy(with, without));
    set_db_path(without);
    get_conn()->exec("DELETE FROM TrigramIndex");
    set_db_path(with);

    const QStringList words = {
        "pthread_mutex_timedlock", "PTHREAD_mutex", "include", "INCLUDE", "rareword_in_blocks", "boundaryword",
        "longlineword", "bigfileword", "filler text", "line 12345", "alpha", "juliet alpha", "golf", "echo",
        "istanbul", "İstanbul", "i̇stanbul", "kelvin", "\u212Aelvin", "straße", "strasse", "ẞ", "σίσυφος",
        "ΣΊΣΥΦΟΣ", "ǆemal", "ǅemal", "日本語", "テスト", "トラウレックス", "ＡＢＣ", "ａｂｃ", "ab", "x", "zz",
        "absent_word_xyz", "word", "Sheet", "xlsx", "include_in", "nothing", "line",
        // In the Office files: cells, a cell of two lines, paragraphs, a header, a table.
        "Hello 世界", "foo", "世界のセル", "HEADERONLY", "abc starts", "CELLONLY", "cell foo"};
    int root = 0;
    // One grep on both databases: the same signals and the same rows.
    auto both = [&](const GrepParams& p) {
        set_db_path(with);
        const Run a = run_grep(p);
        set_db_path(without);
        const Run b2 = run_grep(p);
        set_db_path(with);
        const QString what = QStringLiteral("'%1' path=%2 mode=%3").arg(p.grep_str).arg(p.use_filepath).arg(p.target_mode);
        QVERIFY2(a.signals == b2.signals, qPrintable(what + "\n" + a.signals.join('\n') + "\n--\n" + b2.signals.join('\n')));
        QVERIFY2(a.rows == b2.rows, qPrintable(what + "\n" + a.rows.join('\n') + "\n--\n" + b2.rows.join('\n')));
    };
    for (const QString& word : words) {
        for (bool filepath : {false, true}) {
            both(params(word, filepath));
            ++root;
            if (QTest::currentTestFailed())
                return;
        }
        // A narrowing of the generation just made.
        GrepParams n = params(QStringLiteral("mutex"), true);
        n.target_mode = QStringLiteral("narrow");
        n.target_root_id = root;
        n.target_grep_id = 1;
        both(n);
        if (QTest::currentTestFailed())
            return;
    }
}

void TestTrigramIndex::index_used_only_where_it_decides()
{
    make_tree(work_->file("t"));
    QVERIFY(build({work_->file("t")}).errors.isEmpty());

    // A rare word: a few candidate files, the others skipped.
    const auto rare = candidates(QStringLiteral("PTHREAD_MUTEX_timedlock"));
    QVERIFY(rare.has_value());
    QVERIFY(rare->indexed.size() > 10);
    QCOMPARE(rare->candidates.size(), size_t{1});  // mutex.h; binary and big.txt hold no stored text
    // Japanese texts in their several encodings: the candidates are exactly
    // the files a full scan finds it in.
    const auto ja = candidates(QStringLiteral("トラウレックス"));
    QVERIFY(ja.has_value());
    std::unordered_set<qint64> hit_files;
    {
        const Run r = run_grep(params(QStringLiteral("トラウレックス"), false));
        for (const QString& row : r.rows)
            hit_files.insert(row.section(QLatin1Char('|'), 1, 1).toLongLong());
    }
    QVERIFY(hit_files.size() >= 2);
    QVERIFY(ja->candidates == hit_files);
    const auto absent = candidates(QStringLiteral("absent_word_xyz"));
    QVERIFY(absent.has_value());
    QVERIFY(absent->candidates.empty());

    // Where the index cannot decide: a full scan.
    for (const char* word : {"ab", "İstanbul", "\u212Aelvin", "ẞ", "line"})
        QVERIFY2(!candidates(QString::fromUtf8(word)).has_value(), word);
    QVERIFY(!trigram::needle_trigrams(QStringLiteral("a\nbcd")).has_value());
    QCOMPARE(trigram::needle_trigrams(QStringLiteral("AbCd"))->size(), size_t{2});

    // The blocks of a text end after a line feed, about every 64 KB.
    QByteArray text;
    for (int i = 0; text.size() < 3 * trigram::kBlockBytes + 1000; ++i)
        text += "Row " + QByteArray::number(i) + "\n";
    const trigram::FileTrigrams t = trigram::index_text(text);
    QCOMPARE(t.block_lengths.size(), size_t{4});
    qint64 start = 0;
    for (quint32 len : t.block_lengths) {
        QCOMPARE(text[start + len - 1], '\n');
        QVERIFY(len < trigram::kBlockBytes + 16);
        start += len;
    }
    QCOMPARE(start, text.size());
    const quint32 row = (quint32{'r'} << 16) | (quint32{'o'} << 8) | 'w';
    QVERIFY(std::find(t.block_sets[0].begin(), t.block_sets[0].end(), row) != t.block_sets[0].end());
    QVERIFY(std::find(t.block_sets[1].begin(), t.block_sets[1].end(), row) != t.block_sets[1].end());
    // Each set holds each trigram once.
    std::vector<quint32> sorted = t.block_sets[0];
    std::sort(sorted.begin(), sorted.end());
    QVERIFY(std::adjacent_find(sorted.begin(), sorted.end()) == sorted.end());
}

void TestTrigramIndex::cancelled_or_foreign_build_never_disagrees()
{
    make_tree(work_->file("t"));
    write_bytes(work_->file("u/other.txt"), "pthread_mutex_timedlock in another tree\n");
    for (int i = 0; i < 120; ++i)  // enough rows for a progress signal while writing
        write_bytes(work_->file(QStringLiteral("u/f%1.txt").arg(i)), "filler\n");
    QVERIFY(build({work_->file("t")}).errors.isEmpty());
    const auto before = candidates(QStringLiteral("pthread_mutex_timedlock"));
    QVERIFY(before.has_value());

    // A build cancelled while it writes: list and index both stay.
    const Outcome c = build({work_->file("u"), work_->file("t")}, [](FileListWorker& w, const QString& t) {
        if (t.startsWith(QStringLiteral("登録中")))
            w.cancel();
    });
    QVERIFY2(!c.finished.isEmpty() && c.finished[0].startsWith(QStringLiteral("キャンセル")), qPrintable(c.finished.join(';')));
    const auto after = candidates(QStringLiteral("pthread_mutex_timedlock"));
    QVERIFY(after.has_value());
    QCOMPARE(after->candidates, before->candidates);
    QCOMPARE(after->indexed, before->indexed);

    // A completed build replaces both.
    QVERIFY(build({work_->file("u"), work_->file("t")}).errors.isEmpty());
    const auto rebuilt = candidates(QStringLiteral("pthread_mutex_timedlock"));
    QVERIFY(rebuilt.has_value());
    QCOMPARE(rebuilt->candidates.size(), size_t{2});

    // A FileList rewritten by a program that knows nothing of the index: ignored.
    {
        auto conn = get_conn();
        conn->exec("DELETE FROM FileList WHERE FileID = (SELECT MAX(FileID) FROM FileList)");
    }
    QVERIFY(!candidates(QStringLiteral("pthread_mutex_timedlock")).has_value());
    const Run r = run_grep(params(QStringLiteral("pthread_mutex_timedlock"), false));
    QVERIFY(!r.rows.isEmpty());
    // An old file without the index tables at all.
    get_conn()->exec("DROP TABLE TrigramIndex");
    QVERIFY(!candidates(QStringLiteral("pthread_mutex_timedlock")).has_value());
    QCOMPARE(run_grep(params(QStringLiteral("pthread_mutex_timedlock"), false)).rows.size(), r.rows.size());
}

QTEST_GUILESS_MAIN(TestTrigramIndex)
#include "test_trigram_index.moc"

namespace {

// Every trigram of the lower-cased text of each block, the slow way.
std::vector<std::set<quint32>> reference_sets(const QByteArray& text, const std::vector<quint32>& lengths)
{
    std::vector<std::set<quint32>> out;
    qsizetype start = 0;
    for (quint32 len : lengths) {
        const QByteArray folded = QString::fromUtf8(text.mid(start, len)).toLower().toUtf8();
        std::set<quint32> set;
        for (qsizetype i = 0; i + 2 < folded.size(); ++i)
            set.insert((quint32{static_cast<unsigned char>(folded[i])} << 16)
                       | (quint32{static_cast<unsigned char>(folded[i + 1])} << 8)
                       | static_cast<unsigned char>(folded[i + 2]));
        out.push_back(std::move(set));
        start += len;
    }
    return out;
}

}  // namespace

void TestTrigramIndex::writer_lists_match_a_plain_inversion()
{
    // Texts of every kind the sets are made from: ASCII with capitals, UTF-8
    // (Japanese, Greek capitals), a line far longer than a block, and several
    // blocks per file. Written with batches of three blocks, so that lists run
    // across batches and through the merge.
    QByteArray long_line(200 * 1024, 'x');
    for (qsizetype i = 0; i < long_line.size(); i += 997)
        long_line[i] = static_cast<char>('A' + (i / 997) % 26);
    QByteArray many_rows;
    for (int i = 0; many_rows.size() < 2 * trigram::kBlockBytes + 500; ++i)
        many_rows += "Row " + QByteArray::number(i * 7919) + " ΣΑΒ 検索語\n";
    const std::vector<QByteArray> texts = {
        "Hello World\nHELLO again\n", "日本語のテキスト\n全角ＡＢＣ\n", long_line + "\ntail\n", "ab", many_rows,
        "pthread_mutex_timedlock(Mutex)\n",
        // East Asian text takes a path of its own: the edges of the full-width
        // capitals, kana, hangul, a CJK extension B ideograph, punctuation;
        // then texts that leave it part way (a Latin-1 sign, an emoji).
        "＠ＡＢＹＺ［｀ａｚ｛ 𠀋漢字 ｶﾀｶﾅ 한국어 \u201CQuote\u201D\u2014Dash\n", "日本語 ×2 ÖLÇÜ\n", "検索 😀 ὈΔΥΣΣΕΎΣ\n",
        // Capitals just outside the caseless ranges, each alone in its text.
        "漢字 ⒶⓏ\n", "漢字 ⰀⰮ\n", "漢字 𐐀\n",
    };
    std::map<quint32, std::vector<quint32>> expected;  // trigram -> blocks
    trigram::IndexWriter writer(3);
    std::vector<qint64> file_ids;
    quint32 block = 0;
    for (size_t f = 0; f < texts.size(); ++f) {
        trigram::FileTrigrams t = trigram::index_text(texts[f]);
        const auto ref = reference_sets(texts[f], t.block_lengths);
        QCOMPARE(t.block_sets.size(), ref.size());
        for (size_t b = 0; b < ref.size(); ++b) {
            const std::set<quint32> got(t.block_sets[b].begin(), t.block_sets[b].end());
            QCOMPARE(got.size(), t.block_sets[b].size());  // each trigram once
            QVERIFY2(got == ref[b], qPrintable(QStringLiteral("file %1 block %2").arg(f).arg(b)));
            for (quint32 tri : ref[b])
                expected[tri].push_back(block);
            ++block;
        }
        writer.add_file(static_cast<qint64>(f), std::move(t));
        file_ids.push_back(static_cast<qint64>(10 + 2 * f));
    }

    auto conn = get_conn();
    SQLite::Transaction tx(*conn);
    writer.write(*conn, file_ids);
    std::map<quint32, std::vector<quint32>> written;
    SQLite::Statement q(*conn, "SELECT trigram, blocks FROM TrigramPosting ORDER BY trigram");
    while (q.executeStep()) {
        const auto* p = static_cast<const unsigned char*>(q.getColumn(1).getBlob());
        const auto* end = p + q.getColumn(1).getBytes();
        std::vector<quint32>& list = written[static_cast<quint32>(q.getColumn(0).getInt64())];
        quint64 at = 0;
        while (p != end) {
            quint64 v = 0;
            for (int shift = 0;; shift += 7) {
                v |= quint64{*p & 0x7fu} << shift;
                if ((*p++ & 0x80) == 0)
                    break;
            }
            at = list.empty() ? v : at + v;
            list.push_back(static_cast<quint32>(at));
        }
    }
    QCOMPARE(written.size(), expected.size());
    QVERIFY(written == expected);
}
