#pragma once
// The preview under the result tabs: the lines (cells, paragraphs, bytes)
// around the selected hit, the hit line marked and scrolled into view, every
// match highlighted, and a plain word when the file changed or is gone since
// the FileList was built. The preview is read on a thread of its own, so a
// workbook read from its file never holds up the window; a newer selection
// cancels an older read.

#include <atomic>
#include <memory>
#include <optional>
#include <vector>

#include <QString>
#include <QWidget>

#include "engine/jobs/hit_preview.h"

class QLabel;
class QPlainTextEdit;
class QThread;
class QTimer;

namespace trawlex::gui {

class PreviewPane : public QWidget {
    Q_OBJECT
public:
    explicit PreviewPane(const QFont& font, QWidget* parent = nullptr);
    ~PreviewPane() override;

    // Previews the hit with this ID of the set at db_path; null clears the
    // pane. Nothing is read while the pane is hidden: showing it reads the
    // last hit asked for.
    void show_hit(const QString& db_path, std::optional<qint64> hit_id);

    // What the pane shows now (for tests and screen readers alike: the text
    // of the view and the notice are these in words).
    const HitPreview& preview() const { return _preview; }
    QString notice() const;
    QString text() const;

Q_SIGNALS:
    // A preview was read and shown (or the pane cleared).
    void shown();

protected:
    void showEvent(QShowEvent* event) override;

private:
    void _start();
    void _take(quint64 request, HitPreview preview, QString error);
    void _render();

    QLabel* _title;
    QLabel* _notice;
    QPlainTextEdit* _view;
    QTimer* _debounce;
    QFont _font;
    QString _db_path;
    std::optional<qint64> _hit_id;
    std::optional<std::pair<QString, qint64>> _shown_for;  // what _preview was read for
    HitPreview _preview;
    QString _error;
    quint64 _request = 0;
    std::shared_ptr<std::atomic<bool>> _cancel;
    std::vector<QThread*> _threads;
};

}  // namespace trawlex::gui
