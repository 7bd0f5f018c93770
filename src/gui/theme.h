#pragma once
#include <QFont>
#include <QString>

namespace trawlex::gui {

// The application style sheet; the same text on every call.
QString build_stylesheet();

// The window's font: `base` in one family that has both Latin and Japanese
// letters, so that "#2.1: キーワード" is not drawn in two fonts (the families
// that setup.sh installs, in order of preference; the toolkit's fallback
// stays for any letter they lack).
QFont window_font(const QFont& base);

}  // namespace trawlex::gui
