#pragma once
#include <QString>

// The application style sheet; the same text on every call.
QString build_stylesheet();
