#include "gui/main_window.h"

// The settings dialog behind the "⚙" button.

void MainWindow::_on_open_settings()
{
}
