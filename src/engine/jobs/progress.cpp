/*
 * Maps each JobProgress phase to a bar percentage, a display text and a step name, looking the
 * texts up through Qt's translation in the context of the worker that owns them. ProgressTexts
 * wraps progress_text for the per-file searching reports: it caches the translated searching
 * template, cut into three pieces with the total already written in, and recuts only when the
 * total changes. It then writes the done and hit counts into one reused QString. Any other phase,
 * a template with its placeholders out of order, or a negative count falls back to progress_text.
 */
#include "engine/jobs/progress.h"

#include <algorithm>

#include <QCoreApplication>

namespace trawlex {

namespace {

// The texts keep the translation contexts of the workers that first sent them.
QString build_tr(const char* text)
{
    // The context passed matches the one QT_TRANSLATE_NOOP marks at each call, so the marked text
    // finds its translation.
    return QCoreApplication::translate("FileListWorker", text);
}

QString grep_tr(const char* text)
{
    return QCoreApplication::translate("GrepWorker", text);
}

}  // namespace

int progress_percent(const JobProgress& p)
{
    switch (p.phase) {
    case JobPhase::Scanning:
    case JobPhase::Scanned:
        // These phases have no known total, so the bar stays at 0 instead of dividing by it.
        return 0;
    case JobPhase::Indexing:
        return 100;  // every row is written
    case JobPhase::Writing:
    case JobPhase::Searching:
    case JobPhase::ReadFailed:
        break;
    }
    // Example: done 3 of total 8 gives 37, as the result is cut toward zero.
    return whole_percent(p.done, p.total);
}

QString progress_text(const JobProgress& p)
{
    switch (p.phase) {
    case JobPhase::Scanning:
        // A refresh counts the files it took from the stored list unread.
        if (p.hits > 0)
            return build_tr(QT_TRANSLATE_NOOP("FileListWorker", "スキャン中... %1 件 (再利用 %2 件)")).arg(p.done).arg(p.hits);
        // The reuse count is shown only when some file was reused.
        return build_tr(QT_TRANSLATE_NOOP("FileListWorker", "スキャン中... %1 件")).arg(p.done);
    case JobPhase::Scanned:
        return build_tr(QT_TRANSLATE_NOOP("FileListWorker", "スキャン完了: %1 件")).arg(p.done);
    case JobPhase::Writing:
        return build_tr(QT_TRANSLATE_NOOP("FileListWorker", "登録中 %1/%2: %3")).arg(p.done).arg(p.total).arg(p.current_file);
    case JobPhase::Indexing:
        return build_tr(QT_TRANSLATE_NOOP("FileListWorker", "索引作成中... %1 件")).arg(p.done);
    case JobPhase::Searching:
        // The numbers become strings for one multi-argument arg, which fills %1 to %3 in a single
        // pass; ProgressTexts must give the same text.
        return grep_tr(QT_TRANSLATE_NOOP("GrepWorker", "検索中 %1/%2 ヒット:%3"))
            .arg(QString::number(p.done), QString::number(p.total), QString::number(p.hits));
    case JobPhase::ReadFailed:
        return grep_tr(QT_TRANSLATE_NOOP("GrepWorker", "読み込み失敗: %1")).arg(p.current_file);
    }
    // Reached only for a value outside the enum.
    return QString();
}

QString progress_phase_name(JobPhase phase)
{
    switch (phase) {
    case JobPhase::Scanning:
        return build_tr(QT_TRANSLATE_NOOP("FileListWorker", "フォルダ走査・ファイル読み込み"));
    case JobPhase::Scanned:
        return build_tr(QT_TRANSLATE_NOOP("FileListWorker", "走査完了"));
    case JobPhase::Writing:
        return build_tr(QT_TRANSLATE_NOOP("FileListWorker", "DB登録"));
    case JobPhase::Indexing:
        return build_tr(QT_TRANSLATE_NOOP("FileListWorker", "索引作成"));
    case JobPhase::Searching:
    case JobPhase::ReadFailed:
        return grep_tr(QT_TRANSLATE_NOOP("GrepWorker", "ファイル読み込み・検索"));
    }
    return QString();
}

const QString& ProgressTexts::text(const JobProgress& p)
{
    // Only the searching phase is built in place; every other phase is formatted anew.
    if (p.phase != JobPhase::Searching) {
        text_ = progress_text(p);
        return text_;
    }
    // The pieces hold the total, so they are recut whenever it changes; pieces_total_ starts at
    // -1, so the first report with any real total cuts them.
    if (p.total != pieces_total_) {
        pieces_total_ = p.total;
        const QString t = grep_tr(QT_TRANSLATE_NOOP("GrepWorker", "検索中 %1/%2 ヒット:%3"));
        const qsizetype a = t.indexOf(QLatin1String("%1"));
        const qsizetype b = t.indexOf(QLatin1String("%2"));
        const qsizetype c = t.indexOf(QLatin1String("%3"));
        // The placeholders must appear in the order %1, %2, %3, with no percent sign after %3.
        // Example: "検索中 %1/%2 ヒット:%3" with total 500 gives "検索中 ", "/500 ヒット:" and an empty tail.
        if (a < 0 || b < a || c < b || t.indexOf(QLatin1Char('%'), c + 2) >= 0)
            pieces_.reset();
        else
            pieces_ = std::array<QString, 3>{
                t.left(a), t.mid(a + 2, b - a - 2) + QString::number(p.total) + t.mid(b + 2, c - b - 2),
                t.mid(c + 2)};
    }
    // Negative counts fall back because the digit writer handles only values of zero or more.
    if (!pieces_ || p.done < 0 || p.hits < 0) {
        text_ = progress_text(p);
        return text_;
    }
    // Written in place unless a receiver still holds the last text (then it
    // is copied first, as QString does).
    const std::array<QString, 3>& pc = *pieces_;
    // Sized for the longest result, kMaxDigits per number, and cut back at the end.
    text_.resize(pc[0].size() + pc[1].size() + pc[2].size() + 2 * kMaxDigits);
    QChar* out = text_.data();
    const auto put = [&out](const QString& piece) {
        std::copy(piece.cbegin(), piece.cend(), out);
        out += piece.size();
    };
    const auto number = [&out](qint64 n) {
        QChar digits[kMaxDigits];
        int k = kMaxDigits;
        // Digits fill the local buffer from its right end; do-while gives 0 its one digit.
        // Example: 305 writes 5, 0, then 3, copied out as "305".
        do {
            digits[--k] = QChar(u'0' + static_cast<char16_t>(n % 10));
            n /= 10;
        } while (n > 0 && k > 0);
        out = std::copy(digits + k, digits + kMaxDigits, out);
    };
    put(pc[0]);
    number(p.done);
    put(pc[1]);
    number(p.hits);
    put(pc[2]);
    // Drops the unused tail of the reserved length.
    text_.truncate(out - text_.constData());
    return text_;
}

}  // namespace trawlex
