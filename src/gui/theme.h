#pragma once
#include <QString>

namespace trawlex::gui {

// The application style sheet; the same text on every call.
QString build_stylesheet();

}  // namespace trawlex::gui
