#include "gui/hit_delegate.h"

#include <algorithm>

#include <QAbstractItemView>
#include <QApplication>
#include <QFontMetrics>
#include <QHelpEvent>
#include <QPainter>
#include <QToolTip>

#include "engine/search/hit_matches.h"
#include "gui/gui_constants.h"

namespace trawlex::gui {

namespace {

constexpr QChar ELLIPSIS(0x2026);
// A cell is never wider than a few thousand pixels: this many characters of
// content around the first match are more than any cell shows, and keep the
// measuring of a megabyte line as cheap as that of a short one.
constexpr qsizetype WINDOW_CHARS = 4096;
constexpr qsizetype WINDOW_BEFORE = 1024;
// Matches are painted on this colour, in dark text, whether the row is
// selected or not: only the row's own colours change with the selection.
const QColor MATCH_BG(0xFF, 0xD6, 0x00);
const QColor MATCH_FG(0x1E, 0x29, 0x3B);

// Column numbers of GR_COL_HEADERS.
constexpr int COL_WORD = 1;
constexpr int COL_CHARSET = 5;
constexpr int COL_LOCATION = 6;

qsizetype char_width_at(QStringView s, qsizetype i)
{
    return (s[i].isHighSurrogate() && i + 1 < s.size() && s[i + 1].isLowSurrogate()) ? 2 : 1;
}

// Moves a position off the second half of a surrogate pair.
qsizetype snap(QStringView s, qsizetype i)
{
    if (i > 0 && i < s.size() && s[i].isLowSurrogate() && s[i - 1].isHighSurrogate())
        return i - 1;
    return i;
}

}  // namespace

ShownCell shown_cell(const QString& content, const std::vector<MatchRange>& ranges,
                     const QFontMetrics& fm, int width)
{
    const QStringView all(content);
    const qsizetype first = ranges.empty() ? 0 : std::clamp<qsizetype>(ranges.front().start, 0, all.size());
    const qsizetype ws = snap(all, std::max<qsizetype>(0, first - WINDOW_BEFORE));
    const qsizetype we = snap(all, std::min<qsizetype>(all.size(), ws + WINDOW_CHARS));
    const bool cut_before = ws > 0;
    const bool cut_after = we < all.size();

    // The window with tabs replaced (and line breaks as spaces: a cell is one
    // line), and where each of its characters went.
    QString t;
    t.reserve(we - ws);
    std::vector<qsizetype> pos_of(size_t(we - ws + 1));
    for (qsizetype i = ws; i < we; ++i) {
        pos_of[size_t(i - ws)] = t.size();
        const QChar c = all[i];
        if (c == QLatin1Char('\t'))
            t += TAB_REPLACE;
        else if (c == QLatin1Char('\n') || c == QLatin1Char('\r'))
            t += QLatin1Char(' ');
        else
            t += c;
    }
    pos_of[size_t(we - ws)] = t.size();
    std::vector<MatchRange> rs;
    for (const MatchRange& r : ranges) {
        const qsizetype s = std::max(r.start, ws), e = std::min(r.end, we);
        if (s < e)
            rs.push_back({pos_of[size_t(s - ws)], pos_of[size_t(e - ws)]});
    }

    const int ell_w = fm.horizontalAdvance(ELLIPSIS);
    auto advance = [&](qsizetype i) {
        return char_width_at(t, i) == 1 ? fm.horizontalAdvance(t[i]) : fm.horizontalAdvance(t.mid(i, 2));
    };

    // Where the shown text starts: the line's start when the first match ends
    // within the cell, else a third of the cell before the match.
    qsizetype s = 0;
    const qsizetype m = rs.empty() ? 0 : rs.front().start;
    const qsizetype m_end = rs.empty() ? 0 : rs.front().end;
    if (cut_before || (!rs.empty() && fm.horizontalAdvance(t, int(m_end)) + ell_w > width)) {
        int budget = width / 3 - ell_w;
        s = m;
        while (s > 0) {
            const qsizetype p = snap(t, s - 1);
            const int w = advance(p);
            if (w > budget)
                break;
            budget -= w;
            s = p;
        }
    }
    const bool lead = cut_before || s > 0;

    // How much follows: all of it when it fits, else what fits before "…".
    const int avail = width - (lead ? ell_w : 0);
    qsizetype e = s;
    int used = 0;
    bool fits = true;
    while (e < t.size()) {
        const int w = advance(e);
        if (used + w > avail) {
            fits = false;
            break;
        }
        used += w;
        e += char_width_at(t, e);
    }
    bool trail = cut_after || !fits;
    if (trail) {
        while (e > s && used + ell_w > avail) {
            const qsizetype p = snap(t, e - 1);
            used -= advance(p);
            e = p;
        }
    }

    ShownCell out;
    auto make = [&] {
        out.text.clear();
        if (lead)
            out.text += ELLIPSIS;
        out.text += QStringView(t).mid(s, e - s);
        if (trail)
            out.text += ELLIPSIS;
    };
    make();
    // The advances of single characters, rounded, can add up to less than
    // the text's own: the last characters give way until it fits.
    while (e > s && fm.horizontalAdvance(out.text) > width) {
        e = snap(t, e - 1);
        trail = true;
        make();
    }
    const qsizetype shift = (lead ? 1 : 0) - s;
    for (const MatchRange& r : rs) {
        const qsizetype a = std::max(r.start, s), b = std::min(r.end, e);
        if (a < b)
            out.ranges.push_back({a + shift, b + shift});
    }
    return out;
}

QString hit_tooltip(const QString& content, const std::vector<MatchRange>& ranges, qsizetype limit)
{
    const QStringView all(content);
    const qsizetype first = ranges.empty() ? 0 : ranges.front().start;
    qsizetype ws = snap(all, std::max<qsizetype>(0, first - limit / 2));
    const qsizetype we = snap(all, std::min<qsizetype>(all.size(), ws + limit));
    ws = snap(all, std::max<qsizetype>(0, std::min(ws, we - limit)));
    QString html = QStringLiteral("<p style=\"white-space:pre-wrap\">");
    if (ws > 0)
        html += ELLIPSIS;
    qsizetype at = ws;
    const QString mark = QStringLiteral("<span style=\"background-color:%1;color:%2\">")
                             .arg(MATCH_BG.name(), MATCH_FG.name());
    for (const MatchRange& r : ranges) {
        const qsizetype a = std::max(r.start, at), b = std::min(r.end, we);
        if (a >= b)
            continue;
        html += all.mid(at, a - at).toString().toHtmlEscaped();
        html += mark + all.mid(a, b - a).toString().toHtmlEscaped() + QStringLiteral("</span>");
        at = b;
    }
    html += all.mid(at, we - at).toString().toHtmlEscaped();
    if (we < all.size())
        html += ELLIPSIS;
    html += QStringLiteral("</p>");
    return html;
}

std::vector<MatchRange> HitDelegate::row_matches(const QModelIndex& index)
{
    const QString content = index.data(Qt::DisplayRole).toString();
    const QString word = index.siblingAtColumn(COL_WORD).data(Qt::DisplayRole).toString();
    const QString charset = index.siblingAtColumn(COL_CHARSET).data(Qt::DisplayRole).toString();
    const QString location = index.siblingAtColumn(COL_LOCATION).data(Qt::DisplayRole).toString();
    return hit_match_ranges(content, word, hit_kind(location, charset));
}

void HitDelegate::paint(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const
{
    QStyleOptionViewItem opt(option);
    initStyleOption(&opt, index);
    const QString content = index.data(Qt::DisplayRole).toString();

    // The style draws background, alternating colour, selection and focus;
    // the text is drawn here, the same way in every state, so that a
    // selected row's text does not move.
    const QWidget* widget = opt.widget;
    QStyle* style = widget ? widget->style() : QApplication::style();
    const QRect rect = style->subElementRect(QStyle::SE_ItemViewItemText, &opt, widget);
    QStyleOptionViewItem blank(opt);
    blank.text.clear();
    style->drawControl(QStyle::CE_ItemViewItem, &blank, painter, widget);
    if (content.isEmpty())
        return;

    const QFontMetrics fm(opt.font);
    const ShownCell cell = shown_cell(content, row_matches(index), fm, rect.width());
    // As the other columns drawn by a delegate of ours: the theme's
    // selection keeps the text colour.
    const QColor text_colour = opt.palette.color(QPalette::Text);
    const int x0 = rect.left();
    const int baseline = rect.top() + (rect.height() - fm.height()) / 2 + fm.ascent();

    painter->save();
    painter->setClipRect(rect);
    painter->setFont(opt.font);
    painter->setPen(text_colour);
    painter->drawText(QPoint(x0, baseline), cell.text);
    for (const MatchRange& r : cell.ranges) {
        const QString piece = cell.text.mid(r.start, r.end - r.start);
        const int x = x0 + fm.horizontalAdvance(cell.text, int(r.start));
        const QRect box(x, rect.top() + 1, fm.horizontalAdvance(piece), rect.height() - 2);
        painter->fillRect(box, MATCH_BG);
        painter->setPen(MATCH_FG);
        painter->drawText(QPoint(x, baseline), piece);
    }
    painter->restore();
}

bool HitDelegate::helpEvent(QHelpEvent* event, QAbstractItemView* view, const QStyleOptionViewItem& option,
                            const QModelIndex& index)
{
    if (event->type() != QEvent::ToolTip || !index.isValid())
        return TabReplaceDelegate::helpEvent(event, view, option, index);
    const QString content = index.data(Qt::DisplayRole).toString();
    if (content.isEmpty()) {
        QToolTip::hideText();
        return true;
    }
    QToolTip::showText(event->globalPos(), hit_tooltip(content, row_matches(index)), view);
    return true;
}

}  // namespace trawlex::gui
