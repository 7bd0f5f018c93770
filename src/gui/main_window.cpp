#include "gui/main_window.h"

#include <QApplication>
#include <QButtonGroup>
#include <QCheckBox>
#include <QCloseEvent>
#include <QComboBox>
#include <QDateEdit>
#include <QDir>
#include <QFileInfo>
#include <QFrame>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QPixmap>
#include <QPushButton>
#include <QRadioButton>
#include <QResizeEvent>
#include <QStackedWidget>
#include <QStatusBar>
#include <QTabBar>
#include <QTabWidget>
#include <QTimer>
#include <QVBoxLayout>

#include "gui/dialogs.h"
#include "gui/logo.h"
#include "gui/dialogs.h"
#include "gui/prompt.h"
#include "gui/result_tabs.h"
#include "gui/row_actions.h"
#include "gui/table_models.h"
#include "engine/store/database.h"

namespace trawlex::gui {

namespace {

// Where the start-up database lies: the remembered one, or the default one
// when the remembered file's folder is gone.
struct StartupDb {
    QString path;
    bool fallback = false;
};

StartupDb choose_startup_db(const PreferenceFile& pref)
{
    // An empty path would open a private temporary database; treat it as absent.
    const QString remembered = pref.db_path.isEmpty() ? DEFAULT_DB_PATH : pref.db_path;
    const QString folder = QFileInfo(QFileInfo(remembered).absoluteFilePath()).absolutePath();
    if (!QFileInfo(folder).isDir())
        return {DEFAULT_DB_PATH, true};
    return {remembered, false};
}

}  // namespace

MainWindow::MainWindow()
{
    // 2. Application settings and bookmarks.
    const PreferenceFile pref = load_preference_file();
    app_settings = pref.app_settings;
    favorites = pref.favorites;

    // 3-4. The database set.
    const StartupDb db = choose_startup_db(pref);
    _startup_db_fallback = db.fallback;
    try {
        _db = Database::open(db.path);
    } catch (const std::exception& e) {
        const QString text = tr("データベースを開けませんでした。") + QLatin1Char('\n') +
                             QFileInfo(db.path).absoluteFilePath() + QStringLiteral("\n\n") +
                             QString::fromUtf8(e.what());
        throw StartupError(text.toStdString());
    }

    // 5-6.
    _prefs = window_state_from_json(load_prefs_from_db(*_db));
    setWindowTitle(QStringLiteral("Trawlex"));

    // 7. State members that need more than their in-class initial value.
    _special_dirs = WindowState().special_dirs;
    _loading_prefs = true;
    _prefs_save_timer = new QTimer(this);
    _prefs_save_timer->setSingleShot(true);
    _prefs_save_timer->setInterval(400);
    connect(_prefs_save_timer, &QTimer::timeout, this, &MainWindow::_flush_prefs_save);

    _jobs = new JobRunner(this);
    connect(_jobs, &JobRunner::job_finished, this, &MainWindow::_on_job_finished);
    connect(_jobs, &JobRunner::job_failed, this, [this] { _gr_status_cache.clear(); });

    // 8-11.
    _build_ui();
    _connect_prefs_autosave();
    _refresh_favorites_combo();
    _apply_prefs();

    // 12.
    if (_startup_db_fallback)
        statusBar()->showMessage(
            tr("前回のDBフォルダが見つからないため、既定のDB(%1)で起動しました").arg(_db->path()));
}

MainWindow::~MainWindow()
{
    // A job still running is cancelled and its thread waited for while the
    // panels it reports to are still there.
    delete _jobs;
}

std::unique_ptr<MainWindow> MainWindow::create()
{
    try {
        return std::make_unique<MainWindow>();
    } catch (const StartupError& e) {
        prompter()->critical(nullptr, tr("エラー"), QString::fromUtf8(e.what()));
        return nullptr;
    }
}

QFont MainWindow::_small_font() const
{
    QFont f = QApplication::font();
    f.setPointSize(SMALL_FONT_SIZE);
    return f;
}

namespace {

template <class W>
W* small(W* w, const QFont& font)
{
    w->setFont(font);
    return w;
}

QPushButton* push_button(const QString& text, int width, const QFont& font)
{
    auto* b = small(new QPushButton(text), font);
    b->setFixedWidth(width);
    return b;
}

QLineEdit* line_edit(int width, const QFont& font)
{
    auto* e = small(new QLineEdit, font);
    if (width > 0)
        e->setFixedWidth(width);
    return e;
}

QWidget* page_without_margins(QHBoxLayout*& layout)
{
    auto* page = new QWidget;
    layout = new QHBoxLayout(page);
    layout->setContentsMargins(0, 0, 0, 0);
    return page;
}

}  // namespace

void MainWindow::_build_ui()
{
    const QFont sf = _small_font();
    QFont bold = sf;
    bold.setBold(true);
    auto label = [&sf](const QString& text) { return small(new QLabel(text), sf); };
    auto check = [&sf](const QString& text) { return small(new QCheckBox(text), sf); };
    auto radio = [&sf](const QString& text) { return small(new QRadioButton(text), sf); };

    auto* central = new QWidget(this);
    setCentralWidget(central);
    auto* column = new QVBoxLayout(central);
    column->setContentsMargins(6, 4, 6, 4);
    column->setSpacing(4);

    // ---- top bar ----
    auto* top = new QHBoxLayout;
    auto* logo = new QLabel;
    QPixmap logo_pixmap;
    logo_pixmap.loadFromData(QByteArray::fromBase64(QByteArray(APP_LOGO_PNG_BASE64)), "PNG");
    logo->setPixmap(logo_pixmap);
    logo->setFixedSize(logo_pixmap.isNull() ? QSize(100, 30) : logo_pixmap.size());
    logo->setAlignment(Qt::AlignLeft | Qt::AlignVCenter);
    top->addWidget(logo, 0, Qt::AlignLeft | Qt::AlignVCenter);
    top->addSpacing(8);
    btn_new_db = push_button(tr("新規"), 45, sf);
    btn_set_save = push_button(tr("保存"), 45, sf);
    btn_set_load = push_button(tr("読込"), 45, sf);
    top->addWidget(btn_new_db);
    top->addWidget(btn_set_save);
    top->addWidget(btn_set_load);
    top->addSpacing(8);
    lbl_set_db = label(QString());
    top->addWidget(lbl_set_db);
    top->addSpacing(8);
    btn_fav_add = push_button(tr("ブックマークに追加"), std::max(110, QFontMetrics(sf).horizontalAdvance(tr("ブックマークに追加")) + 28), sf);  // text + the theme's 10 px padding each side + slack
    top->addWidget(btn_fav_add);
    top->addSpacing(8);
    top->addWidget(label(tr("ブックマーク呼出し")));
    cb_favorites = small(new QComboBox, sf);
    cb_favorites->setEditable(false);
    cb_favorites->setFixedWidth(150);
    top->addWidget(cb_favorites);
    top->addStretch(1);
    btn_settings = push_button(QStringLiteral("\u2699"), 32, sf);
    btn_settings->setToolTip(tr("設定"));
    top->addWidget(btn_settings);
    column->addLayout(top);

    connect(btn_new_db, &QPushButton::clicked, this, [this] { _on_new_db(); });
    connect(btn_set_save, &QPushButton::clicked, this, [this] { _on_save_set(); });
    connect(btn_set_load, &QPushButton::clicked, this, [this] { _on_load_set(); });
    connect(btn_fav_add, &QPushButton::clicked, this, [this] { _on_add_favorite(); });
    connect(cb_favorites, &QComboBox::activated, this,
            [this](int index) { _on_favorite_selected(index); });
    connect(btn_settings, &QPushButton::clicked, this, [this] { _on_open_settings(); });

    auto* separator = new QFrame;
    separator->setFrameShape(QFrame::HLine);
    separator->setFrameShadow(QFrame::Sunken);
    column->addWidget(separator);

    // A panel: header row (toggle + stacked header pages) above a body.
    struct Panel {
        QFrame* frame;
        QPushButton* toggle;
        QStackedWidget* stack;
        QLabel* status_copy;
        QHBoxLayout* expanded_header;
        QWidget* body;
        QVBoxLayout* body_layout;
    };
    auto make_panel = [&](const QString& title) {
        Panel p{};
        p.frame = new QFrame;
        p.frame->setFrameShape(QFrame::StyledPanel);
        auto* v = new QVBoxLayout(p.frame);
        v->setSpacing(4);
        auto* header = new QHBoxLayout;
        p.toggle = small(new QPushButton(QStringLiteral("▼")), sf);
        p.toggle->setFixedWidth(TOGGLE_INDENT);
        p.toggle->setFlat(true);
        // The application's button padding would leave no room for the arrow
        // in 22 px.
        p.toggle->setStyleSheet(QStringLiteral("padding: 0px;"));
        header->addWidget(p.toggle);
        p.stack = new QStackedWidget;
        QHBoxLayout* collapsed_layout = nullptr;
        QWidget* collapsed_page = page_without_margins(collapsed_layout);
        auto* title_label = new QLabel(title);
        title_label->setFont(bold);
        collapsed_layout->addWidget(title_label);
        collapsed_layout->addSpacing(12);
        p.status_copy = label(QString());
        collapsed_layout->addWidget(p.status_copy);
        collapsed_layout->addStretch(1);
        QWidget* expanded_page = page_without_margins(p.expanded_header);
        p.stack->addWidget(collapsed_page);
        p.stack->addWidget(expanded_page);
        p.stack->setCurrentIndex(1);
        header->addWidget(p.stack, 1);
        v->addLayout(header);
        p.body = new QWidget;
        p.body_layout = new QVBoxLayout(p.body);
        p.body_layout->setContentsMargins(TOGGLE_INDENT, 0, 0, 0);
        p.body_layout->setSpacing(4);
        v->addWidget(p.body);
        return p;
    };

    // ---- FileList panel ----
    Panel fl = make_panel(QStringLiteral("FileList"));
    grp_filelist = fl.frame;
    btn_fl_toggle = fl.toggle;
    fl_header_stack = fl.stack;
    lbl_fl_status_header = fl.status_copy;
    fl_body = fl.body;
    btn_folder = push_button(tr("対象フォルダ指定"), 120, sf);
    le_folder = line_edit(0, sf);
    le_folder->setReadOnly(true);
    fl.expanded_header->addWidget(btn_folder);
    fl.expanded_header->addWidget(le_folder, 1);

    {  // 1, extensions
        auto* row = new QHBoxLayout;
        row->addWidget(label(tr("拡張子")));
        rb_none = radio(tr("指定なし"));
        rb_inc = radio(tr("対象"));
        rb_exc = radio(tr("除外"));
        le_inc = line_edit(220, sf);
        le_exc = line_edit(220, sf);
        row->addWidget(rb_none);
        row->addSpacing(12);
        row->addWidget(rb_inc);
        row->addWidget(le_inc);
        row->addSpacing(12);
        row->addWidget(rb_exc);
        row->addWidget(le_exc);
        row->addStretch(1);
        fl.body_layout->addLayout(row);
        _ext_grp = new QButtonGroup(this);
        _ext_grp->setExclusive(true);
        _ext_grp->addButton(rb_none);
        _ext_grp->addButton(rb_inc);
        _ext_grp->addButton(rb_exc);
        rb_none->setChecked(true);
    }
    {  // 2, date and size
        auto* row = new QHBoxLayout;
        chk_date = check(tr("ファイル更新日"));
        de_date = small(new QDateEdit, sf);
        de_date->setDisplayFormat(QStringLiteral("yyyy/MM/dd"));
        de_date->setCalendarPopup(true);
        de_date->setDate(QDate::currentDate());
        cb_dir = small(new QComboBox, sf);
        cb_dir->addItems({tr("以降に限定"), tr("以前に限定")});
        chk_size_filter = check(tr("ファイルサイズ"));
        le_size_filter = line_edit(80, sf);
        lbl_size_unit = label(tr("KB以下に限定"));
        row->addWidget(chk_date);
        row->addWidget(de_date);
        row->addWidget(cb_dir);
        row->addSpacing(16);
        row->addWidget(chk_size_filter);
        row->addWidget(le_size_filter);
        row->addWidget(lbl_size_unit);
        row->addStretch(1);
        fl.body_layout->addLayout(row);
    }
    {  // 3, path filter
        auto* row = new QHBoxLayout;
        chk_path_filter = check(tr("パスフィルタ"));
        le_path_filter = line_edit(280, sf);
        chk_path_regex = check(tr("正規表現指定"));
        row->addWidget(chk_path_filter);
        row->addWidget(le_path_filter);
        row->addWidget(chk_path_regex);
        row->addStretch(1);
        fl.body_layout->addLayout(row);
    }
    {  // 4, file kinds
        auto* row = new QHBoxLayout;
        chk_textonly =
            check(tr("テキスト・エクセル・ワード判定ファイルに限定（それ以外のバイナリを除外）"));
        chk_special_dirs = check(tr("特殊フォルダを除外"));
        chk_hidden_files = check(tr("隠しファイルを除外"));
        row->addWidget(chk_textonly);
        row->addSpacing(12);
        row->addWidget(chk_special_dirs);
        row->addSpacing(12);
        row->addWidget(chk_hidden_files);
        row->addStretch(1);
        fl.body_layout->addLayout(row);
    }
    {  // 5, import
        auto* row = new QHBoxLayout;
        chk_import = check(tr("テキスト判定の場合内容インポート"));
        chk_import_size_limit = check(tr("インポートファイルサイズ制限"));
        le_import_size_limit = line_edit(80, sf);
        row->addWidget(chk_import);
        row->addSpacing(16);
        row->addWidget(chk_import_size_limit);
        row->addWidget(le_import_size_limit);
        row->addWidget(label(tr("KB以下に限定")));
        row->addStretch(1);
        fl.body_layout->addLayout(row);
    }
    {  // 6, office import
        auto* row = new QHBoxLayout;
        chk_import_office =
            check(tr("xlsx,docx,xls,docのテキスト内容を抽出しインポート（docは簡易抽出）"));
        row->addWidget(chk_import_office);
        row->addStretch(1);
        fl.body_layout->addLayout(row);
    }
    {  // 7, actions
        auto* row = new QHBoxLayout;
        btn_filelist = push_button(tr("FileList作成"), 120, sf);
        lbl_fl_status = label(tr("[未作成]"));
        btn_fl_csv = push_button(tr("CSV出力"), 72, sf);
        btn_fl_del = push_button(tr("削除"), 52, sf);
        row->addWidget(btn_filelist);
        row->addWidget(lbl_fl_status);
        row->addStretch(1);
        row->addWidget(label(tr("FileListを")));
        row->addWidget(btn_fl_csv);
        row->addWidget(btn_fl_del);
        fl.body_layout->addLayout(row);
    }
    column->addWidget(grp_filelist);

    connect(btn_fl_toggle, &QPushButton::clicked, this, [this] { _set_fl_collapsed(!_fl_collapsed); });
    connect(btn_folder, &QPushButton::clicked, this, [this] { _on_select_folder(); });
    connect(btn_filelist, &QPushButton::clicked, this, [this] { _on_filelist(); });
    connect(btn_fl_csv, &QPushButton::clicked, this, [this] { _on_fl_csv(); });
    connect(btn_fl_del, &QPushButton::clicked, this, [this] { _on_fl_del(); });

    // ---- Grep panel ----
    Panel gr = make_panel(QStringLiteral("Grep"));
    grp_grep = gr.frame;
    btn_gr_toggle = gr.toggle;
    gr_header_stack = gr.stack;
    lbl_gr_status_header = gr.status_copy;
    gr_body = gr.body;
    gr.expanded_header->addWidget(label(tr("grep対象") + QChar(0x3000)));
    cb_grep_target = small(new QComboBox, sf);
    cb_grep_target->setFixedWidth(280);
    cb_grep_target->addItem(QStringLiteral("FileList"), QVariant());
    gr.expanded_header->addWidget(cb_grep_target);
    gr.expanded_header->addStretch(1);
    {  // 1, search string
        auto* row = new QHBoxLayout;
        row->addWidget(label(tr("grep文字列")));
        row->addSpacing(5);
        cb_search = small(new QComboBox, sf);
        cb_search->setEditable(true);
        // The history is kept by the grep handler, not by pressing Enter.
        cb_search->setInsertPolicy(QComboBox::NoInsert);
        cb_search->setFixedWidth(280);
        chk_regex = check(tr("正規表現指定"));
        row->addWidget(cb_search);
        row->addWidget(chk_regex);
        row->addStretch(1);
        gr.body_layout->addLayout(row);
    }
    {  // 2, options
        auto* row = new QHBoxLayout;
        chk_content = check(tr("内容grep"));
        chk_cached = check(tr("インポートデータを優先利用"));
        chk_filepath = check(tr("ファイルパスもgrep対象とする"));
        row->addWidget(chk_content);
        row->addSpacing(8);
        row->addWidget(chk_cached);
        row->addSpacing(8);
        row->addWidget(chk_filepath);
        row->addStretch(1);
        gr.body_layout->addLayout(row);
    }
    {  // 3, actions
        auto* row = new QHBoxLayout;
        btn_grep = push_button(tr("grep実行"), 120, sf);
        lbl_gr_status = label(tr("[未作成]"));
        btn_gr_csv = push_button(tr("CSV出力"), 72, sf);
        btn_gr_del = push_button(tr("全削除"), 52, sf);
        row->addWidget(btn_grep);
        row->addWidget(lbl_gr_status);
        row->addStretch(1);
        row->addWidget(label(tr("grep結果を")));
        row->addWidget(btn_gr_csv);
        row->addWidget(btn_gr_del);
        gr.body_layout->addLayout(row);
    }
    column->addWidget(grp_grep);

    connect(btn_gr_toggle, &QPushButton::clicked, this, [this] { _set_gr_collapsed(!_gr_collapsed); });
    connect(btn_grep, &QPushButton::clicked, this, [this] { _on_grep(); });
    connect(btn_gr_csv, &QPushButton::clicked, this, [this] { _on_gr_csv(); });
    connect(btn_gr_del, &QPushButton::clicked, this, [this] { _on_gr_del(); });

    // ---- result tabs and the FileList table ----
    _tabs = new ResultTabs(this, sf, _db);
    _rows = new RowActions(this, app_settings, sf);
    connect(_rows, &RowActions::status_message, this,
            [this](const QString& text) { statusBar()->showMessage(text); });
    table_fl = small(new RoutedTableView, sf);
    setup_rows_view(table_fl, new RowsModel(RowTable::FileList, table_fl));
    QHeaderView* hh = table_fl->horizontalHeader();
    const int widths[] = {36, 0, 160, 40, 70, 135, 70};
    for (int c = 0; c < int(std::size(widths)); ++c) {
        if (c == 1) {
            hh->setSectionResizeMode(c, QHeaderView::Stretch);
        } else {
            hh->setSectionResizeMode(c, QHeaderView::Interactive);
            table_fl->setColumnWidth(c, widths[c]);
        }
    }
    connect(_rows_model(table_fl), &RowsModel::read_failed, this, [this](const QString& e) {
        statusBar()->showMessage(tr("FileListの読み込みに失敗しました: %1").arg(e));
    });
    table_fl->setItemDelegateForColumn(1, new ElideLeftDelegate(table_fl));
    RowFilter fl_filter;
    fl_filter.active = [this] { return _fl_filter_col.has_value(); };
    fl_filter.apply = [this](int col, const QString& value) {
        _fl_filter_col = col;
        _fl_filter_val = value;
        _refresh_fl_table(col, value);
        return true;
    };
    fl_filter.clear = [this] {
        _fl_filter_col.reset();
        _fl_filter_val.reset();
        _refresh_fl_table();
    };
    _rows->_route_table_events(table_fl, 1, RowKind::FileList, fl_filter);
    _tabs->set_filelist_table(table_fl);
    connect(_tabs, &ResultTabs::table_created, this, [this](QTableView* table) {
        // The tab's filter, found through its table: the tab is made after it.
        RowFilter filter;
        filter.active = [this, table] {
            const auto key = _tabs->_grep_key_for_table(table);
            return key && _tabs->filter_of(*key).active();
        };
        filter.apply = [this, table](int col, const QString& value) {
            const auto key = _tabs->_grep_key_for_table(table);
            if (key)
                _tabs->set_filter(*key, {col, value});
            return key.has_value();
        };
        filter.clear = [this, table] {
            if (const auto key = _tabs->_grep_key_for_table(table))
                _tabs->set_filter(*key, {});
        };
        _rows->_route_table_events(table, 2, RowKind::GrepResult, filter);
    });
    connect(_tabs, &ResultTabs::tabs_changed, this, &MainWindow::_refresh_grep_target_combo);
    connect(_tabs, &ResultTabs::current_changed, this, &MainWindow::_refresh_gr_status);
    connect(_tabs, &ResultTabs::generations_deleted, this, [this] {
        _gr_status_cache.clear();
        _refresh_gr_status();
    });
    connect(_tabs, &ResultTabs::status_message, this,
            [this](const QString& text) { statusBar()->showMessage(text); });
    column->addWidget(_tabs->widget(), 1);

    statusBar()->setFont(sf);
    statusBar()->showMessage(QStringLiteral("ready"));

    // ---- enable rules: applied now and on every trigger ----
    auto ext_rule = [this] {
        le_inc->setEnabled(rb_inc->isChecked());
        le_exc->setEnabled(rb_exc->isChecked());
    };
    connect(_ext_grp, &QButtonGroup::buttonClicked, this, ext_rule);
    ext_rule();
    auto follow = [this](QCheckBox* box, std::initializer_list<QWidget*> dependents) {
        std::vector<QWidget*> deps(dependents);
        auto apply = [box, deps] {
            for (QWidget* w : deps)
                w->setEnabled(box->isChecked());
        };
        connect(box, &QCheckBox::stateChanged, this, apply);
        apply();
    };
    follow(chk_date, {de_date, cb_dir});
    follow(chk_size_filter, {le_size_filter});
    follow(chk_path_filter, {le_path_filter, chk_path_regex});
    follow(chk_import_size_limit, {le_import_size_limit});

    _fl_collapsed = false;
    _gr_collapsed = false;
}

void MainWindow::_set_fl_collapsed(bool collapsed)
{
    _fl_collapsed = collapsed;
    fl_body->setVisible(!collapsed);
    btn_fl_toggle->setText(collapsed ? QStringLiteral("▶") : QStringLiteral("▼"));
    fl_header_stack->setCurrentIndex(collapsed ? 0 : 1);
    _schedule_prefs_save();
}

void MainWindow::_set_gr_collapsed(bool collapsed)
{
    _gr_collapsed = collapsed;
    gr_body->setVisible(!collapsed);
    btn_gr_toggle->setText(collapsed ? QStringLiteral("▶") : QStringLiteral("▼"));
    gr_header_stack->setCurrentIndex(collapsed ? 0 : 1);
    _schedule_prefs_save();
    _refresh_gr_status();
}

void MainWindow::_set_db(std::shared_ptr<Database> db)
{
    _db = std::move(db);
    _tabs->set_db(_db);
}

RowsModel* MainWindow::_rows_model(QTableView* table)
{
    return table ? qobject_cast<RowsModel*>(table->model()) : nullptr;
}

void MainWindow::_on_job_finished(const QString& status, const JobOutcome& outcome)
{
    _gr_status_cache.clear();
    statusBar()->showMessage(status);
    _refresh_fl_status();
    _refresh_gr_status();
    _refresh_fl_table();

    if (outcome.generation) {
        _on_grep_done(outcome);
    } else {
        if (!outcome.cancelled())
            _tabs->_clear_all_grep_tabs();
        if (_pending_active_tab) {
            _tabs->widget()->setCurrentWidget(_pending_active_tab);
            _pending_active_tab = nullptr;
        }
    }
}

void MainWindow::resizeEvent(QResizeEvent* event)
{
    QMainWindow::resizeEvent(event);
    _schedule_prefs_save();
}

void MainWindow::closeEvent(QCloseEvent* event)
{
    _flush_prefs_save();
    try {
        save_preference_file(_db->path(), app_settings, favorites);
    } catch (const std::exception&) {
        // The window closes all the same; there is nobody left to tell.
    }
    QMainWindow::closeEvent(event);
}

}  // namespace trawlex::gui
