#pragma once
// A table view whose key presses and mouse releases go to the row handlers,
// which decide whether (and when) the table's own handling runs.

#include <functional>

#include <QKeyEvent>
#include <QMouseEvent>
#include <QTableView>

namespace trawlex::gui {

// Any RoutedTable, whatever its view class, is reached through this base.
class TableEventSink {
public:
    virtual ~TableEventSink() = default;
    std::function<void(QKeyEvent*)> key_press_handler;
    std::function<void(QMouseEvent*)> mouse_release_handler;
    virtual void default_key_press(QKeyEvent* event) = 0;
    virtual void default_mouse_release(QMouseEvent* event) = 0;
};

template <class View>
class RoutedTable : public View, public TableEventSink {
public:
    using View::View;

    void default_key_press(QKeyEvent* event) override { View::keyPressEvent(event); }
    void default_mouse_release(QMouseEvent* event) override { View::mouseReleaseEvent(event); }

protected:
    void keyPressEvent(QKeyEvent* event) override
    {
        if (key_press_handler)
            key_press_handler(event);
        else
            View::keyPressEvent(event);
    }
    void mouseReleaseEvent(QMouseEvent* event) override
    {
        if (mouse_release_handler)
            mouse_release_handler(event);
        else
            View::mouseReleaseEvent(event);
    }
};

// The FileList table and every grep result table: a view over a RowsModel.
using RoutedTableView = RoutedTable<QTableView>;

}  // namespace trawlex::gui
