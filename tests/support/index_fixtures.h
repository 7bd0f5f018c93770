#pragma once
// What the trigram-index tests share: a tree of many kinds of text, its
// FileList build, and a grep run recorded whole (every signal with its
// arguments, in order, and every row of the generation it made), so that
// runs over two databases, with and without the index, compare row by row.

#include <functional>

#include <QDir>
#include <QFile>
#include <QStringList>
#include <QtTest>
#include <SQLiteCpp/SQLiteCpp.h>

#include "engine/jobs/filelist_worker.h"
#include "engine/jobs/grep_worker.h"
#include "engine/store/db.h"
#include "test_support.h"

namespace trawlex::testing {

struct BuildOutcome {
    QStringList finished;
    QStringList errors;
    JobOutcome outcome;
};

// A FileList build of the folders with every text and Office text imported,
// files over 1 MB left without text.
inline BuildOutcome build_filelist(const QStringList& folders,
                                   const std::function<void(FileListWorker&, const QString&)>& on_progress = {})
{
    FileListParams p;
    p.db_path = get_db_path();
    p.folders = folders;
    p.text_only = false;
    p.import_text = true;
    p.import_office_text = true;
    p.import_size_limit_checked = true;
    p.import_size_limit_kb = 1024;  // big.txt below stays unimported
    BuildOutcome out;
    FileListWorker w(p);
    QObject::connect(w.signals.get(), &WorkerSignals::progress, [&](int, const QString& t) {
        if (on_progress)
            on_progress(w, t);
    });
    QObject::connect(w.signals.get(), &WorkerSignals::finished, [&](const QString& t) { out.finished << t; });
    QObject::connect(w.signals.get(), &WorkerSignals::error, [&](const QString& t) { out.errors << t; });
    QObject::connect(w.signals.get(), &WorkerSignals::ended, [&](const JobOutcome& o) { out.outcome = o; });
    w.run();
    return out;
}

// A tree of many kinds of text: Japanese in four encodings, every line-break
// kind, characters whose lower-case form is longer, a text of several
// blocks, one long line, a binary file, a file over the import limit, empty
// and tiny files, and the Office fixtures.
inline void write_varied_tree(const QString& root)
{
    // "日本語のテスト文書です。\nトラウレックスで検索\n" in three Japanese encodings.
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
    write_bytes(root + "/ja/utf8_bom.txt",
                "\xEF\xBB\xBF" + QString::fromUtf8("日本語のテスト\r\n全角ＡＢＣ検索\r\n").toUtf8().repeated(10));
    write_bytes(root + "/src/mutex.h",
                "#include <pthread.h>\nint pthread_mutex_timedlock(pthread_mutex_t *m);\n"
                "#define PTHREAD_MUTEX_TIMEDLOCK 1\nstatic int Include_Guard;\n");
    write_bytes(root + "/src/other.c", "#include \"mutex.h\"\nint main(void) { return pthread_mutex_lock(0); }\n");
    write_bytes(root + "/src/breaks.txt",
                "alpha line\r\nbravo line\rcharlie\x0b" "delta\x0c" "echo\xC2\x85" "foxtrot\xE2\x80\xA8golf\xE2\x80\xA9hotel\n"
                "india\x1cjuliet\x1dkilo\x1elima\r\n\r\njuliet alpha\n");
    write_bytes(root + "/src/casing.txt",
                QString::fromUtf8("İstanbul and ISTANBUL\n\u212A kelvin KELVIN\nStraße STRASSE ẞ\n"
                                  "ΣΊΣΥΦΟΣ σίσυφος\nǅemal ǆ\n").toUtf8());
    // Several blocks: words on both sides of block boundaries.
    QByteArray many;
    for (int i = 0; many.size() < 300 * 1024; ++i)
        many += "line " + QByteArray::number(i) + (i % 997 == 0 ? " rareword_in_blocks here\n" : " filler text\n");
    many += "last line with boundaryword\n";
    write_bytes(root + "/src/many_blocks.log", many);
    // One long line (no line feed) holding a word far in.
    write_bytes(root + "/src/long_line.min.js",
                QByteArray(200 * 1024, 'x') + " longlineword " + QByteArray(70 * 1024, 'y'));
    // Binary and over the import limit: searched as before, never from the index.
    write_bytes(root + "/bin/blob.bin",
                QByteArray("\x00\x01pthread_mutex_timedlock\x00rareword_in_blocks\x00", 44) + QByteArray(5000, '\0'));
    write_bytes(root + "/big/big.txt", QByteArray(1100 * 1024, 'z') + "\nbigfileword pthread_mutex_timedlock\n");
    write_bytes(root + "/empty.txt", QByteArray());
    write_bytes(root + "/tiny.txt", "ab");
    write_bytes(root + "/include_in_path/readme.txt", "nothing here\n");
    QVERIFY(QDir().mkpath(root + "/office"));
    for (const char* f : {"book.xlsx", "doc.docx", "book.xls", "doc.doc"})
        QVERIFY(QFile::copy(fixture_path(QStringLiteral("office/%1").arg(QLatin1String(f))),
                            root + "/office/" + QLatin1String(f)));
}

// Copies the current database to `without` and deletes the index there; the
// current database stays current. False when the copy fails.
inline bool copy_without_index(const QString& without)
{
    const QString with = get_db_path();
    checkpoint_wal(with);
    if (!QFile::copy(with, without))
        return false;
    set_db_path(without);
    get_conn()->exec("DELETE FROM TrigramIndex");
    set_db_path(with);
    return true;
}

struct Run {
    QStringList signals;  // every signal, in order, with its arguments
    QStringList rows;     // GrepResult of the new generation, every column but created_at
    int root = 0;
};

// GrepResult rows of one generation of the current database.
inline QStringList generation_rows(int root_id, int grep_id)
{
    QStringList rows;
    auto conn = get_conn();
    SQLite::Statement q(*conn,
                        "SELECT ID, FileID, root_id, grep_id, parent_grep_id, grep_word, fullpath, filename, "
                        "extension, charset, line_no, content FROM GrepResult "
                        "WHERE root_id = ? AND grep_id = ? ORDER BY ID");
    q.bind(1, root_id);
    q.bind(2, grep_id);
    while (q.executeStep()) {
        QStringList cols;
        for (int c = 0; c < q.getColumnCount(); ++c)
            cols << (q.getColumn(c).isNull() ? QStringLiteral("<null>")
                                             : QString::fromStdString(q.getColumn(c).getString()));
        rows << cols.join(QLatin1Char('|'));
    }
    return rows;
}

inline Run run_grep(GrepParams p)
{
    Run out;
    p.db_path = get_db_path();  // the database run_on_both made current
    GrepWorker w(p);
    auto* s = w.signals.get();
    QObject::connect(s, &WorkerSignals::progress,
                     [&](int pct, const QString& t) { out.signals << QStringLiteral("progress %1 %2").arg(pct).arg(t); });
    QObject::connect(s, &WorkerSignals::finished, [&](const QString& t) { out.signals << "finished " + t; });
    QObject::connect(s, &WorkerSignals::error, [&](const QString& t) { out.signals << "error " + t; });
    int grep = 0;
    QObject::connect(s, &GrepWorkerSignals::grep_done, [&](int r, int g, const QVariant& parent, const QString& word) {
        out.root = r;
        grep = g;
        out.signals << QStringLiteral("done %1 %2 %3 %4").arg(r).arg(g).arg(parent.toString(), word);
    });
    w.run();
    if (out.root != 0)
        out.rows = generation_rows(out.root, grep);
    return out;
}

// The same grep on the database with the index and on the one without, in
// that order; the first stays current. `what` names the grep for messages.
struct BothRuns {
    Run with;
    Run without;
    QString what;
};
inline BothRuns run_on_both(const GrepParams& p, const QString& with, const QString& without)
{
    BothRuns r;
    set_db_path(with);
    r.with = run_grep(p);
    set_db_path(without);
    r.without = run_grep(p);
    set_db_path(with);
    r.what = QStringLiteral("'%1' path=%2 mode=%3").arg(p.grep_str).arg(p.use_filepath).arg(p.target_mode);
    return r;
}

}  // namespace trawlex::testing
