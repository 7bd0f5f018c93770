/*
 * Shows the lines around one hit, read off the GUI thread. show_hit stores the database path and
 * hit ID and restarts a short single-shot timer. When the timer fires, _start cancels the read in
 * progress, numbers a new request and runs build_preview on a new QThread, which posts its result
 * back to _take. _take drops results with a stale request number, stores the preview or error and
 * calls _render, which fills the title, notice and text view and marks the hit line and matches.
 * The destructor cancels the latest read and waits for the threads still listed.
 */
#include "gui/preview_pane.h"

#include <QFontDatabase>
#include <QLabel>
#include <QPlainTextEdit>
#include <QTextBlock>
#include <QThread>
#include <QTimer>
#include <QVBoxLayout>

namespace trawlex::gui {

namespace {

// The colours of the content column's highlights, and of a selected row.
const QColor MATCH_BG(0xFF, 0xD6, 0x00);
const QColor MATCH_FG(0x1E, 0x29, 0x3B);
const QColor HIT_LINE_BG(0xDB, 0xEA, 0xFE);
// Keys held down move the selection faster than a preview is read: only
// where it comes to rest is read.
constexpr int DEBOUNCE_MS = 40;

}  // namespace

PreviewPane::PreviewPane(const QFont& font, QWidget* parent)
    : QWidget(parent), _title(new QLabel), _notice(new QLabel), _view(new QPlainTextEdit),
      _debounce(new QTimer(this)), _font(font)
{
    setObjectName(QStringLiteral("preview_pane"));
    _title->setObjectName(QStringLiteral("lbl_preview_title"));
    _notice->setObjectName(QStringLiteral("lbl_preview_notice"));
    _view->setObjectName(QStringLiteral("txt_preview"));
    _title->setFont(font);
    _notice->setFont(font);
    _notice->setStyleSheet(QStringLiteral("color: #B91C1C;"));
    _notice->setVisible(false);
    _title->setTextInteractionFlags(Qt::TextSelectableByMouse);
    _title->setTextFormat(Qt::PlainText);
    _notice->setTextFormat(Qt::PlainText);
    _view->setReadOnly(true);
    _view->setLineWrapMode(QPlainTextEdit::NoWrap);
    _view->setFont(font);
    _view->setAccessibleName(tr("プレビュー"));
    _view->setPlaceholderText(tr("ヒットを選ぶと、その前後をここに表示します"));
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 2, 0, 0);
    column->setSpacing(2);
    column->addWidget(_title);
    column->addWidget(_notice);
    column->addWidget(_view, 1);
    _debounce->setSingleShot(true);
    _debounce->setInterval(DEBOUNCE_MS);
    connect(_debounce, &QTimer::timeout, this, &PreviewPane::_start);
}

PreviewPane::~PreviewPane()
{
    // Older reads had their flags set when _start replaced them, so only the latest needs setting.
    if (_cancel)
        _cancel->store(true);
    for (QThread* t : _threads) {
        t->wait();
        delete t;
    }
}

void PreviewPane::show_hit(const QString& db_path, std::optional<qint64> hit_id)
{
    _db_path = db_path;
    _hit_id = hit_id;
    // While hidden, only the wanted hit is stored; showEvent starts the timer, and the read
    // happens then.
    if (isVisible())
        _debounce->start();
}

void PreviewPane::showEvent(QShowEvent* event)
{
    QWidget::showEvent(event);
    // Each show restarts the timer, so only the last hit asked for while hidden is read, and a hit
    // already on screen is not read again (see _start).
    _debounce->start();
}

void PreviewPane::_start()
{
    // The old read stops posting on its own check of the flag; if its result is already queued,
    // _take drops it because the request number has moved on.
    if (_cancel)
        _cancel->store(true);
    const quint64 request = ++_request;
    // A clear also goes through _take, so it passes the request check and emits shown.
    if (!_hit_id) {
        _take(request, HitPreview{}, QString());
        return;
    }
    // The set and hit already on screen are not read again; only shown is emitted, and any older
    // read in flight was cancelled just above.
    if (_shown_for && _shown_for->first == _db_path && _shown_for->second == *_hit_id) {
        Q_EMIT shown();
        return;
    }
    _cancel = std::make_shared<std::atomic<bool>>(false);
    const QString db_path = _db_path;
    const qint64 id = *_hit_id;
    // Cleared while a read runs, so asking again for this hit before the read ends starts a new
    // read rather than claiming it is shown.
    _shown_for.reset();
    // The worker copies the path, ID, request number and cancel flag, so it reads none of the
    // pane's fields; this is used only to post the result back.
    QThread* thread = QThread::create([this, db_path, id, request, cancel = _cancel] {
        HitPreview preview;
        QString error;
        try {
            preview = build_preview(db_path, id, cancel.get());
        } catch (const std::exception& e) {
            // An exception becomes the error text shown in the notice, and the preview stays
            // default.
            error = QString::fromUtf8(e.what());
        }
        // A cancelled read posts nothing.
        if (cancel->load())
            return;
        // The pane waits for its threads before it goes, so it is there.
        QMetaObject::invokeMethod(
            this, [this, request, preview = std::move(preview), error]() mutable {
                // The queued call targets the pane, so this runs on the pane's thread.
                _take(request, std::move(preview), error);
            },
            Qt::QueuedConnection);
    });
    _threads.push_back(thread);
    // Runs on the pane's thread once the worker ends, so the destructor waits only for threads
    // whose finish has not yet been handled.
    connect(thread, &QThread::finished, this, [this, thread] {
        std::erase(_threads, thread);
        thread->deleteLater();
    });
    thread->start();
}

void PreviewPane::_take(quint64 request, HitPreview preview, QString error)
{
    if (request != _request)
        return;  // a newer selection is being read
    _preview = std::move(preview);
    _error = std::move(error);
    // Only a successful read of a real hit is remembered, so after an error the same hit is read
    // again when asked for.
    if (_hit_id && _error.isEmpty())
        _shown_for = std::make_pair(_db_path, *_hit_id);
    else
        _shown_for.reset();
    _render();
    Q_EMIT shown();
}

QString PreviewPane::notice() const
{
    // An error replaces every other notice.
    if (!_error.isEmpty())
        return tr("プレビューを読み込めませんでした: %1").arg(_error);
    if (!_hit_id)
        return QString();
    const HitPreview& p = _preview;
    QStringList parts;
    // Sentences add up, joined by spaces. A gone file with nothing read gets no could-not-read
    // sentence, because the gone sentence already gives the reason.
    if (p.file_state == PreviewFileState::Gone)
        parts << tr("ファイルが見つかりません（FileList作成後に削除または移動されています）。");
    else if (p.file_state == PreviewFileState::Changed)
        parts << tr("ファイルはFileList作成後に変更されています。");
    if (p.kind == HitKind::Path)
        parts << tr("パスの一致です。内容のプレビューはありません。");
    else if (p.source == PreviewSource::Nothing && p.file_state != PreviewFileState::Gone)
        parts << tr("内容を読み込めませんでした。");
    else if (p.source != PreviewSource::Nothing && p.hit_line < 0)
        parts << tr("該当箇所が見つかりません。");
    return parts.join(QLatin1Char(' '));
}

QString PreviewPane::text() const
{
    return _view->toPlainText();
}

void PreviewPane::_render()
{
    const HitPreview& p = _preview;
    QString title;
    if (_hit_id && !p.path.isEmpty()) {
        title = p.path;
        // Text hits show the location as a line number, binary hits show "@" and the offset, and
        // office hits show the location text as is; path hits show the path alone.
        if (p.kind == HitKind::Text)
            title += QStringLiteral("  ") + tr("%1 行目").arg(p.location);
        else if (p.kind == HitKind::Binary)
            title += QStringLiteral("  @") + p.location;
        else if (p.kind == HitKind::Office)
            title += QStringLiteral("  ") + p.location;
        if (p.source == PreviewSource::StoredText)
            title += QStringLiteral("  ") + tr("（FileListの保存テキスト）");
    }
    _title->setText(title);
    const QString note = notice();
    _notice->setText(note);
    _notice->setVisible(!note.isEmpty());

    // Binary previews take the system fixed-width font so byte columns line up; other kinds go
    // back to the constructor's font.
    _view->setFont(p.kind == HitKind::Binary ? QFontDatabase::systemFont(QFontDatabase::FixedFont) : _font);
    qsizetype label_width = 0;
    for (const PreviewLine& line : p.lines)
        label_width = std::max(label_width, line.label.size());
    QString all;
    std::vector<qsizetype> starts;  // where each line's text begins in all
    for (const PreviewLine& line : p.lines) {
        if (!all.isEmpty())
            all += QLatin1Char('\n');
        all += line.label.rightJustified(label_width) + QStringLiteral(" │ ");
        // Match ranges count from the start of a line's own text; starts maps them to positions in
        // the whole document.
        starts.push_back(all.size());
        QString shown = line.text;
        // Line breaks become spaces so each PreviewLine stays one block, with block number equal
        // to line index as findBlockByNumber needs. Each replacement is one character for one, so
        // ranges keep their positions.
        shown.replace(QLatin1Char('\n'), QLatin1Char(' '));
        shown.replace(QLatin1Char('\r'), QLatin1Char(' '));
        all += shown;
        // The ellipsis goes after the text, so it shifts no match.
        if (line.cut)
            all += QChar(0x2026);
    }
    _view->setPlainText(all);

    QList<QTextEdit::ExtraSelection> marks;
    QTextDocument* doc = _view->document();
    // The mark is full-width so the whole row is tinted, not only its text.
    if (p.hit_line >= 0 && p.hit_line < int(p.lines.size())) {
        QTextEdit::ExtraSelection line;
        line.format.setBackground(HIT_LINE_BG);
        line.format.setProperty(QTextFormat::FullWidthSelection, true);
        line.cursor = QTextCursor(doc->findBlockByNumber(p.hit_line));
        marks << line;
    }
    for (size_t i = 0; i < p.lines.size(); ++i) {
        for (const MatchRange& r : p.lines[i].ranges) {
            QTextEdit::ExtraSelection m;
            m.format.setBackground(MATCH_BG);
            m.format.setForeground(MATCH_FG);
            m.cursor = QTextCursor(doc);
            // For example, with a label width of 2 the first line's text starts at 2 + 3 = 5, so a
            // range 4 to 7 covers document positions 9 to 12.
            m.cursor.setPosition(int(starts[i] + r.start));
            m.cursor.setPosition(int(starts[i] + r.end), QTextCursor::KeepAnchor);
            marks << m;
        }
    }
    _view->setExtraSelections(marks);
    if (p.hit_line >= 0 && p.hit_line < int(p.lines.size())) {
        QTextCursor at(doc->findBlockByNumber(p.hit_line));
        // The cursor goes to the hit line's first match, or else to the line's start, before it is
        // centred.
        if (!p.lines[size_t(p.hit_line)].ranges.empty())
            at.setPosition(int(starts[size_t(p.hit_line)] + p.lines[size_t(p.hit_line)].ranges.front().start));
        _view->setTextCursor(at);
        _view->centerCursor();
        _view->ensureCursorVisible();
        // A pane shown just now gets its width later: the match (far right
        // in a long line) is brought into view again then.
        QTimer::singleShot(0, _view, [view = _view] { view->ensureCursorVisible(); });
    } else {
        // Without a hit line the view starts at the top.
        _view->moveCursor(QTextCursor::Start);
    }
}

}  // namespace trawlex::gui
