// The grep panel: starting a grep, its target list, its status line, and the
// exports and deletes of all grep results.
#include "gui/grep_panel.h"

#include <QCheckBox>
#include <QComboBox>
#include <QFileInfo>
#include <QFrame>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QLocale>
#include <QMessageBox>
#include <QPushButton>
#include <QShortcut>
#include <QStackedWidget>
#include <QVBoxLayout>

#include "engine/jobs/grep_worker.h"
#include "engine/jobs/job_params.h"
#include "engine/store/database.h"
#include "engine/store/db.h"
#include "engine/search/matching.h"
#include "engine/store/grep_store.h"
#include "engine/text/csv.h"
#include "engine/text/numfmt.h"
#include "engine/text/text_rules.h"
#include "gui/background_work.h"
#include "gui/csv_export.h"
#include "gui/prompt.h"
#include "gui/result_tabs.h"
#include "gui/shortcuts.h"
#include "gui/table_models.h"

namespace trawlex::gui {

GrepPanel::GrepPanel(QWidget* window, const QFont& font, std::shared_ptr<Database> db,
                     const ResultTabs& tabs, BackgroundWork& work, JobStarter start_job)
    : QObject(window), _window(window), _db(std::move(db)), _work(work), _tabs(tabs),
      _start_job(std::move(start_job))
{
    // Every control is made in _build; the panel's QObject parent is the window.
    _build(font);
}

void GrepPanel::_build(const QFont& sf)
{
    auto label = [&sf](const QString& text) {
        auto* l = new QLabel(text);
        l->setFont(sf);
        return l;
    };

    _panel = make_panel_frame(QStringLiteral("Grep"), sf);
    _panel.frame->setObjectName(QStringLiteral("grp_grep"));
    _panel.toggle->setObjectName(QStringLiteral("btn_gr_toggle"));
    _panel.stack->setObjectName(QStringLiteral("gr_header_stack"));
    _panel.status_copy->setObjectName(QStringLiteral("lbl_gr_status_header"));
    _panel.body->setObjectName(QStringLiteral("gr_body"));
    // The expanded header holds the target chooser; 0x3000 is the ideographic space that pads the
    // label.
    _panel.expanded_header->addWidget(label(tr("grep対象") + QChar(0x3000)));
    cb_grep_target = named(new QComboBox, "cb_grep_target", sf);
    cb_grep_target->setFixedWidth(280);
    // The first entry, FileList with a null QVariant, means the whole FileList:
    // grep_key_from_variant gives no key for it, while every later entry carries a generation's
    // key.
    cb_grep_target->addItem(QStringLiteral("FileList"), QVariant());
    _panel.expanded_header->addWidget(cb_grep_target);
    _panel.expanded_header->addStretch(1);
    {  // 1, search string
        auto* row = new QHBoxLayout;
        row->addWidget(label(tr("grep文字列")));
        row->addSpacing(5);
        cb_search = named(new QComboBox, "cb_search", sf);
        cb_search->setEditable(true);
        // The history is kept by the grep handler, not by pressing Enter.
        cb_search->setInsertPolicy(QComboBox::NoInsert);
        cb_search->setFixedWidth(280);
        chk_regex = named(new QCheckBox(tr("正規表現指定")), "chk_regex", sf);
        row->addWidget(cb_search);
        row->addWidget(chk_regex);
        row->addStretch(1);
        _panel.body_layout->addLayout(row);
    }
    {  // 2, options
        auto* row = new QHBoxLayout;
        chk_content = named(new QCheckBox(tr("内容grep")), "chk_content", sf);
        chk_cached = named(new QCheckBox(tr("インポートデータを優先利用")), "chk_cached", sf);
        chk_filepath = named(new QCheckBox(tr("ファイルパスもgrep対象とする")), "chk_filepath", sf);
        row->addWidget(chk_content);
        row->addSpacing(8);
        row->addWidget(chk_cached);
        row->addSpacing(8);
        row->addWidget(chk_filepath);
        row->addStretch(1);
        _panel.body_layout->addLayout(row);
    }
    {  // 3, actions
        auto* row = new QHBoxLayout;
        btn_grep = push_button("btn_grep", tr("grep実行"), 120, sf);
        lbl_grep_target = named(label(QString()), "lbl_grep_target", sf);
        lbl_gr_status = named(label(tr("[未作成]")), "lbl_gr_status", sf);
        btn_gr_csv = push_button("btn_gr_csv", tr("CSV出力"), 72, sf);
        btn_gr_del = push_button("btn_gr_del", tr("全削除"), 52, sf);
        row->addWidget(btn_grep);
        row->addWidget(lbl_grep_target);
        row->addSpacing(12);
        row->addWidget(lbl_gr_status);
        row->addStretch(1);
        row->addWidget(label(tr("grep結果を")));
        row->addWidget(btn_gr_csv);
        row->addWidget(btn_gr_del);
        _panel.body_layout->addLayout(row);
    }

    // The toggle flips the collapse state through _set_gr_collapsed, which also emits changed and
    // redraws the status line.
    connect(_panel.toggle, &QPushButton::clicked, this, [this] { _set_gr_collapsed(!_collapsed); });
    connect(btn_grep, &QPushButton::clicked, this, [this] { _on_grep(); });
    // Enter in the search text starts the grep as the button does (the
    // same question follows).
    connect(cb_search->lineEdit(), &QLineEdit::returnPressed, this, [this] { _on_grep(); });
    connect(btn_gr_csv, &QPushButton::clicked, this, [this] { _on_gr_csv(); });
    connect(btn_gr_del, &QPushButton::clicked, this, [this] { _on_gr_del(); });

    // Choosing another target recounts the target line; the direct call after the connection fills
    // the line once at build time.
    connect(cb_grep_target, &QComboBox::currentIndexChanged, this, [this] { _update_target_line(); });
    _update_target_line();

    // Keys: the search text, the grep and the export of all results.
    auto* focus_search = new QShortcut(QKeySequence(Qt::CTRL | Qt::Key_F), _window);
    connect(focus_search, &QShortcut::activated, this, [this] {
        // A collapsed panel is opened first so the combo box can take focus; selecting its text
        // lets typing replace it.
        if (_collapsed)
            _set_gr_collapsed(false);
        cb_search->setFocus(Qt::ShortcutFocusReason);
        cb_search->lineEdit()->selectAll();
    });
    cb_search->setToolTip(tip_with_keys(tr("検索する文字列"), focus_search->key()));
    bind_button_key(_window, QKeySequence(Qt::CTRL | Qt::Key_G), btn_grep);
    bind_button_key(_window, QKeySequence(Qt::CTRL | Qt::SHIFT | Qt::Key_G), btn_gr_csv,
                    tr("grep結果をCSV出力"));

    // Any change to a grep input emits changed so that the window state is saved; apply_state's
    // calls fire this too when they change a value.
    auto changed_now = [this] { Q_EMIT changed(); };
    for (QCheckBox* c : {chk_regex, chk_content, chk_cached, chk_filepath})
        connect(c, &QCheckBox::stateChanged, this, changed_now);
    connect(cb_search, &QComboBox::currentTextChanged, this, changed_now);
}

void GrepPanel::set_db(std::shared_ptr<Database> db)
{
    _db = std::move(db);
    // Counts remembered from the old database no longer hold, so the map is emptied before the
    // line is recounted.
    _target_counts.clear();
    _update_target_line();
}

void GrepPanel::_update_target_line()
{
    const std::optional<GrepKey> key = grep_key_from_variant(cb_grep_target->currentData());
    // A generation's tab, when it shows all its rows, has counted them; a
    // tab filled later (or again) tells the line.
    const GrepTab* tab = key ? _tabs.tab(*key) : nullptr;
    RowsModel* model = tab ? tab->model() : nullptr;
    // Follows only the target tab's model. When that model changes, the old connection is dropped,
    // so a reset of a tab that is no longer targeted does not recount.
    if (static_cast<QAbstractItemModel*>(model) != _target_model.data()) {
        if (_target_model)
            disconnect(_target_model, &QAbstractItemModel::modelReset, this, nullptr);
        _target_model = model;
        if (model)
            connect(model, &QAbstractItemModel::modelReset, this, [this] { _update_target_line(); });
    }
    // A filtered tab's rowCount is not the generation's size, so the stored count is updated only
    // from an unfiltered tab.
    if (model && !tab->filter().active())
        _target_counts[key] = model->rowCount();
    auto counted = _target_counts.find(key);
    // With no remembered count, the database is asked instead: generation_count for a generation,
    // or filelist_count for the FileList.
    if (counted == _target_counts.end()) {
        long long rows = -1;
        try {
            rows = key ? generation_count(_db->conn(), *key).rows : filelist_count(_db->conn()).rows;
        } catch (const std::exception&) {
            // Shown without a count; read again at the next change.
        }
        // A throw leaves rows at -1, and a negative count is never stored, so the next call tries
        // the read again.
        if (rows < 0) {
            counted = _target_counts.end();
        } else {
            counted = _target_counts.emplace(key, rows).first;
        }
    }
    const QLocale numbers(QLocale::English);  // "1,234" whatever the locale
    QString text;
    // Without a count the line repeats the combo's text. For example, a FileList of 1234 files
    // reads "検索対象: FileList (1,234 ファイル)".
    if (counted == _target_counts.end())
        text = tr("検索対象: %1").arg(cb_grep_target->currentText());
    else if (!key)
        text = tr("検索対象: FileList (%1 ファイル)").arg(numbers.toString(counted->second));
    else
        text = tr("検索対象: %1 (%2 件)").arg(_tabs.label_of(*key, false), numbers.toString(counted->second));
    lbl_grep_target->setText(text);
    // A narrowing grep is the one a user does not expect: it stands out.
    QFont font = lbl_grep_target->font();
    font.setBold(key.has_value());
    lbl_grep_target->setFont(font);
    lbl_grep_target->setToolTip(key ? tr("このGrep結果の中から検索します。全体から検索するには grep対象 で FileList を選んでください")
                                    : tr("FileList の全ファイルから検索します"));
}

void GrepPanel::_set_gr_collapsed(bool collapsed)
{
    // The flag is stored before changed is emitted, so a collect_state prompted by the signal
    // reads the new value.
    _collapsed = collapsed;
    set_panel_collapsed(_panel, collapsed);
    Q_EMIT changed();
    _refresh_gr_status();
}

void GrepPanel::collect_state(WindowState& p) const
{
    // Besides the grep inputs, only the collapse flag is written; _on_grep fills a fresh state
    // here to derive its parameters.
    p.gr_collapsed = _collapsed;
    p.search_str = cb_search->currentText();
    p.use_regex = chk_regex->isChecked();
    p.use_content = chk_content->isChecked();
    p.use_cached = chk_cached->isChecked();
    p.use_filepath = chk_filepath->isChecked();
}

void GrepPanel::apply_state(const WindowState& p)
{
    // 5. grep inputs
    cb_search->setEditText(p.search_str);
    chk_regex->setChecked(p.use_regex);
    chk_cached->setChecked(p.use_cached);
    chk_filepath->setChecked(p.use_filepath);
    chk_content->setChecked(p.use_content);
}

void GrepPanel::_on_grep()
{
    WindowState state;
    // grep_params derives from a WindowState that holds only this panel's inputs, with everything
    // else at its defaults.
    collect_state(state);
    auto derived = grep_params(state);
    // grep_params yields either parameters or a problem. Each problem gets its own warning, and
    // nothing runs.
    if (const auto* problem = std::get_if<GrepInputProblem>(&derived)) {
        if (*problem == GrepInputProblem::NoText)
            prompter()->warning(_window, tr("警告"), tr("検索文字列を入力してください"));
        else if (*problem == GrepInputProblem::BadPattern)
            // Refused before anything runs: no generation, the target unchanged.
            prompter()->warning(_window, tr("警告"),
                                tr("正規表現を解釈できません: %1")
                                    .arg(pattern_error(cb_search->currentText().trimmed()).value_or(QString())));
        else
            prompter()->warning(_window, tr("警告"),
                                tr("「内容Grep」と「ファイルパスGrep」が両方Noのため、検索対象がありません。") +
                                    QLatin1Char('\n') + tr("いずれか一方は有効にしてください。"));
        return;
    }
    GrepParams p = std::move(std::get<GrepParams>(derived));
    // Copied before p is moved into the worker, for the history step below.
    const QString text = p.grep_str;
    if (prompter()->question(_window, tr("確認"), tr("Grepを実行します。よろしいですか？"),
                             QMessageBox::Yes | QMessageBox::No, QMessageBox::No) != QMessageBox::Yes)
        return;

    // Search history; the field keeps the text as typed.
    if (cb_search->findText(text, Qt::MatchExactly | Qt::MatchCaseSensitive) < 0) {
        const QString typed = cb_search->currentText();
        cb_search->insertItem(0, text);
        cb_search->setEditText(typed);
    }

    // The worker is given the database path, not this panel's connection.
    p.db_path = _db->path();
    // A generation target passes both parts of its key to narrow_grep; the FileList target leaves
    // p unnarrowed.
    if (const auto target = grep_key_from_variant(cb_grep_target->currentData()))
        narrow_grep(p, target->first, target->second);
    // A pattern that does not compile matches nothing: the outcome says
    // so after the job, and the record marks it, so that it is not taken
    // for a pattern that found nothing.
    GrepLogInputs log_inputs;
    log_inputs.target_label = cb_grep_target->currentText();
    // The log record is built from p before p is moved into the worker.
    JobLogRecord log = grep_log_record(p, log_inputs);

    auto* worker = new GrepWorker(std::move(p));
    // _start_job takes ownership of the worker and is given the worker's signals object with it.
    _start_job(worker, worker->signals.get(), tr("Grep実行中"), std::move(log));
}

void GrepPanel::_on_grep_done(const JobOutcome& outcome)
{
    // outcome.generation must be set. The new generation becomes the target when its entry is
    // already in the combo; otherwise the selection stays as it was.
    const int index = cb_grep_target->findData(grep_key_variant(outcome.generation->key));
    if (index >= 0)
        cb_grep_target->setCurrentIndex(index);
}

void GrepPanel::_refresh_grep_target_combo()
{
    // Remembers the selected key across the rebuild; an empty combo counts as the FileList.
    const QVariant remembered = cb_grep_target->count() ? cb_grep_target->currentData() : QVariant();
    // Signals stay blocked while the list is cleared and refilled, so that currentIndexChanged
    // does not recount at each step. The earlier blocked state is restored afterwards, and the
    // line is recounted once.
    const bool blocked = cb_grep_target->blockSignals(true);
    cb_grep_target->clear();
    cb_grep_target->addItem(QStringLiteral("FileList"), QVariant());
    const GrepParentMap parents = _tabs.parents();
    for (const GrepKey& key : _tabs.keys())
        cb_grep_target->addItem(grep_target_text(parents, key, _tabs.word_of(key)),
                                grep_key_variant(key));
    // A remembered generation that is no longer listed falls back to index 0, the FileList.
    int index = 0;
    if (const auto key = grep_key_from_variant(remembered)) {
        const int found = cb_grep_target->findData(grep_key_variant(*key));
        if (found >= 0)
            index = found;
    }
    cb_grep_target->setCurrentIndex(index);
    cb_grep_target->blockSignals(blocked);
    _update_target_line();
}

void GrepPanel::_on_gr_csv()
{
    // The write lambda captures this local copy of the shared pointer by reference.
    const std::shared_ptr<Database> db = _db;
    // The save dialog starts in the folder that holds the database file.
    const QString folder = QFileInfo(QFileInfo(db->path()).absoluteFilePath()).absolutePath();
    const QString status =
        export_csv(_window, folder, tr("GrepResult CSV保存"), QStringLiteral("grepresult.csv"),
                   QStringLiteral("GrepResult"),
                   [&db](const QString& path) { write_grep_results_csv(db->conn(), path); });
    // Only a non-empty status from export_csv is passed on.
    if (!status.isEmpty())
        Q_EMIT status_message(status);
}

void GrepPanel::_on_gr_del()
{
    // Enter must not delete: No is the default.
    if (prompter()->question(_window, tr("確認"), tr("Grep結果を削除しますか?"),
                             QMessageBox::Yes | QMessageBox::No, QMessageBox::No) != QMessageBox::Yes)
        return;
    // The delete opens its own connection from the path, which is captured by value, rather than
    // using _db's connection, and it runs through _work.
    _work.run(
        tr("Grep結果を削除中..."),
        [path = _db->path()] {
            const auto conn = open_conn(path);
            delete_grep_results(*conn);
            // A set without results gives their space back. Done already
            // when this fails: the failure is not the delete's.
            try {
                reclaim_free_space(*conn);
            } catch (const std::exception&) {
            }
            return true;
        },
        [this](bool) {
            _gr_status_cache.clear();
            Q_EMIT results_deleted();
            _refresh_gr_status();
            Q_EMIT status_message(tr("GrepResult 削除完了"));
        },
        [this](const QString& e) { Q_EMIT status_message(tr("GrepResult 削除に失敗しました: %1").arg(e)); });
}

void GrepPanel::_refresh_gr_status()
{
    // Any throw, including one from reading the last hit, leaves the text at [未作成].
    QString text = tr("[未作成]");
    try {
        std::optional<GrepKey> key = _tabs.current_key();
        SQLite::Database& conn = _db->conn();
        // last_id stays 0 when there is no hit, so the cache key still differs once hits are
        // written.
        long long last_id = 0;
        // The hit written last: its generation is described when the
        // FileList tab is current, and its ID dates the cached texts.
        if (const std::optional<LastHit> last = read_last_hit(conn)) {
            last_id = last->id;
            // With the FileList tab current there is no key, so the generation of the last hit is
            // described instead.
            if (!key)
                key = last->key;
        }
        if (key) {
            // The key holds the database path and the last hit's ID, so a different database or a
            // different last hit misses the cache and is counted again.
            const auto cache_key = std::make_tuple(_db->path(), *key, last_id);
            auto cached = _gr_status_cache.find(cache_key);
            if (cached == _gr_status_cache.end()) {
                // Counting a generation of a million hits reads all of them:
                // off the GUI thread. The line keeps its text until then.
                _work.run_quietly(
                    [path = _db->path(), key = *key] { return generation_count(*open_conn(path), key); },
                    [this, cache_key](StoredCount counted) {
                        _gr_status_cache.emplace(cache_key, std::move(counted));
                        _refresh_gr_status();
                    },
                    [this](const QString&) {
                        lbl_gr_status->setText(tr("[未作成]"));
                        _panel.status_copy->setText(tr("[未作成]"));
                    });
                return;
            }
            const auto& [n, created] = cached->second;
            // A generation with no hits shows [未作成], like no generation at all; otherwise the text
            // reads like "[ <time>  42件 (<label>) ]".
            if (n > 0) {
                const QString label = _tabs.label_of(*key, false);
                text = tr("[ %1  %2件 (%3) ]").arg(format_ts(created)).arg(n).arg(label);
            }
        }
    } catch (const std::exception&) {
        text = tr("[未作成]");
    }
    lbl_gr_status->setText(text);
    // The header's status copy always gets the same text as the line.
    _panel.status_copy->setText(text);
}

}  // namespace trawlex::gui
