/*
 * Builds the collapsible frame the panels share, and the small-font buttons and line edits they
 * use. make_panel_frame lays out a vertical frame with a header row (a toggle button beside a
 * two-page stack) above a body widget, and returns the widget pointers in a PanelFrame.
 * set_panel_collapsed later switches the body's visibility, the arrow and the stack page together.
 * The returned frame has no parent, so the caller must place it; the inner widgets belong to the
 * frame through its layouts.
 */
#include "gui/panel_frame.h"

#include <algorithm>

#include <QApplication>
#include <QFontMetrics>
#include <QFrame>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QStackedWidget>
#include <QVBoxLayout>

#include "gui/gui_constants.h"

namespace trawlex::gui {

namespace {

// The layout is handed back through the reference so the caller can fill the page; zero margins
// keep both header pages level with the toggle.
QWidget* page_without_margins(QHBoxLayout*& layout)
{
    auto* page = new QWidget;
    layout = new QHBoxLayout(page);
    layout->setContentsMargins(0, 0, 0, 0);
    return page;
}

}  // namespace

QFont small_font()
{
    QFont f = QApplication::font();
    f.setPointSize(SMALL_FONT_SIZE);
    return f;
}

QPushButton* push_button(const char* name, const QString& text, int width, const QFont& font)
{
    auto* b = named(new QPushButton(text), name, font);
    // The width fits the Japanese text; a longer translation widens the
    // button to its text, the theme's 10 px padding each side and slack,
    // rather than running into the padding.
    b->setFixedWidth(std::max(width, QFontMetrics(font).horizontalAdvance(text) + 24));
    return b;
}

QLineEdit* line_edit(const char* name, int width, const QFont& font)
{
    auto* e = named(new QLineEdit, name, font);
    // A width of 0 or less leaves the width to the layout.
    if (width > 0)
        e->setFixedWidth(width);
    return e;
}

PanelFrame make_panel_frame(const QString& title, const QFont& font)
{
    QFont bold = font;
    bold.setBold(true);
    PanelFrame p;
    p.frame = new QFrame;
    p.frame->setFrameShape(QFrame::StyledPanel);
    auto* v = new QVBoxLayout(p.frame);
    v->setSpacing(4);
    auto* header = new QHBoxLayout;
    p.toggle = new QPushButton(QStringLiteral("▼"));
    p.toggle->setFont(font);
    p.toggle->setFixedWidth(TOGGLE_INDENT);
    p.toggle->setFlat(true);
    // The application's button padding would leave no room for the arrow
    // in 22 px.
    p.toggle->setStyleSheet(QStringLiteral("padding: 0px;"));
    header->addWidget(p.toggle);
    p.stack = new QStackedWidget;
    QHBoxLayout* collapsed_layout = nullptr;
    QWidget* collapsed_page = page_without_margins(collapsed_layout);
    auto* title_label = new QLabel(title);
    title_label->setFont(bold);
    collapsed_layout->addWidget(title_label);
    collapsed_layout->addSpacing(12);
    p.status_copy = new QLabel(QString());
    p.status_copy->setFont(font);
    collapsed_layout->addWidget(p.status_copy);
    collapsed_layout->addStretch(1);
    // The expanded page starts empty; expanded_header is where the panel puts its own header
    // widgets.
    QWidget* expanded_page = page_without_margins(p.expanded_header);
    p.stack->addWidget(collapsed_page);
    p.stack->addWidget(expanded_page);
    // Pages are indexed in the order they were added, collapsed 0 and expanded 1;
    // set_panel_collapsed relies on that order.
    p.stack->setCurrentIndex(1);
    header->addWidget(p.stack, 1);
    v->addLayout(header);
    p.body = new QWidget;
    p.body_layout = new QVBoxLayout(p.body);
    // The body is indented by the toggle's width so its rows start under the title rather than
    // under the arrow.
    p.body_layout->setContentsMargins(TOGGLE_INDENT, 0, 0, 0);
    p.body_layout->setSpacing(4);
    v->addWidget(p.body);
    return p;
}

void set_panel_collapsed(const PanelFrame& panel, bool collapsed)
{
    panel.body->setVisible(!collapsed);
    panel.toggle->setText(collapsed ? QStringLiteral("▶") : QStringLiteral("▼"));
    panel.stack->setCurrentIndex(collapsed ? 0 : 1);
}

}  // namespace trawlex::gui
