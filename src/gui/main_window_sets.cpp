#include "gui/main_window.h"

void MainWindow::_on_new_db()
{
}

void MainWindow::_on_save_set()
{
}

void MainWindow::_on_load_set()
{
}

void MainWindow::_on_add_favorite()
{
}

void MainWindow::_on_favorite_selected(int index)
{
    Q_UNUSED(index);
}

void MainWindow::_refresh_favorites_combo()
{
}
