#pragma once

namespace trawlex::gui {

// The application logo, a 100 x 30 PNG, as Base64 text (src/gui/logo.cpp).
extern const char* const APP_LOGO_PNG_BASE64;

}  // namespace trawlex::gui
