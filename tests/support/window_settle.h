#pragma once
// Waits, processing events, until the work a window runs off the GUI thread
// (reading a tab's rows, deletes, copies) has ended and its result is shown,
// as a user waits for the busy bar to go.

#include <QTest>

#include "gui/background_work.h"
#include "gui/main_window.h"

namespace trawlex::testing {

inline void settle(trawlex::gui::MainWindow& w)
{
    QTRY_VERIFY_WITH_TIMEOUT(!w.background().busy(), 30000);
}

}  // namespace trawlex::testing
