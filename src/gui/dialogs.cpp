#include "gui/dialogs.h"

#include <QApplication>
#include <QCloseEvent>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QPainter>
#include <QProgressBar>
#include <QPushButton>
#include <QStyle>
#include <QVBoxLayout>

#include <algorithm>

#include "engine/constants.h"
#include "gui/gui_constants.h"

namespace trawlex::gui {

void ElideLeftDelegate::paint(QPainter* painter, const QStyleOptionViewItem& option,
                              const QModelIndex& index) const
{
    QStyleOptionViewItem opt(option);
    initStyleOption(&opt, index);
    const QVariant display = index.data(Qt::DisplayRole);
    const QString text = display.isValid() ? display.toString() : QString();

    // The style draws background, alternating colour, selection and focus;
    // the text is drawn here, elided on the left. The text rectangle is asked
    // for with the text in place: without it some styles shrink the rectangle
    // to an empty text's width.
    const QWidget* widget = opt.widget;
    QStyle* style = widget ? widget->style() : QApplication::style();
    const QRect text_rect = style->subElementRect(QStyle::SE_ItemViewItemText, &opt, widget);
    QStyleOptionViewItem blank(opt);
    blank.text.clear();
    style->drawControl(QStyle::CE_ItemViewItem, &blank, painter, widget);

    const QString elided =
        QFontMetrics(opt.font).elidedText(text, Qt::ElideLeft, text_rect.width());
    painter->save();
    painter->setFont(opt.font);
    painter->setPen(opt.palette.color(QPalette::Text));
    painter->drawText(text_rect, Qt::AlignLeft | Qt::AlignVCenter, elided);
    painter->restore();
}

QString TabReplaceDelegate::displayText(const QVariant& value, const QLocale& locale) const
{
    QString text = QStyledItemDelegate::displayText(value, locale);
    text.replace(QLatin1Char('\t'), TAB_REPLACE);
    return text;
}

namespace {

QFont small_font()
{
    QFont f = QApplication::font();
    f.setPointSize(SMALL_FONT_SIZE);
    return f;
}

}  // namespace

ProgressDialog::ProgressDialog(const QString& title, QWidget* parent) : QDialog(parent)
{
    _start_time.start();
    _elapsed_ms = [this] { return _start_time.elapsed(); };
    setWindowTitle(title);
    setWindowFlags((windowFlags() | Qt::CustomizeWindowHint | Qt::WindowTitleHint) &
                   ~(Qt::WindowContextHelpButtonHint | Qt::WindowCloseButtonHint));
    const QFont sf = small_font();
    QFont bold = sf;
    bold.setBold(true);

    auto* column = new QVBoxLayout(this);
    column->setSpacing(6);
    column->setContentsMargins(12, 10, 12, 10);
    _phase_label = new QLabel;
    _phase_label->setObjectName(QStringLiteral("lbl_progress_phase"));
    _phase_label->setFont(bold);
    column->addWidget(_phase_label);
    _label = new QLabel(tr("処理を開始しています..."));
    _label->setObjectName(QStringLiteral("lbl_progress"));
    _label->setFont(sf);
    column->addWidget(_label);
    _bar = new QProgressBar;
    _bar->setObjectName(QStringLiteral("progress_bar"));
    _bar->setFont(bold);
    // Tall enough for its "100%" in the theme's bold text.
    _bar->setFixedHeight(QFontMetrics(bold).height() + 4);
    _bar->setRange(0, 0);
    column->addWidget(_bar);
    auto* buttons = new QHBoxLayout;
    _time_label = new QLabel;
    _time_label->setObjectName(QStringLiteral("lbl_progress_time"));
    _time_label->setFont(sf);
    _time_label->setAlignment(Qt::AlignLeft | Qt::AlignVCenter);
    buttons->addWidget(_time_label);
    buttons->addStretch(1);
    _btn_cancel = new QPushButton(tr("キャンセル"));
    _btn_cancel->setFont(sf);
    _btn_cancel->setMinimumWidth(80);
    _btn_close = new QPushButton(tr("閉じる"));
    _btn_close->setFont(sf);
    _btn_close->setMinimumWidth(80);
    _btn_close->hide();
    // Enter must not press a button of a running job by accident.
    _btn_cancel->setAutoDefault(false);
    _btn_close->setAutoDefault(false);
    buttons->addWidget(_btn_cancel);
    buttons->addWidget(_btn_close);
    column->addLayout(buttons);
    // Wide enough for a long file name's text; as tall as the rows need.
    setFixedWidth(440);
    setFixedHeight(sizeHint().height());

    connect(_btn_cancel, &QPushButton::clicked, this, [this] { _on_cancel(); });
    connect(_btn_close, &QPushButton::clicked, this, &QDialog::accept);
    _label_timer = new QTimer(this);
    _label_timer->setSingleShot(true);
    connect(_label_timer, &QTimer::timeout, this, [this] {
        _label->setText(_pending_label_text());
        _label_clock.restart();
    });
    _tick_timer = new QTimer(this);
    _tick_timer->setInterval(1000);
    connect(_tick_timer, &QTimer::timeout, this, &ProgressDialog::tick);
    _tick_timer->start();
    tick();
}

QString ProgressDialog::clock_text(qint64 ms)
{
    const qint64 s = std::max<qint64>(0, ms) / 1000;
    if (s >= 3600)
        return QStringLiteral("%1:%2:%3")
            .arg(s / 3600)
            .arg((s / 60) % 60, 2, 10, QLatin1Char('0'))
            .arg(s % 60, 2, 10, QLatin1Char('0'));
    return QStringLiteral("%1:%2").arg(s / 60).arg(s % 60, 2, 10, QLatin1Char('0'));
}

void ProgressDialog::tick()
{
    if (_done)
        return;
    _time_label->setText(tr("経過 %1").arg(clock_text(_elapsed_ms())));
}

void ProgressDialog::update_progress(int pct, const QString& msg)
{
    _set_percent(pct);
    _pending_progress.reset();
    _pending_text = msg;
    _show_pending_soon();
}

void ProgressDialog::update_progress(const JobProgress& progress)
{
    if (_phase != progress.phase) {
        _phase = progress.phase;
        _phase_label->setText(progress_phase_name(progress.phase));
    }
    if (progress.phase == JobPhase::Indexing)
        _bar->setRange(0, 0);  // no count to show: busy until it ends
    else
        _set_percent(progress_percent(progress));
    // The text is made only when the label shows it.
    _pending_progress = progress;
    _show_pending_soon();
}

void ProgressDialog::_set_percent(int pct)
{
    if (_bar->maximum() == 0 && (pct > 0 || _phase == JobPhase::Writing))
        _bar->setRange(0, 100);
    _bar->setValue(pct);
}

QString ProgressDialog::_pending_label_text()
{
    return _pending_progress ? _texts.text(*_pending_progress) : _pending_text;
}

void ProgressDialog::_show_pending_soon()
{
    // Setting the label lays it out and paints it: ten thousand files made
    // a grep's dialog busier than the grep.
    if (!_label_clock.isValid() || _label_clock.elapsed() >= kLabelIntervalMs) {
        _label_timer->stop();
        _label->setText(_pending_label_text());
        _label_clock.restart();
    } else if (!_label_timer->isActive()) {
        _label_timer->start(int(kLabelIntervalMs - _label_clock.elapsed()));
    }
}

void ProgressDialog::_on_cancel()
{
    _btn_cancel->setEnabled(false);
    _btn_cancel->setText(tr("中断中..."));
    Q_EMIT cancelled();
}

void ProgressDialog::set_finished(const QString& msg, bool completed)
{
    _done = true;
    _tick_timer->stop();
    _label_timer->stop();  // a text still waiting must not cover the final one
    // A busy bar has no place to stop at: it shows none.
    const int reached = _bar->maximum() == 0 ? 0 : _bar->value();
    _bar->setRange(0, 100);
    _bar->setValue(completed ? 100 : std::max(0, reached));
    _phase_label->setText(completed ? tr("完了") : tr("中断"));
    _label->setText(msg.isEmpty() ? tr("処理終了しました") : msg);
    const double elapsed = double(_start_time.elapsed()) / 1000.0;
    _time_label->setText(tr("処理時間: %1 秒").arg(elapsed, 0, 'f', 1));
    _btn_cancel->hide();
    _btn_close->show();
    Q_EMIT job_ended();
}

void ProgressDialog::reject()
{
    // Escape and close requests end the dialog only after the job.
    if (_done)
        QDialog::reject();
}

void ProgressDialog::closeEvent(QCloseEvent* event)
{
    if (_done)
        QDialog::closeEvent(event);
    else
        event->ignore();
}

void ProgressDialog::keyPressEvent(QKeyEvent* event)
{
    if (!_done && event->key() == Qt::Key_Escape) {
        event->accept();
        return;
    }
    QDialog::keyPressEvent(event);
}

}  // namespace trawlex::gui
