// The grep panel: starting a grep, its target list, its status line, and the
// exports and deletes of all grep results.
#include "gui/main_window.h"

#include <QCheckBox>
#include <QComboBox>
#include <QLabel>
#include <QMessageBox>
#include <QStatusBar>

#include "engine/jobs/grep_worker.h"
#include "engine/jobs/job_params.h"
#include "engine/store/database.h"
#include "engine/search/matching.h"
#include "engine/store/grep_store.h"
#include "engine/text/csv.h"
#include "engine/text/text_rules.h"
#include "gui/csv_export.h"
#include "gui/prompt.h"
#include "gui/result_tabs.h"

namespace trawlex::gui {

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
    JobLogRecord log = grep_log_record(p, log_inputs);

    auto* worker = new GrepWorker(std::move(p));
    _pending_active_tab = nullptr;
    _jobs->_run_worker(worker, worker->signals.get(), tr("Grep実行中"), std::move(log));
}

void MainWindow::_on_grep_done(const JobOutcome& outcome)
{
    const GrepGeneration& gen = *outcome.generation;
    _tabs->show_generation(gen);
    const int index = cb_grep_target->findData(grep_key_variant(gen.key));
    if (index >= 0)
        cb_grep_target->setCurrentIndex(index);
}

QString MainWindow::_grep_tab_label(long long root_id, long long grep_id, const QString& grep_word,
                                    bool truncate)
{
    return grep_tab_label(root_id, grep_id, grep_word, truncate);
}

void MainWindow::_refresh_grep_target_combo()
{
    const QVariant remembered = cb_grep_target->count() ? cb_grep_target->currentData() : QVariant();
    const bool blocked = cb_grep_target->blockSignals(true);
    cb_grep_target->clear();
    cb_grep_target->addItem(QStringLiteral("FileList"), QVariant());
    const GrepParentMap parents = _tabs->parents();
    for (const GrepKey& key : _tabs->keys())
        cb_grep_target->addItem(grep_target_text(parents, key, _tabs->word_of(key)),
                                grep_key_variant(key));
    int index = 0;
    if (const auto key = grep_key_from_variant(remembered)) {
        const int found = cb_grep_target->findData(grep_key_variant(*key));
        if (found >= 0)
            index = found;
    }
    cb_grep_target->setCurrentIndex(index);
    cb_grep_target->blockSignals(blocked);
}

void MainWindow::_on_gr_csv()
{
    _export_csv(tr("GrepResult CSV保存"), QStringLiteral("grepresult.csv"), QStringLiteral("GrepResult"),
                [this](const QString& path) { write_grep_results_csv(_db->conn(), path); });
}

void MainWindow::_on_gr_del()
{
    if (prompter()->question(this, tr("確認"), tr("Grep結果を削除しますか?"),
                             QMessageBox::Yes | QMessageBox::No) != QMessageBox::Yes)
        return;
    try {
        delete_grep_results(_db->conn());
    } catch (const std::exception& e) {
        statusBar()->showMessage(tr("GrepResult 削除に失敗しました: %1").arg(QString::fromUtf8(e.what())));
        return;
    }
    _gr_status_cache.clear();
    _refresh_fl_status();
    _refresh_gr_status();
    _tabs->_clear_all_grep_tabs();
    statusBar()->showMessage(tr("GrepResult 削除完了"));
}

void MainWindow::_refresh_gr_status()
{
    QString text = tr("[未作成]");
    try {
        std::optional<GrepKey> key = _tabs->current_key();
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
                const QString label = _tabs->label_of(*key, false);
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
