// The tree of result tabs.
#include "gui/result_tabs.h"

#include <algorithm>

#include <QAction>
#include <QDir>
#include <QFileInfo>
#include <QHeaderView>
#include <QItemSelectionModel>
#include <QKeySequence>
#include <QMenu>
#include <QMessageBox>
#include <QPointer>
#include <QTabBar>
#include <QTabWidget>

#include "engine/store/database.h"
#include "engine/store/db.h"
#include "engine/store/grep_store.h"
#include "engine/text/csv.h"
#include "engine/text/text_rules.h"
#include "gui/background_work.h"
#include "gui/csv_export.h"
#include "gui/dialogs.h"
#include "gui/hit_delegate.h"
#include "gui/routed_table.h"
#include "gui/prompt.h"
#include "gui/shortcuts.h"
#include "gui/table_models.h"

namespace trawlex::gui {

// ---- one tab -------------------------------------------------------------------

GrepTab::GrepTab(const GrepKey& key, std::optional<long long> parent, const QString& word,
                 QTableView* table)
    : _key(key), _parent(parent), _word(word), _table(table)
{
}

std::optional<GrepKey> GrepTab::parent_key() const
{
    if (!_parent)
        return std::nullopt;
    // The parent always lies in the same root, so its key pairs this tab's root id with the stored
    // parent grep_id; for example, key {3, 5} with parent 2 gives {3, 2}.
    return GrepKey{_key.first, *_parent};
}

QString GrepTab::label(bool truncate) const
{
    return grep_tab_label(_key.first, _key.second, _word, truncate);
}

RowsModel* GrepTab::model() const
{
    // qobject_cast yields null when the table's model is not a RowsModel, so callers such as
    // _populate_grep_tab and _move_to_hit check the result before using it.
    return qobject_cast<RowsModel*>(_table->model());
}

// ---- the tab widget --------------------------------------------------------------

ResultTabs::ResultTabs(QWidget* window, const QFont& font, std::shared_ptr<Database> db, BackgroundWork& work)
    : QObject(window), _window(window), _font(font), _db(std::move(db)), _work(work), _tabs(new QTabWidget)
{
    _tabs->setObjectName(QStringLiteral("result_tabs"));
    _tabs->setFont(font);
    // The custom policy makes a right click on the tab bar emit customContextMenuRequested with a
    // position in tab-bar coordinates, which _on_tab_bar_context_menu maps to a tab.
    _tabs->tabBar()->setContextMenuPolicy(Qt::CustomContextMenu);
    connect(_tabs->tabBar(), &QWidget::customContextMenuRequested, this,
            [this](const QPoint& pos) { _on_tab_bar_context_menu(pos); });
    // Both signals fire on a tab switch, because current_hit_id reads the current row of whichever
    // tab is current.
    connect(_tabs, &QTabWidget::currentChanged, this, [this](int) {
        Q_EMIT current_changed();
        Q_EMIT current_hit_changed();
    });
    // Next and previous hit, wherever the focus is in the window.
    auto* next = new QAction(this);
    next->setShortcut(QKeySequence(Qt::Key_F3));
    // A window-context shortcut only fires while its action belongs to a widget of that window,
    // which is why both actions are added to `window` below; `this` stays their QObject parent and
    // owns them.
    next->setShortcutContext(Qt::WindowShortcut);
    connect(next, &QAction::triggered, this, [this] { _move_to_hit(1); });
    auto* previous = new QAction(this);
    previous->setShortcut(QKeySequence(Qt::SHIFT | Qt::Key_F3));
    previous->setShortcutContext(Qt::WindowShortcut);
    connect(previous, &QAction::triggered, this, [this] { _move_to_hit(-1); });
    window->addAction(next);
    window->addAction(previous);
    add_tab_keys(window, _tabs);
}

ResultTabs::~ResultTabs() = default;

void ResultTabs::set_db(std::shared_ptr<Database> db)
{
    // Only the pointer changes; rows already shown stay, and work started against the old set
    // compares its captured pointer with _db and drops its result.
    _db = std::move(db);
}

void ResultTabs::set_filelist_table(QTableView* table)
{
    // Index 0 is relied on elsewhere: the tab menu ignores the tab at index 0.
    _tabs->insertTab(0, table, QStringLiteral("FileList"));
}

// ---- queries ---------------------------------------------------------------------

GrepTab* ResultTabs::_find(const GrepKey& key) const
{
    // A linear search over the creation-order list; keys are unique because
    // _get_or_create_grep_tab returns the existing tab for a known key.
    for (const auto& t : _grep_tabs)
        if (t->key() == key)
            return t.get();
    return nullptr;
}

const GrepTab* ResultTabs::tab(const GrepKey& key) const
{
    return _find(key);
}

bool ResultTabs::contains(const GrepKey& key) const
{
    return _find(key) != nullptr;
}

QTableView* ResultTabs::table_of(const GrepKey& key) const
{
    const GrepTab* t = _find(key);
    return t ? t->table() : nullptr;
}

QString ResultTabs::word_of(const GrepKey& key) const
{
    const GrepTab* t = _find(key);
    return t ? t->word() : QString();
}

std::optional<long long> ResultTabs::parent_of(const GrepKey& key) const
{
    const GrepTab* t = _find(key);
    return t ? t->parent() : std::nullopt;
}

TableFilter ResultTabs::filter_of(const GrepKey& key) const
{
    const GrepTab* t = _find(key);
    return t ? t->filter() : TableFilter{};
}

QString ResultTabs::label_of(const GrepKey& key, bool truncate) const
{
    return grep_tab_label(key.first, key.second, word_of(key), truncate);
}

GrepParentMap ResultTabs::parents() const
{
    GrepParentMap map;
    // Maps each grep tab's key to its parent grep_id within the same root, null for a root search.
    for (const auto& t : _grep_tabs)
        map[t->key()] = t->parent();
    return map;
}

std::optional<GrepKey> ResultTabs::_grep_key_for_table(const QWidget* widget) const
{
    if (!widget)
        return std::nullopt;
    // Matching is by widget pointer, so the FileList table and any other page give null.
    for (const auto& t : _grep_tabs)
        if (t->table() == widget)
            return t->key();
    return std::nullopt;
}

std::optional<GrepKey> ResultTabs::current_key() const
{
    return _grep_key_for_table(_tabs->currentWidget());
}

std::optional<qint64> ResultTabs::current_hit_id() const
{
    const auto key = current_key();
    const GrepTab* t = key ? _find(*key) : nullptr;
    if (!t || !t->model())
        return std::nullopt;
    // currentIndex() is invalid (row -1) when no row is current; the row indexes the model's key
    // list, whose entries are the hit IDs.
    const int row = t->table()->currentIndex().row();
    const std::vector<int64_t>& ids = t->model()->keys();
    if (row < 0 || row >= int(ids.size()))
        return std::nullopt;
    return ids[size_t(row)];
}

QString ResultTabs::db_path() const
{
    return _db ? _db->path() : QString();
}

std::vector<GrepKey> ResultTabs::keys() const
{
    std::vector<GrepKey> keys;
    // Walks the tab widget rather than _grep_tabs, so the result follows display order and skips
    // the FileList page.
    for (int i = 0; i < _tabs->count(); ++i)
        if (const auto key = _grep_key_for_table(_tabs->widget(i)))
            keys.push_back(*key);
    return keys;
}

bool ResultTabs::_is_descendant(const GrepKey& key, const GrepKey& ancestor_key) const
{
    return grep_is_descendant(parents(), key, ancestor_key);
}

int ResultTabs::_insert_index_for_parent(const std::optional<GrepKey>& parent_key) const
{
    // One entry per page in display order, null for pages that are not grep tabs.
    std::vector<std::optional<GrepKey>> pages;
    pages.reserve(size_t(_tabs->count()));
    for (int i = 0; i < _tabs->count(); ++i)
        pages.push_back(_grep_key_for_table(_tabs->widget(i)));
    // When called from _get_or_create_grep_tab, the new tab is already in parents() but not yet
    // among the pages, so the rules see its parent without finding it on a page.
    return grep_insert_index(pages, parents(), parent_key);
}

std::vector<GrepKey> ResultTabs::_collect_subtree_keys(const GrepKey& key) const
{
    // The subtree's own key goes first and sorting starts at begin()+1, so keys[0] stays the
    // chosen tab while its descendants follow in ascending key order; with key {1,2} and
    // descendants {1,7} and {1,4}, the result is {1,2}, {1,4}, {1,7}.
    std::vector<GrepKey> keys{key};
    const GrepParentMap map = parents();
    for (const auto& t : _grep_tabs)
        if (t->key() != key && grep_is_descendant(map, t->key(), key))
            keys.push_back(t->key());
    std::sort(keys.begin() + 1, keys.end());
    return keys;
}

// ---- tabs made and removed -------------------------------------------------------

QTableView* ResultTabs::_create_grep_result_table()
{
    // A RoutedTableView lets the owner install key and mouse handlers once it gets the table
    // through table_created.
    auto* table = new RoutedTableView;
    table->setFont(_font);
    // The model is parented to the table, so deleting the table deletes its model too.
    auto* model = new RowsModel(RowTable::GrepResult, table);
    setup_rows_view(table, model);
    size_columns(table, column_sizes(RowTable::GrepResult));
    table->horizontalHeader()->setSectionResizeMode(7, QHeaderView::Stretch);
    table->setItemDelegateForColumn(2, new ElideLeftDelegate(table));
    table->setItemDelegateForColumn(7, new HitDelegate(table));
    // The current hit depends on the current row and on the model's rows, so a row change and a
    // model reset both signal it.
    connect(table->selectionModel(), &QItemSelectionModel::currentRowChanged, this,
            [this] { Q_EMIT current_hit_changed(); });
    connect(model, &QAbstractItemModel::modelReset, this, [this] { Q_EMIT current_hit_changed(); });
    // The owner receives the table before it is placed in any tab.
    Q_EMIT table_created(table);
    connect(model, &RowsModel::read_failed, this, [this](const QString& e) {
        Q_EMIT status_message(tr("Grep結果の読み込みに失敗しました: %1").arg(e));
    });
    return table;
}

QTableView* ResultTabs::_get_or_create_grep_tab(long long root_id, long long grep_id,
                                                const QString& grep_word,
                                                std::optional<long long> parent_grep_id)
{
    const GrepKey key{root_id, grep_id};
    // An existing tab is returned as it is: the word and parent passed in are not applied to it.
    if (GrepTab* existing = _find(key)) {
        existing->table()->setAlternatingRowColors(true);
        return existing->table();
    }
    QTableView* table = _create_grep_result_table();
    std::optional<GrepKey> parent_key;
    if (parent_grep_id)
        parent_key = GrepKey{root_id, *parent_grep_id};
    // The place is found before the tab joins the tree, as a child of its parent.
    _grep_tabs.push_back(std::make_unique<GrepTab>(key, parent_grep_id, grep_word, table));
    const int index = _insert_index_for_parent(parent_key);
    // The tab bar shows the truncated label; the untruncated one is used in messages.
    _tabs->insertTab(index, table, grep_tab_label(root_id, grep_id, grep_word, true));
    Q_EMIT tabs_changed();
    table->setAlternatingRowColors(true);
    return table;
}

namespace {

// What a tab shows of its generation, read on the work thread.
struct GenerationRows {
    std::vector<int64_t> keys;
    std::optional<GenerationMark> mark;
};

}  // namespace

void ResultTabs::_populate_grep_tab(long long root_id, long long grep_id,
                                    std::optional<int> filter_col, std::optional<QString> filter_val)
{
    const GrepKey key{root_id, grep_id};
    GrepTab* t = _find(key);
    if (!t || !t->model())
        return;  // not a result table of ours
    const std::shared_ptr<Database> db = _db;
    // The filter applies only when both column and value are present; otherwise every row of the
    // generation is read.
    const bool filtering = filter_col && filter_val;
    const std::optional<int> col = filtering ? filter_col : std::nullopt;
    const QString value = filtering ? *filter_val : QString();
    // The QPointer becomes null if the table is deleted (it is removed with deleteLater), so the
    // completion check below fails for a tab that went away.
    const QPointer<QTableView> table = t->table();
    _work.run(
        tr("Grep結果を読み込み中..."),
        [path = db->path(), key, col, value, word = t->word()] {
            const auto conn = open_conn(path);
            GenerationRows rows;
            rows.keys = read_grep_keys(*conn, key, col, value);
            rows.mark = generation_mark(*conn, key, word);
            return rows;
        },
        [this, key, table, db](GenerationRows rows) {
            // The tab is looked up again by key, because the pointer t may have been destroyed
            // while the read ran.
            GrepTab* shown = _find(key);
            // The tab or the set went meanwhile: what was read is for nothing.
            if (!shown || shown->table() != table || db != _db)
                return;
            shown->set_mark(std::move(*rows.mark));
            shown->model()->set_rows(db, std::move(rows.keys));
        },
        [this, label = t->label(false)](const QString& e) {
            // The table keeps what it showed.
            Q_EMIT status_message(tr("Grep結果 %1 の読み込みに失敗しました: %2").arg(label, e));
        });
}

void ResultTabs::set_filter(const GrepKey& key, const TableFilter& filter)
{
    GrepTab* t = _find(key);
    if (!t)
        return;
    // The filter is stored before the read starts, so it is kept even when that read fails.
    t->set_filter(filter);
    _populate_grep_tab(key.first, key.second, filter.col, filter.value);
}

void ResultTabs::show_generation(const GrepGeneration& gen)
{
    const GrepKey& key = gen.key;
    // A key can meet an existing tab only when that tab's generation
    // stored no rows (numbers come from the stored rows). That tab, and
    // anything made from it, is stale: the new generation gets a tab of
    // its own, with its own label, word, parent and place.
    if (contains(key)) {
        // The subtree is collected in full before any tab is removed, since removal changes what
        // parents() returns.
        for (const GrepKey& stale : _collect_subtree_keys(key))
            _remove_grep_tab(stale);
        Q_EMIT tabs_changed();
    }
    QTableView* table = _get_or_create_grep_tab(key.first, key.second, gen.word, gen.parent);
    // The new tab starts with an inactive filter, so it is filled with all rows.
    _populate_grep_tab(key.first, key.second);
    _tabs->setCurrentWidget(table);
}

void ResultTabs::_remove_grep_tab(const GrepKey& key)
{
    for (auto it = _grep_tabs.begin(); it != _grep_tabs.end(); ++it) {
        if ((*it)->key() != key)
            continue;
        QTableView* table = (*it)->table();
        // removeTab only takes the page out of the widget; the table itself is deleted by the
        // deleteLater below.
        const int index = _tabs->indexOf(table);
        if (index >= 0)
            _tabs->removeTab(index);
        table->deleteLater();
        // The table pointer is taken out before erase destroys the GrepTab; the loop stops because
        // erase invalidates the iterator and keys are unique. Callers emit tabs_changed.
        _grep_tabs.erase(it);
        break;
    }
}

void ResultTabs::_clear_all_grep_tabs()
{
    // Only grep tabs are removed; the FileList page is not in _grep_tabs and stays.
    for (const auto& t : _grep_tabs) {
        const int index = _tabs->indexOf(t->table());
        if (index >= 0)
            _tabs->removeTab(index);
        t->table()->deleteLater();
    }
    _grep_tabs.clear();
    Q_EMIT tabs_changed();
}

namespace {

// Every stored generation with its rows and mark, read on the work thread.
struct StoredTabs {
    std::map<GrepKey, StoredGeneration> generations;
    std::map<GrepKey, GenerationMark> marks;
};

StoredTabs read_stored_tabs(const QString& path)
{
    StoredTabs out;
    // A failure to open or read the generations empties everything, while a failed mark skips just
    // that generation.
    try {
        const auto conn = open_conn(path);
        // One pass over the hits gives both the lineage data and every
        // generation's row keys.
        out.generations = read_all_generations(*conn);
        for (const auto& [key, g] : out.generations) {
            try {
                out.marks.emplace(key, generation_mark(*conn, key, g.word));
            } catch (const std::exception&) {
                // Without a mark a delete goes by the key alone, as before.
            }
        }
    } catch (const std::exception&) {
        // Generations read before the failure are discarded too, so the rebuild shows no grep
        // tabs.
        out = {};  // no tabs
    }
    return out;
}

}  // namespace

void ResultTabs::_rebuild_grep_tabs_from_db()
{
    const std::shared_ptr<Database> db = _db;
    _work.run(
        tr("Grep結果を読み込み中..."), [path = db->path()] { return read_stored_tabs(path); },
        [this, db](StoredTabs stored) {
            if (db != _db)
                return;  // another set was opened meanwhile; its own rebuild follows
            // Every tab is cleared first, so each stored generation gets a fresh tab through
            // _get_or_create_grep_tab rather than reusing an old one.
            _clear_all_grep_tabs();
            std::vector<GrepGeneration> generations;
            generations.reserve(stored.generations.size());
            for (const auto& [key, g] : stored.generations)
                generations.push_back({key, g.parent, g.word});
            for (const GrepGeneration& g : grep_rebuild_order(generations)) {
                _get_or_create_grep_tab(g.key.first, g.key.second, g.word, g.parent);
                // The lookup cannot fail: the tab was created on the line above.
                GrepTab* tab = _find(g.key);
                tab->model()->set_rows(db, std::move(stored.generations[g.key].ids));
                // A generation whose mark could not be read gets no mark, so its delete later
                // sends no mark for it.
                if (const auto mark = stored.marks.find(g.key); mark != stored.marks.end())
                    tab->set_mark(mark->second);
            }
            if (!_grep_tabs.empty()) {
                // The largest key (root id first, then grep id) is taken as the newest generation
                // and made current.
                const auto last = std::max_element(
                    _grep_tabs.begin(), _grep_tabs.end(),
                    [](const auto& a, const auto& b) { return a->key() < b->key(); });
                _tabs->setCurrentWidget((*last)->table());
            }
            Q_EMIT tabs_changed();
        },
        {});
}

// ---- next and previous hit -------------------------------------------------------

void ResultTabs::_move_to_hit(int step)
{
    const auto key = current_key();
    GrepTab* t = key ? _find(*key) : nullptr;
    RowsModel* model = t ? t->model() : nullptr;
    if (!model || model->rowCount() == 0)
        return;
    QTableView* table = t->table();
    // For example, with 10 rows and row 9 selected, F3 gives to = 10, which is out of range and
    // reports the last hit; with row 4 current but unselected, F3 goes to row 4 itself.
    const int row = table->currentIndex().row();
    // Without a current row, F3 starts at the first hit and Shift+F3 at the
    // last; a current row not yet selected (focus alone makes one) is the
    // first hit to go to.
    int to = row + step;
    if (row < 0)
        to = step > 0 ? 0 : model->rowCount() - 1;
    else if (!table->selectionModel()->isRowSelected(row, QModelIndex()))
        to = row;
    if (to < 0 || to >= model->rowCount()) {
        Q_EMIT status_message(step > 0 ? tr("最後のヒットです") : tr("最初のヒットです"));
        return;
    }
    // The current column is kept; without a current index the column is -1 and clamps to 0.
    const QModelIndex index = model->index(to, std::max(0, table->currentIndex().column()));
    // ClearAndSelect with Rows leaves exactly the whole target row selected, so the next press
    // takes the selected-row path.
    table->selectionModel()->setCurrentIndex(
        index, QItemSelectionModel::ClearAndSelect | QItemSelectionModel::Rows);
    table->scrollTo(index);
    Q_EMIT hit_moved(table);
}

// ---- tab menu, exports and deletes ------------------------------------------

void ResultTabs::_on_tab_bar_context_menu(const QPoint& pos)
{
    QTabBar* bar = _tabs->tabBar();
    const int index = bar->tabAt(pos);
    // -1 means no tab under the cursor; 0 is the FileList tab, which has no menu.
    if (index <= 0)
        return;
    const auto key = _grep_key_for_table(_tabs->widget(index));
    if (!key)
        return;
    QMenu menu(_window);
    menu.setFont(_font);
    QAction* csv = menu.addAction(tr("CSV出力"));
    menu.addSeparator();
    QAction* del = menu.addAction(tr("このGrep結果を削除"));
    // Going through prompter() lets tests choose the action; a dismissed menu returns null, which
    // matches neither action.
    QAction* chosen = prompter()->exec_menu(&menu, bar->mapToGlobal(pos));
    if (chosen == csv)
        _on_tab_csv_export(*key);
    else if (chosen == del)
        _delete_grep_subtree(*key);
}

void ResultTabs::_on_tab_csv_export(const GrepKey& key)
{
    const std::shared_ptr<Database> db = _db;
    // The export dialog starts in the folder that holds the database file.
    const QString folder = QFileInfo(QFileInfo(db->path()).absoluteFilePath()).absolutePath();
    const QString status = export_csv(
        _window, folder, tr("Grep結果 CSV保存"),
        QStringLiteral("grepresult_%1-%2.csv").arg(key.first).arg(key.second), tr("Grep結果"),
        [&db, &key](const QString& path) { write_generation_csv(db->conn(), key, path); });
    // An empty status emits no message.
    if (!status.isEmpty())
        Q_EMIT status_message(status);
}

void ResultTabs::_delete_grep_subtree(const GrepKey& key)
{
    const std::vector<GrepKey> keys = _collect_subtree_keys(key);
    QStringList labels;
    for (const GrepKey& k : keys)
        labels << label_of(k, false);
    // labels.first() is the chosen tab because _collect_subtree_keys puts its own key first.
    QString question = tr("Grep結果 %1 を削除します。").arg(labels.first()) + QLatin1Char('\n');
    if (keys.size() == 1)
        question += tr("よろしいですか？");
    else
        question += tr("このGrep結果に紐づくGrep（%1）も同時に削除されますがよろしいですか？")
                        .arg(labels.mid(1).join(QStringLiteral(", ")));
    if (prompter()->question(_window, tr("確認"), question, QMessageBox::Yes | QMessageBox::No,
                             QMessageBox::No) != QMessageBox::Yes)
        return;
    // Marks are copied for tabs that have one; keys without a mark are sent without one.
    std::map<GrepKey, GenerationMark> marks;
    for (const GrepKey& k : keys)
        if (const GrepTab* t = _find(k); t && t->mark())
            marks.emplace(k, *t->mark());
    _work.run(
        tr("Grep結果を削除中..."),
        [path = _db->path(), keys, marks] {
            const auto conn = open_conn(path);
            try {
                // Only GenerationChanged turns into a false result; any other exception goes to
                // the error handler, which just reports it.
                delete_generations(*conn, keys, marks);
            } catch (const GenerationChanged&) {
                return false;
            }
            // The last results gone, the set gives their space back (their
            // pages are otherwise reused by the next greps). Done already
            // when this fails: the failure is not the delete's.
            try {
                // Space is reclaimed only when no grep results remain in the set.
                if (!has_grep_results(*conn))
                    reclaim_free_space(*conn);
            } catch (const std::exception&) {
            }
            return true;
        },
        [this, keys, labels](bool deleted) {
            if (!deleted) {
                // Another program replaced what the tab shows: nothing is
                // deleted, and the tabs are made again from what the set
                // holds now.
                prompter()->warning(_window, tr("警告"),
                                    tr("Grep結果 %1 は他のプログラムによって変更されているため、削除しませんでした。"
                                       "表示を最新の内容に更新します。")
                                        .arg(labels.first()));
                // Rather than removing tabs, every tab is rebuilt from the database, so tabs that
                // show replaced generations show the new contents.
                _rebuild_grep_tabs_from_db();
                return;
            }
            // The tabs are removed only after the delete succeeded, then both signals and the
            // status report every deleted label.
            for (const GrepKey& k : keys)
                _remove_grep_tab(k);
            Q_EMIT tabs_changed();
            Q_EMIT generations_deleted();
            Q_EMIT status_message(tr("Grep結果削除完了: ") + labels.join(QStringLiteral(", ")));
        },
        [this](const QString& e) { Q_EMIT status_message(tr("Grep結果削除に失敗しました: %1").arg(e)); });
}

}  // namespace trawlex::gui
