/*
 * Builds the application's Qt style sheet as one text and sets the window font's families. A
 * palette of colour constants feeds rule(), which wraps decl() strings of the form "property:
 * value" into one selector block each. build_stylesheet() appends the blocks in a fixed order, so
 * rules for a state (:focus, :hover, :pressed, :disabled, :checked, :selected) come after the base
 * rules they override. window_font() works alone from the font it is given.
 */
#include "gui/theme.h"

#include <initializer_list>

#include <QStringList>

namespace trawlex::gui {

namespace {

// Palette.
const QString ACCENT = QStringLiteral("#2563EB");
// Button background under the pointer; ACCENT_P below is the pressed one, and both replace only
// ACCENT's background in later rules.
const QString ACCENT_H = QStringLiteral("#1D4ED8");
const QString ACCENT_P = QStringLiteral("#1E40AF");
// Ground of every widget through the first rule, and of the scroll bar tracks, menu bar and status
// bar.
const QString BG = QStringLiteral("#F8F8F8");
// Fill of the input fields, combo box lists, tables, menus and the check and radio indicators, set
// off against BG.
const QString SURFACE = QStringLiteral("#FFFFFF");
// Colour of each 1px border, the table grid, resting scroll bar handles, menu separators and
// separator frames.
const QString BORDER = QStringLiteral("#CBD5E1");
const QString TEXT = QStringLiteral("#1E293B");
const QString TEXT_SUB = QStringLiteral("#64748B");
// Selected rows and items, the highlighted menu bar and menu entry, and the ground of a focused
// check box or radio button; SEL_FG is the text drawn on it.
const QString SEL_BG = QStringLiteral("#DBEAFE");
const QString SEL_FG = QStringLiteral("#1E293B");
const QString DISABLED = QStringLiteral("#E2E8F0");
const QString DISABLED_TEXT = QStringLiteral("#94A3B8");

const QString FOCUS_RING = QStringLiteral("#0F172A");

const QString HEADER_BG = QStringLiteral("#F1F5F9");
const QString PROGRESS_TRACK = QStringLiteral("#475569");
const QString WHITE = QStringLiteral("#FFFFFF");

// Joins a selector and its declarations into one block, each declaration indented four spaces and
// ended with a semicolon: rule("QLabel", {"color: X"}) gives "QLabel {\n    color: X;\n}\n", and
// an empty list gives an empty block.
QString rule(const QString& selector, std::initializer_list<QString> declarations)
{
    QString out = selector + QStringLiteral(" {\n");
    for (const QString& d : declarations)
        out += QStringLiteral("    ") + d + QStringLiteral(";\n");
    out += QStringLiteral("}\n");
    return out;
}

// Forms one "property: value" pair without the semicolon, which rule() adds; the property is read
// as Latin-1, so it must be a plain ASCII name.
QString decl(const char* property, const QString& value)
{
    return QLatin1String(property) + QStringLiteral(": ") + value;
}

QString decl(const char* property, const char* value)
{
    return decl(property, QString::fromLatin1(value));
}

}  // namespace

// Copies base and replaces only its family list, so size, weight and the other attributes stay as
// the caller's font had them.
QFont window_font(const QFont& base)
{
    QFont font = base;
    font.setFamilies(QStringList{QStringLiteral("Noto Sans CJK JP"), QStringLiteral("IPAPGothic"),
                                 QStringLiteral("IPAGothic")});
    return font;
}

// Each s += appends a complete block and nothing is merged, so a selector that appears twice
// (QDialog here) keeps both blocks and the later one decides.
QString build_stylesheet()
{
    // Later rules win where two apply equally, so the order matters.
    QString s;
    // The catch-all first rule gives every widget BG and TEXT; the rules below narrow it by type,
    // sub-control or state and must stay after it to win.
    s += rule(QStringLiteral("QMainWindow, QDialog, QWidget"),
              {decl("background", BG), decl("color", TEXT)});
    // Transparent so a label shows whatever lies under it instead of painting the BG of the first
    // rule.
    s += rule(QStringLiteral("QLabel"), {decl("color", TEXT), decl("background", "transparent")});
    s += rule(QStringLiteral("QLineEdit, QComboBox, QDateEdit"),
              {decl("background", SURFACE), decl("color", TEXT),
               decl("border", QStringLiteral("1px solid ") + BORDER), decl("border-radius", "4px"),
               decl("padding", "2px 6px"), decl("selection-background-color", ACCENT),
               decl("selection-color", WHITE)});
    // After the base rule so the focus border replaces BORDER; only the colour changes, not the
    // 1px width, so the field's contents do not shift.
    s += rule(QStringLiteral("QLineEdit:focus, QComboBox:focus, QDateEdit:focus"),
              {decl("border", QStringLiteral("1px solid ") + ACCENT)});
    // Listed after the focus rule, so a field matching both states keeps the BORDER colour instead
    // of the ACCENT focus border.
    s += rule(QStringLiteral("QLineEdit:disabled, QComboBox:disabled, QDateEdit:disabled"),
              {decl("background", DISABLED), decl("color", DISABLED_TEXT),
               decl("border-color", BORDER)});
    // The drop-down arrows are a picture (a TEXT_SUB triangle 9 x 6 px, drawn
    // at twice that size for high-density screens): Qt draws a sub-control's
    // borders as bars, so the usual transparent-border triangle shows as a
    // grey bar.
    s += rule(QStringLiteral("QComboBox::drop-down"), {decl("border", "none"), decl("width", "20px")});
    s += rule(QStringLiteral("QComboBox::down-arrow"),
              {decl("image", "url(:/theme/arrow_down.png)"), decl("width", "9px"),
               decl("height", "6px"), decl("margin-right", "4px")});
    // The list that opens under a combo box takes the lighter SEL_BG selection rather than the
    // field's own ACCENT selection; outline none hides the focus rectangle around the current
    // item.
    s += rule(QStringLiteral("QComboBox QAbstractItemView"),
              {decl("background", SURFACE), decl("border", QStringLiteral("1px solid ") + BORDER),
               decl("selection-background-color", SEL_BG), decl("selection-color", SEL_FG),
               decl("outline", "none")});
    // The date field's drop-down repeats the combo box rules so the two look alike; a change to
    // one pair belongs in the other too.
    s += rule(QStringLiteral("QDateEdit::drop-down"), {decl("border", "none"), decl("width", "20px")});
    s += rule(QStringLiteral("QDateEdit::down-arrow"),
              {decl("image", "url(:/theme/arrow_down.png)"), decl("width", "9px"),
               decl("height", "6px"), decl("margin-right", "4px")});
    s += rule(QStringLiteral("QPushButton"),
              {decl("background", ACCENT), decl("color", WHITE), decl("border", "none"),
               decl("border-radius", "4px"), decl("padding", "3px 10px")});
    s += rule(QStringLiteral("QPushButton:hover"), {decl("background", ACCENT_H)});
    // After hover, so a press made under the pointer, where both states hold, shows the pressed
    // colour.
    s += rule(QStringLiteral("QPushButton:pressed"), {decl("background", ACCENT_P)});
    // Where the keyboard is: a dark ring on the focused button (the padding
    // gives up the ring's width, so the button keeps its size) and a light
    // ground behind a focused check box or radio button.
    s += rule(QStringLiteral("QPushButton:focus"),
              {decl("border", QStringLiteral("2px solid ") + FOCUS_RING), decl("padding", "1px 8px")});
    s += rule(QStringLiteral("QCheckBox:focus, QRadioButton:focus"),
              {decl("background", SEL_BG), decl("border-radius", "3px")});
    s += rule(QStringLiteral("QPushButton:disabled"),
              {decl("background", DISABLED), decl("color", DISABLED_TEXT)});
    s += rule(QStringLiteral("QCheckBox"),
              {decl("color", TEXT), decl("spacing", "5px"), decl("background", "transparent")});
    s += rule(QStringLiteral("QCheckBox::indicator"),
              {decl("width", "13px"), decl("height", "13px"),
               decl("border", QStringLiteral("1px solid ") + BORDER), decl("border-radius", "3px"),
               decl("background", SURFACE)});
    s += rule(QStringLiteral("QCheckBox::indicator:checked"),
              {decl("background", ACCENT), decl("border-color", ACCENT)});
    // After the checked rule, so a box that is both checked and disabled shows the DISABLED fill.
    s += rule(QStringLiteral("QCheckBox::indicator:disabled"),
              {decl("background", DISABLED), decl("border-color", BORDER)});
    s += rule(QStringLiteral("QRadioButton"),
              {decl("color", TEXT), decl("spacing", "5px"), decl("background", "transparent")});
    // Same 13px size as the check box; a 7px radius, just over half of 13, turns the square into a
    // circle.
    s += rule(QStringLiteral("QRadioButton::indicator"),
              {decl("width", "13px"), decl("height", "13px"),
               decl("border", QStringLiteral("1px solid ") + BORDER), decl("border-radius", "7px"),
               decl("background", SURFACE)});
    s += rule(QStringLiteral("QRadioButton::indicator:checked"),
              {decl("background", ACCENT), decl("border-color", ACCENT)});
    s += rule(QStringLiteral("QTableView"),
              {decl("background", SURFACE), decl("gridline-color", BORDER),
               decl("border", QStringLiteral("1px solid ") + BORDER), decl("border-radius", "4px"),
               decl("outline", "none")});
    // The style sheet applies an item's padding a second time when the item
    // has a background of its own: with one only for the selected row, that
    // row's text moved and short cells elided. Every item has one (clear, so
    // the alternating row colours show), so every row is padded alike.
    s += rule(QStringLiteral("QTableView::item"),
              {decl("padding", "0px 2px"), decl("background", "transparent"), decl("color", TEXT)});
    s += rule(QStringLiteral("QTableView::item:selected"),
              {decl("background", SEL_BG), decl("color", SEL_FG)});
    // Only right and bottom borders, so neighbouring sections share one 1px line rather than
    // drawing two.
    s += rule(QStringLiteral("QHeaderView::section"),
              {decl("background", HEADER_BG), decl("color", TEXT_SUB), decl("border", "none"),
               decl("border-right", QStringLiteral("1px solid ") + BORDER),
               decl("border-bottom", QStringLiteral("1px solid ") + BORDER),
               decl("padding", "2px 4px"), decl("font-weight", "bold")});
    s += rule(QStringLiteral("QProgressBar"),
              {decl("background", PROGRESS_TRACK), decl("border", "none"),
               decl("border-radius", "4px"), decl("height", "8px"), decl("text-align", "center"),
               decl("color", WHITE), decl("font-weight", "bold")});
    s += rule(QStringLiteral("QProgressBar::chunk"),
              {decl("background", ACCENT), decl("border-radius", "4px")});
    // 8px wide with a 4px-radius handle, so the handle's ends are half circles; the vertical and
    // horizontal bars are set alike.
    s += rule(QStringLiteral("QScrollBar:vertical"),
              {decl("background", BG), decl("width", "8px"), decl("margin", "0")});
    s += rule(QStringLiteral("QScrollBar::handle:vertical"),
              {decl("background", BORDER), decl("border-radius", "4px"), decl("min-height", "20px")});
    s += rule(QStringLiteral("QScrollBar::handle:vertical:hover"), {decl("background", TEXT_SUB)});
    // Zero height removes the step arrows at both ends; the horizontal rule below does the same
    // with width.
    s += rule(QStringLiteral("QScrollBar::add-line:vertical, QScrollBar::sub-line:vertical"),
              {decl("height", "0")});
    s += rule(QStringLiteral("QScrollBar:horizontal"),
              {decl("background", BG), decl("height", "8px"), decl("margin", "0")});
    s += rule(QStringLiteral("QScrollBar::handle:horizontal"),
              {decl("background", BORDER), decl("border-radius", "4px"), decl("min-width", "20px")});
    s += rule(QStringLiteral("QScrollBar::handle:horizontal:hover"), {decl("background", TEXT_SUB)});
    s += rule(QStringLiteral("QScrollBar::add-line:horizontal, QScrollBar::sub-line:horizontal"),
              {decl("width", "0")});
    s += rule(QStringLiteral("QMenuBar"),
              {decl("background", BG), decl("color", TEXT),
               decl("border-bottom", QStringLiteral("1px solid ") + BORDER)});
    s += rule(QStringLiteral("QMenuBar::item"),
              {decl("background", "transparent"), decl("padding", "3px 8px")});
    s += rule(QStringLiteral("QMenuBar::item:selected"),
              {decl("background", SEL_BG), decl("border-radius", "3px")});
    s += rule(QStringLiteral("QMenu"),
              {decl("background", SURFACE), decl("border", QStringLiteral("1px solid ") + BORDER),
               decl("border-radius", "4px"), decl("padding", "2px")});
    s += rule(QStringLiteral("QMenu::item"),
              {decl("padding", "4px 20px"), decl("border-radius", "3px"), decl("color", TEXT)});
    s += rule(QStringLiteral("QMenu::item:selected"), {decl("background", SEL_BG)});
    s += rule(QStringLiteral("QMenu::separator"),
              {decl("height", "1px"), decl("background", BORDER), decl("margin", "3px 6px")});
    s += rule(QStringLiteral("QStatusBar"),
              {decl("background", BG), decl("color", TEXT_SUB),
               decl("border-top", QStringLiteral("1px solid ") + BORDER)});
    // Frame shapes 4 and 5 are the horizontal and vertical separator lines.
    s += rule(QStringLiteral("QFrame[frameShape=\"4\"], QFrame[frameShape=\"5\"]"),
              {decl("color", BORDER)});
    s += rule(QStringLiteral("QDialog"), {decl("background", BG)});
    return s;
}

}  // namespace trawlex::gui
