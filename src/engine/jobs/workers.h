#pragma once
// The two background jobs: FileList build and grep run.

#include <atomic>
#include <memory>
#include <optional>
#include <set>
#include <utility>
#include <vector>

#include <QByteArray>
#include <QByteArrayView>
#include <QDateTime>
#include <QObject>
#include <QString>
#include <QStringList>
#include <QVariant>

class WorkerSignals : public QObject {
    Q_OBJECT
public:
    using QObject::QObject;
Q_SIGNALS:
    void progress(int percent, const QString& message);
    void finished(const QString& message);
    void error(const QString& message);
};

class GrepWorkerSignals : public WorkerSignals {
    Q_OBJECT
public:
    using WorkerSignals::WorkerSignals;
Q_SIGNALS:
    // parent_grep_id is an invalid QVariant for a new lineage.
    void grep_done(int root_id, int grep_id, const QVariant& parent_grep_id, const QString& grep_word);
};

struct FileListParams {
    QStringList folders;
    std::set<QString> include_exts;
    std::set<QString> exclude_exts;
    bool text_only = true;
    bool import_text = true;
    bool date_filter = false;
    std::optional<QDateTime> date_value;
    QString date_direction = QStringLiteral("以降に限定");
    bool exclude_special_dirs = false;
    std::optional<std::set<QString>> special_dirs_list;
    bool exclude_hidden_files = false;
    bool path_filter_checked = false;
    QString path_filter_value;
    bool path_filter_regex = false;
    bool size_filter_checked = false;
    std::optional<double> size_filter_kb;
    bool import_size_limit_checked = false;
    std::optional<double> import_size_limit_kb;
    bool import_office_text = false;
};

// The result of reading one non-Office file.
struct ScanResult {
    std::optional<QString> encoding;    // std::nullopt: not text
    std::optional<QByteArray> content;  // decoded text as UTF-8, or null
};

class FileListWorker : public QObject, public FileListParams {
    Q_OBJECT
public:
    explicit FileListWorker(FileListParams params, QObject* parent = nullptr);
    std::unique_ptr<WorkerSignals> signals;

    ScanResult _scan_file(const QString& fpath, qint64 size) const;

public Q_SLOTS:
    void run();
    void cancel();

private:
    std::atomic<bool> cancelled_{false};
};

struct GrepParams {
    QString grep_str;
    bool use_regex = false;
    QString target_mode = QStringLiteral("filelist");
    std::optional<long long> target_root_id;
    std::optional<long long> target_grep_id;
    bool use_cached = true;
    bool use_filepath = true;
    bool use_content = true;
};

// One matching line of a text: its number counted from 1 and its UTF-8 bytes
// without the line break.
struct LineHit {
    qint64 line_no = 0;
    QByteArray line;
};

// The line hits of one UTF-8 text under the grep matching rule, in order.
// Compiles the search text once; one object serves a whole run, on one thread.
class LineSearcher {
public:
    LineSearcher(const QString& grep_str, bool use_regex);
    ~LineSearcher();
    LineSearcher(const LineSearcher&) = delete;
    LineSearcher& operator=(const LineSearcher&) = delete;
    std::vector<LineHit> search(QByteArrayView utf8) const;

private:
    struct Impl;
    std::unique_ptr<Impl> d_;
};

class GrepWorker : public QObject, public GrepParams {
    Q_OBJECT
public:
    explicit GrepWorker(GrepParams params, QObject* parent = nullptr);
    std::unique_ptr<GrepWorkerSignals> signals;

public Q_SLOTS:
    void run();
    void cancel();

private:
    std::atomic<bool> cancelled_{false};
};
