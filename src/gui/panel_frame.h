#pragma once
// The frame the FileList and grep panels share: a header row (the collapse
// toggle and two header pages: title and status copy when collapsed, the
// panel's own header widgets when expanded) above a body of rows; and the
// small-font widget makers both panels build with.

#include <QFont>
#include <QString>

class QFrame;
class QHBoxLayout;
class QLabel;
class QLineEdit;
class QPushButton;
class QStackedWidget;
class QVBoxLayout;
class QWidget;

namespace trawlex::gui {

struct PanelFrame {
    QFrame* frame = nullptr;
    QPushButton* toggle = nullptr;
    QStackedWidget* stack = nullptr;
    // The status line's copy on the collapsed header page.
    QLabel* status_copy = nullptr;
    QHBoxLayout* expanded_header = nullptr;
    QWidget* body = nullptr;
    QVBoxLayout* body_layout = nullptr;
};

// The application font at the small size the window's controls use.
QFont small_font();

// A panel frame titled `title`, expanded; controls in `font`.
PanelFrame make_panel_frame(const QString& title, const QFont& font);
// Shows body or header only; the toggle's arrow and header page follow.
void set_panel_collapsed(const PanelFrame& panel, bool collapsed);

// Widgets in `font`, named (objectName) so that tests and accessibility
// tools can find them.
template <class W>
W* named(W* widget, const char* name, const QFont& font)
{
    widget->setObjectName(QString::fromLatin1(name));
    widget->setFont(font);
    return widget;
}
QPushButton* push_button(const char* name, const QString& text, int width, const QFont& font);
QLineEdit* line_edit(const char* name, int width, const QFont& font);

}  // namespace trawlex::gui
