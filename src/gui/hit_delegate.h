#pragma once
// The content column of a grep result table: every match of the hit's word
// painted with a highlight, the text around the first match shown when the
// line is wider than the cell, and the whole line (bounded) as a tooltip.
// Matches are found only for the cells being painted, by the rule of
// engine/search/hit_matches.h.

#include <vector>

#include <QString>


#include "engine/search/matching.h"
#include "gui/dialogs.h"

class QFontMetrics;

namespace trawlex::gui {

// What a content cell draws: the text, tabs shown as TAB_REPLACE and cut with
// "…" where it does not fit, and where the matches lie in it.
struct ShownCell {
    QString text;
    std::vector<MatchRange> ranges;
};

// The cell of `width` pixels for content whose matches are `ranges`. A line
// that fits is shown whole; otherwise it starts at the line's start when the
// first match fits there, else a little before that match, behind "…".
ShownCell shown_cell(const QString& content, const std::vector<MatchRange>& ranges,
                     const QFontMetrics& fm, int width);

// The tooltip of a content cell: rich text of at most about `limit`
// characters of content around the first match, the matches marked.
QString hit_tooltip(const QString& content, const std::vector<MatchRange>& ranges, qsizetype limit = 2000);

// The content delegate of a result table whose columns are GR_COL_HEADERS.
// Its display text stays that of the tab-replacing delegate it paints for.
class HitDelegate : public TabReplaceDelegate {
    Q_OBJECT
public:
    using TabReplaceDelegate::TabReplaceDelegate;

    // The matches of a row's content under its word, charset and line/offset.
    static std::vector<MatchRange> row_matches(const QModelIndex& content_index);

    void paint(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const override;
    bool helpEvent(QHelpEvent* event, QAbstractItemView* view, const QStyleOptionViewItem& option,
                   const QModelIndex& index) override;
};

}  // namespace trawlex::gui
