#pragma once
// Copies a database's write-ahead log into the file (a passive checkpoint,
// which never waits for the writer) on a thread of its own, once at the
// start and again each time it is asked, so that the copy of what one
// transaction committed runs beside the writing of the next.

#include <condition_variable>
#include <mutex>
#include <thread>

#include <QString>

namespace trawlex {

class LogCopier {
public:
    explicit LogCopier(const QString& db_path);
    // Ends after the copy under way, if any.
    ~LogCopier();
    LogCopier(const LogCopier&) = delete;
    LogCopier& operator=(const LogCopier&) = delete;

    // Copies again once the copy under way, if any, is done (asks made
    // meanwhile count as one).
    void copy_again();

private:
    void loop(const QString& db_path);

    std::mutex mutex_;
    std::condition_variable wake_;
    bool asked_ = true;
    bool closing_ = false;
    std::thread thread_;
};

}  // namespace trawlex
