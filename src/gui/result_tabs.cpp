// The grep panel and the tree of result tabs.
#include "gui/main_window.h"

#include <algorithm>

#include <QCheckBox>
#include <QComboBox>
#include <QDir>
#include <QHeaderView>
#include <QLabel>
#include <QMenu>
#include <QMessageBox>
#include <QStatusBar>
#include <QTabBar>
#include <QTabWidget>

#include "engine/jobs/grep_worker.h"
#include "engine/jobs/job_params.h"
#include "engine/store/database.h"
#include "engine/store/grep_store.h"
#include "engine/text/csv.h"
#include "engine/search/matching.h"
#include "engine/text/text_rules.h"
#include "gui/dialogs.h"
#include "gui/prompt.h"
#include "gui/table_models.h"

namespace trawlex::gui {

namespace {

QString what(const std::exception& e)
{
    return QString::fromUtf8(e.what());
}

}  // namespace

// ---- starting a grep ---------------------------------------------------------

void MainWindow::_on_grep()
{
    auto derived = grep_params(_collect_prefs());
    if (const auto* problem = std::get_if<GrepInputProblem>(&derived)) {
        if (*problem == GrepInputProblem::NoText)
            prompter()->warning(this, tr("警告"), tr("検索文字列を入力してください"));
        else if (*problem == GrepInputProblem::BadPattern)
            // Refused before anything runs: no generation, the target unchanged.
            prompter()->warning(this, tr("警告"),
                                tr("正規表現を解釈できません: %1")
                                    .arg(pattern_error(cb_search->currentText().trimmed()).value_or(QString())));
        else
            prompter()->warning(this, tr("警告"),
                                tr("「内容Grep」と「ファイルパスGrep」が両方Noのため、検索対象がありません。") +
                                    QLatin1Char('\n') + tr("いずれか一方は有効にしてください。"));
        return;
    }
    GrepParams p = std::move(std::get<GrepParams>(derived));
    const QString text = p.grep_str;
    if (prompter()->question(this, tr("確認"), tr("Grepを実行します。よろしいですか？"),
                             QMessageBox::Yes | QMessageBox::No, QMessageBox::No) != QMessageBox::Yes)
        return;

    // Search history; the field keeps the text as typed.
    if (cb_search->findText(text, Qt::MatchExactly | Qt::MatchCaseSensitive) < 0) {
        const QString typed = cb_search->currentText();
        cb_search->insertItem(0, text);
        cb_search->setEditText(typed);
    }

    p.db_path = _db->path();
    if (const auto target = grep_key_from_variant(cb_grep_target->currentData()))
        narrow_grep(p, target->first, target->second);
    // A pattern that does not compile matches nothing: the outcome says
    // so after the job, and the record marks it, so that it is not taken
    // for a pattern that found nothing.
    GrepLogInputs log_inputs;
    log_inputs.target_label = cb_grep_target->currentText();
    _pending_log = grep_log_record(p, log_inputs);

    auto* worker = new GrepWorker(std::move(p));
    _run_worker(worker, worker->signals.get(), tr("Grep実行中"), nullptr);
}

void MainWindow::_on_grep_done(const JobOutcome& outcome)
{
    const GrepGeneration& gen = *outcome.generation;
    const GrepKey& key = gen.key;
    // A key can meet an existing tab only when that tab's generation
    // stored no rows (numbers come from the stored rows). That tab, and
    // anything made from it, is stale: the new generation gets a tab of
    // its own, with its own label, word, parent and place.
    for (const auto& entry : _grep_tabs)
        if (entry.first == key) {
            for (const GrepKey& stale : _collect_subtree_keys(key))
                _remove_grep_tab(stale);
            _refresh_grep_target_combo();
            break;
        }
    QTableView* table = _get_or_create_grep_tab(key.first, key.second, gen.word, gen.parent);
    _populate_grep_tab(key.first, key.second);
    result_tabs->setCurrentWidget(table);
    if (_pending_log)
        append_job_log(*_pending_log, outcome);
    const int index = cb_grep_target->findData(grep_key_variant(key));
    if (index >= 0)
        cb_grep_target->setCurrentIndex(index);
}

// ---- the tab tree ------------------------------------------------------------

QString MainWindow::_grep_tab_label(long long root_id, long long grep_id, const QString& grep_word,
                                    bool truncate)
{
    return grep_tab_label(root_id, grep_id, grep_word, truncate);
}

std::optional<GrepKey> MainWindow::_grep_key_for_table(const QWidget* widget) const
{
    if (!widget)
        return std::nullopt;
    for (const auto& [key, table] : _grep_tabs)
        if (table == widget)
            return key;
    return std::nullopt;
}

bool MainWindow::_is_descendant(const GrepKey& key, const GrepKey& ancestor_key) const
{
    return grep_is_descendant(_grep_parent, key, ancestor_key);
}

int MainWindow::_depth_of(const GrepKey& key) const
{
    return grep_depth(_grep_parent, key);
}

int MainWindow::_insert_index_for_parent(const std::optional<GrepKey>& parent_key) const
{
    std::vector<std::optional<GrepKey>> pages;
    pages.reserve(size_t(result_tabs->count()));
    for (int i = 0; i < result_tabs->count(); ++i)
        pages.push_back(_grep_key_for_table(result_tabs->widget(i)));
    return grep_insert_index(pages, _grep_parent, parent_key);
}

std::vector<GrepKey> MainWindow::_ordered_grep_keys() const
{
    std::vector<GrepKey> keys;
    for (int i = 0; i < result_tabs->count(); ++i)
        if (const auto key = _grep_key_for_table(result_tabs->widget(i)))
            keys.push_back(*key);
    return keys;
}

void MainWindow::_refresh_grep_target_combo()
{
    const QVariant remembered = cb_grep_target->count() ? cb_grep_target->currentData() : QVariant();
    const bool blocked = cb_grep_target->blockSignals(true);
    cb_grep_target->clear();
    cb_grep_target->addItem(QStringLiteral("FileList"), QVariant());
    for (const GrepKey& key : _ordered_grep_keys()) {
        const auto word = _grep_word.find(key);
        cb_grep_target->addItem(
            grep_target_text(_grep_parent, key, word == _grep_word.end() ? QString() : word->second),
            grep_key_variant(key));
    }
    int index = 0;
    if (const auto key = grep_key_from_variant(remembered)) {
        const int found = cb_grep_target->findData(grep_key_variant(*key));
        if (found >= 0)
            index = found;
    }
    cb_grep_target->setCurrentIndex(index);
    cb_grep_target->blockSignals(blocked);
}

RowsModel* MainWindow::_rows_model(QTableView* table)
{
    return table ? qobject_cast<RowsModel*>(table->model()) : nullptr;
}

RoutedTableView* MainWindow::_create_grep_result_table()
{
    auto* table = new RoutedTableView;
    table->setFont(_small_font());
    auto* model = new RowsModel(RowTable::GrepResult, table);
    setup_rows_view(table, model);
    QHeaderView* hh = table->horizontalHeader();
    const int widths[] = {36, 80, 200, 120, 36, 70, 70};
    for (int c = 0; c < int(std::size(widths)); ++c) {
        hh->setSectionResizeMode(c, QHeaderView::Interactive);
        table->setColumnWidth(c, widths[c]);
    }
    hh->setSectionResizeMode(7, QHeaderView::Stretch);
    table->setItemDelegateForColumn(2, new ElideLeftDelegate(table));
    table->setItemDelegateForColumn(7, new TabReplaceDelegate(table));
    _route_table_events(table, 2);
    connect(model, &RowsModel::read_failed, this, [this](const QString& e) {
        statusBar()->showMessage(tr("Grep結果の読み込みに失敗しました: %1").arg(e));
    });
    return table;
}

QTableView* MainWindow::_get_or_create_grep_tab(long long root_id, long long grep_id,
                                                const QString& grep_word,
                                                std::optional<long long> parent_grep_id)
{
    const GrepKey key{root_id, grep_id};
    for (const auto& [k, table] : _grep_tabs)
        if (k == key) {
            table->setAlternatingRowColors(true);
            return table;
        }
    RoutedTableView* table = _create_grep_result_table();
    _grep_tabs.emplace_back(key, table);
    _grep_parent[key] = parent_grep_id;
    _grep_word[key] = grep_word;
    std::optional<GrepKey> parent_key;
    if (parent_grep_id)
        parent_key = GrepKey{root_id, *parent_grep_id};
    const int index = _insert_index_for_parent(parent_key);
    result_tabs->insertTab(index, table, _grep_tab_label(root_id, grep_id, grep_word, true));
    _refresh_grep_target_combo();
    table->setAlternatingRowColors(true);
    return table;
}

void MainWindow::_populate_grep_tab(long long root_id, long long grep_id,
                                    std::optional<int> filter_col, std::optional<QString> filter_val)
{
    const GrepKey key{root_id, grep_id};
    QTableView* table = nullptr;
    for (const auto& [k, t] : _grep_tabs)
        if (k == key)
            table = t;
    RowsModel* model = _rows_model(table);
    if (!model)
        return;  // not a result table of ours
    std::vector<int64_t> keys;
    const std::shared_ptr<Database> db = _db;
    try {
        const bool filtering = filter_col && filter_val;
        keys = read_grep_keys(db->conn(), key, filtering ? filter_col : std::nullopt,
                              filtering ? *filter_val : QString());
    } catch (const std::exception& e) {
        // The table keeps what it showed.
        statusBar()->showMessage(tr("Grep結果 %1 の読み込みに失敗しました: %2")
                                     .arg(_grep_tab_label(root_id, grep_id, _grep_word[key], false),
                                          what(e)));
        return;
    }
    model->set_rows(db, std::move(keys));
}

void MainWindow::_remove_grep_tab(const GrepKey& key)
{
    for (auto it = _grep_tabs.begin(); it != _grep_tabs.end(); ++it) {
        if (it->first != key)
            continue;
        QTableView* table = it->second;
        const int index = result_tabs->indexOf(table);
        if (index >= 0)
            result_tabs->removeTab(index);
        table->deleteLater();
        _grep_tabs.erase(it);
        break;
    }
    _grep_parent.erase(key);
    _grep_word.erase(key);
    _grep_tab_filters.erase(key);
}

void MainWindow::_clear_all_grep_tabs()
{
    for (const auto& [key, table] : _grep_tabs) {
        const int index = result_tabs->indexOf(table);
        if (index >= 0)
            result_tabs->removeTab(index);
        table->deleteLater();
    }
    _grep_tabs.clear();
    _grep_parent.clear();
    _grep_word.clear();
    _grep_tab_filters.clear();
    _refresh_grep_target_combo();
}

std::vector<GrepKey> MainWindow::_collect_subtree_keys(const GrepKey& key) const
{
    std::vector<GrepKey> keys{key};
    for (const auto& [k, table] : _grep_tabs)
        if (k != key && _is_descendant(k, key))
            keys.push_back(k);
    std::sort(keys.begin() + 1, keys.end());
    return keys;
}

void MainWindow::_rebuild_grep_tabs_from_db()
{
    _clear_all_grep_tabs();

    // One pass over the hits gives both the lineage data and every
    // generation's row keys.
    std::map<GrepKey, StoredGeneration> stored;
    const std::shared_ptr<Database> db = _db;
    try {
        stored = read_all_generations(db->conn());
    } catch (const std::exception&) {
        stored.clear();
    }
    std::vector<GrepGeneration> generations;
    generations.reserve(stored.size());
    for (const auto& [key, g] : stored)
        generations.push_back({key, g.parent, g.word});
    for (const GrepGeneration& g : grep_rebuild_order(generations)) {
        QTableView* table = _get_or_create_grep_tab(g.key.first, g.key.second, g.word, g.parent);
        _rows_model(table)->set_rows(db, std::move(stored[g.key].ids));
    }
    if (!_grep_tabs.empty()) {
        const auto last = std::max_element(
            _grep_tabs.begin(), _grep_tabs.end(),
            [](const auto& a, const auto& b) { return a.first < b.first; });
        result_tabs->setCurrentWidget(last->second);
    }
}

// ---- tab menu, exports and deletes ------------------------------------------

void MainWindow::_on_tab_bar_context_menu(const QPoint& pos)
{
    QTabBar* bar = result_tabs->tabBar();
    const int index = bar->tabAt(pos);
    if (index <= 0)
        return;
    const auto key = _grep_key_for_table(result_tabs->widget(index));
    if (!key)
        return;
    QMenu menu(this);
    menu.setFont(_small_font());
    QAction* csv = menu.addAction(tr("CSV出力"));
    menu.addSeparator();
    QAction* del = menu.addAction(tr("このGrep結果を削除"));
    QAction* chosen = prompter()->exec_menu(&menu, bar->mapToGlobal(pos));
    if (chosen == csv)
        _on_tab_csv_export(*key);
    else if (chosen == del)
        _delete_grep_subtree(*key);
}

void MainWindow::_on_tab_csv_export(const GrepKey& key)
{
    _export_csv(tr("Grep結果 CSV保存"), QStringLiteral("grepresult_%1-%2.csv").arg(key.first).arg(key.second),
                tr("Grep結果"),
                [this, &key](const QString& path) { write_generation_csv(_db->conn(), key, path); });
}

void MainWindow::_on_gr_csv()
{
    _export_csv(tr("GrepResult CSV保存"), QStringLiteral("grepresult.csv"), QStringLiteral("GrepResult"),
                [this](const QString& path) { write_grep_results_csv(_db->conn(), path); });
}

void MainWindow::_delete_grep_subtree(const GrepKey& key)
{
    const std::vector<GrepKey> keys = _collect_subtree_keys(key);
    auto label_of = [this](const GrepKey& k) {
        const auto word = _grep_word.find(k);
        return _grep_tab_label(k.first, k.second,
                               word == _grep_word.end() ? QString() : word->second, false);
    };
    QStringList labels;
    for (const GrepKey& k : keys)
        labels << label_of(k);
    QString question = tr("Grep結果 %1 を削除します。").arg(labels.first()) + QLatin1Char('\n');
    if (keys.size() == 1)
        question += tr("よろしいですか？");
    else
        question += tr("このGrep結果に紐づくGrep（%1）も同時に削除されますがよろしいですか？")
                        .arg(labels.mid(1).join(QStringLiteral(", ")));
    if (prompter()->question(this, tr("確認"), question, QMessageBox::Yes | QMessageBox::No,
                             QMessageBox::No) != QMessageBox::Yes)
        return;
    try {
        delete_generations(_db->conn(), keys);
    } catch (const std::exception& e) {
        statusBar()->showMessage(tr("Grep結果削除に失敗しました: %1").arg(what(e)));
        return;
    }
    _gr_status_cache.clear();
    for (const GrepKey& k : keys)
        _remove_grep_tab(k);
    _refresh_grep_target_combo();
    _refresh_gr_status();
    statusBar()->showMessage(tr("Grep結果削除完了: ") + labels.join(QStringLiteral(", ")));
}

void MainWindow::_on_gr_del()
{
    if (prompter()->question(this, tr("確認"), tr("Grep結果を削除しますか?"),
                             QMessageBox::Yes | QMessageBox::No) != QMessageBox::Yes)
        return;
    try {
        delete_grep_results(_db->conn());
    } catch (const std::exception& e) {
        statusBar()->showMessage(tr("GrepResult 削除に失敗しました: %1").arg(what(e)));
        return;
    }
    _gr_status_cache.clear();
    _refresh_fl_status();
    _refresh_gr_status();
    _clear_all_grep_tabs();
    statusBar()->showMessage(tr("GrepResult 削除完了"));
}

// ---- status ------------------------------------------------------------------

void MainWindow::_refresh_gr_status()
{
    QString text = tr("[未作成]");
    try {
        std::optional<GrepKey> key = _grep_key_for_table(result_tabs->currentWidget());
        SQLite::Database& conn = _db->conn();
        long long last_id = 0;
        // The hit written last: its generation is described when the
        // FileList tab is current, and its ID dates the cached texts.
        if (const std::optional<LastHit> last = read_last_hit(conn)) {
            last_id = last->id;
            if (!key)
                key = last->key;
        }
        if (key) {
            const auto cache_key = std::make_tuple(_db->path(), *key, last_id);
            auto cached = _gr_status_cache.find(cache_key);
            if (cached == _gr_status_cache.end())
                cached = _gr_status_cache.emplace(cache_key, generation_count(conn, *key)).first;
            const auto& [n, created] = cached->second;
            if (n > 0) {
                const auto word = _grep_word.find(*key);
                const QString label =
                    _grep_tab_label(key->first, key->second,
                                    word == _grep_word.end() ? QString() : word->second, false);
                text = QStringLiteral("[ %1  %2件 (%3) ]").arg(_format_ts(created)).arg(n).arg(label);
            }
        }
    } catch (const std::exception&) {
        text = tr("[未作成]");
    }
    lbl_gr_status->setText(text);
    lbl_gr_status_header->setText(text);
}

}  // namespace trawlex::gui
