#pragma once
// Time stamps in the stored form "%Y-%m-%d %H:%M:%S", local time.

#include <ctime>

#include <QByteArray>

namespace trawlex {

QByteArray local_ts(time_t t);

// The current local time in the stored form; formatting is redone only when
// the second changes, because the grep takes it once per file.
class NowStamp {
public:
    const QByteArray& get()
    {
        const time_t t = std::time(nullptr);
        if (text_.isEmpty() || t != last_) {
            last_ = t;
            text_ = local_ts(t);
        }
        return text_;
    }
private:
    time_t last_ = 0;
    QByteArray text_;
};

}  // namespace trawlex
