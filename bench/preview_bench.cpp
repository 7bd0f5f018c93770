// Times the hit preview on the database in the working folder: for each hit
// of the newest grep, the first read (what the pane waits for when a hit is
// selected) and the best of three more. One line per hit, for
// bench/window.sh: "preview KIND LOCATION first_ms best_ms lines".

#include <algorithm>
#include <cstdio>

#include <QCoreApplication>
#include <QElapsedTimer>

#include "engine/jobs/hit_preview.h"
#include "engine/store/db.h"
#include "engine/store/grep_store.h"
#include "engine/store/row_pages.h"

using namespace trawlex;

int main(int argc, char* argv[])
{
    QCoreApplication app(argc, argv);
    const QString db = QStringLiteral("trawlex.db");
    std::vector<int64_t> ids;
    {
        auto conn = open_read_conn(db);
        const std::optional<LastHit> last = read_last_hit(*conn);
        if (!last || !last->key) {
            std::fprintf(stderr, "preview bench: no grep result in trawlex.db\n");
            return 1;
        }
        ids = read_grep_keys(*conn, *last->key);
    }
    for (const int64_t id : ids) {
        QElapsedTimer t;
        t.start();
        HitPreview p = build_preview(db, id);
        const double first = double(t.nsecsElapsed()) / 1e6;
        double best = first;
        for (int i = 0; i < 3; ++i) {
            t.restart();
            p = build_preview(db, id);
            best = std::min(best, double(t.nsecsElapsed()) / 1e6);
        }
        const char* kind = p.kind == HitKind::Binary ? "binary" : p.kind == HitKind::Office ? "office" : p.kind == HitKind::Path ? "path" : "text";
        const char* source = p.source == PreviewSource::StoredText ? "stored" : p.source == PreviewSource::File ? "file" : "none";
        std::printf("preview %-6s %-6s %-28s first %8.1f ms  best %8.1f ms  %zu lines%s\n", kind, source,
                    qPrintable(p.path.section(QLatin1Char('/'), -1) + QLatin1Char(':') + p.location), first, best,
                    p.lines.size(), p.hit_line < 0 ? "  (hit line not found)" : "");
    }
    return 0;
}
