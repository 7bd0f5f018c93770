#pragma once
// The result tabs: the FileList table first, then one tab per grep
// generation, each child placed after its parent's subtree. Every grep tab
// is a GrepTab object that keeps what belongs to it (its generation, its
// parent, its word, its filter and its table); the tab menu, the exports and
// deletes of a tab and the rebuild from the database live here too.

#include <memory>
#include <optional>
#include <vector>

#include <QFont>
#include <QObject>
#include <QString>

#include "engine/store/grep_store.h"
#include "engine/store/grep_tree.h"

class QPoint;
class QTabWidget;
class QTableView;
class QWidget;

namespace trawlex {
class Database;
}

namespace trawlex::gui {

class BackgroundWork;
class RowsModel;

// A column filter of a table: the column and the value its cells must hold.
struct TableFilter {
    std::optional<int> col;
    std::optional<QString> value;

    bool active() const { return col.has_value(); }
    bool operator==(const TableFilter&) const = default;
};

// One grep result tab.
class GrepTab {
public:
    GrepTab(const GrepKey& key, std::optional<long long> parent, const QString& word,
            QTableView* table);

    const GrepKey& key() const { return _key; }
    // The parent generation's grep_id within the same root; null for a root search.
    std::optional<long long> parent() const { return _parent; }
    std::optional<GrepKey> parent_key() const;
    const QString& word() const { return _word; }
    // "#1.2: word", the word cut to its first characters when `truncate`.
    QString label(bool truncate) const;
    QTableView* table() const { return _table; }
    RowsModel* model() const;
    const TableFilter& filter() const { return _filter; }
    void set_filter(const TableFilter& filter) { _filter = filter; }
    // What the tab showed of its generation when it was last filled: a
    // delete checks it, so that a generation another program replaced under
    // the same key is not deleted in its place.
    const std::optional<GenerationMark>& mark() const { return _mark; }
    void set_mark(GenerationMark mark) { _mark = std::move(mark); }

private:
    std::optional<GenerationMark> _mark;
    GrepKey _key;
    std::optional<long long> _parent;
    QString _word;
    QTableView* _table;
    TableFilter _filter;
};

class ResultTabs : public QObject {
    Q_OBJECT
public:
    // Menus, questions and file dialogs open over `window`; tables and menus
    // use `font`. Reads and deletes go through db; those that can take long
    // on a big set (the rows of a tab or filter, the rebuild, deletes) run
    // on `work` and change the tabs when they are done.
    ResultTabs(QWidget* window, const QFont& font, std::shared_ptr<Database> db, BackgroundWork& work);
    ~ResultTabs() override;

    // The tab widget, for the window's layout.
    QTabWidget* widget() const { return _tabs; }
    // The set that later reads and deletes go to.
    void set_db(std::shared_ptr<Database> db);
    // Makes table the first tab, "FileList".
    void set_filelist_table(QTableView* table);

    // ---- what the tabs hold ----
    // The grep generations shown, in tab order.
    std::vector<GrepKey> keys() const;
    bool contains(const GrepKey& key) const;
    // The generation of the current tab; null for the FileList tab.
    std::optional<GrepKey> current_key() const;
    std::optional<GrepKey> _grep_key_for_table(const QWidget* widget) const;
    const GrepTab* tab(const GrepKey& key) const;
    QTableView* table_of(const GrepKey& key) const;
    QString word_of(const GrepKey& key) const;
    std::optional<long long> parent_of(const GrepKey& key) const;
    // Each shown generation's parent, as the tree rules take it.
    GrepParentMap parents() const;
    TableFilter filter_of(const GrepKey& key) const;
    // "#1.2: word" for a shown generation, "#1.2" for any other.
    QString label_of(const GrepKey& key, bool truncate) const;
    // The ID of the hit at the current row of the current grep tab.
    std::optional<qint64> current_hit_id() const;
    // The database the tabs read from.
    QString db_path() const;

    // ---- changes ----
    QTableView* _get_or_create_grep_tab(long long root_id, long long grep_id,
                                        const QString& grep_word = QString(),
                                        std::optional<long long> parent_grep_id = std::nullopt);
    // Shows the generation's rows, those whose column holds the value when
    // both are given, once read; on a read error the table keeps what it showed.
    void _populate_grep_tab(long long root_id, long long grep_id,
                            std::optional<int> filter_col = std::nullopt,
                            std::optional<QString> filter_val = std::nullopt);
    // Keeps the tab's filter and shows its rows through it (an inactive
    // filter shows them all).
    void set_filter(const GrepKey& key, const TableFilter& filter);
    // The tab of a grep that has just ended: made (replacing a stale tab of
    // the same key and what was made from it), filled and made current.
    void show_generation(const GrepGeneration& gen);
    // Removes a grep tab (no database change).
    void _remove_grep_tab(const GrepKey& key);
    void _clear_all_grep_tabs();
    // Every generation stored, each in its tab, the newest current, once read.
    void _rebuild_grep_tabs_from_db();
    // key and the keys of its shown descendants (those sorted).
    std::vector<GrepKey> _collect_subtree_keys(const GrepKey& key) const;
    // Asks, then deletes the generation and its descendants, and then their tabs.
    void _delete_grep_subtree(const GrepKey& key);
    void _on_tab_csv_export(const GrepKey& key);
    void _on_tab_bar_context_menu(const QPoint& pos);
    // Moves the current grep tab's selection step rows on (F3, Shift+F3),
    // across files, and scrolls it into view; at either end it stays.
    void _move_to_hit(int step);

Q_SIGNALS:
    // A grep tab was added or removed.
    void tabs_changed();
    // Another tab became current.
    void current_changed();
    // Generations were deleted from the database.
    void generations_deleted();
    // A grep result table was made; its row events are for the owner to route.
    void table_created(QTableView* table);
    void status_message(const QString& text);
    // The current hit changed: another row, another tab, other rows.
    void current_hit_changed();
    // F3 or Shift+F3 made another row of table current.
    void hit_moved(QTableView* table);

private:
    QTableView* _create_grep_result_table();
    bool _is_descendant(const GrepKey& key, const GrepKey& ancestor_key) const;
    int _insert_index_for_parent(const std::optional<GrepKey>& parent_key) const;
    GrepTab* _find(const GrepKey& key) const;

    QWidget* _window;
    QFont _font;
    std::shared_ptr<Database> _db;
    BackgroundWork& _work;
    QTabWidget* _tabs;
    // Grep tabs in the order of their creation.
    std::vector<std::unique_ptr<GrepTab>> _grep_tabs;
};

}  // namespace trawlex::gui
