#pragma once
// A grep run recorded whole: every signal with its arguments, in order, and
// every row of the generation it made, so that two runs over two databases
// (with and without the trigram index) can be compared row by row.

#include <QStringList>
#include <SQLiteCpp/SQLiteCpp.h>

#include "engine/jobs/grep_worker.h"
#include "engine/store/db.h"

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

inline Run run_grep(const GrepParams& p)
{
    Run out;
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
