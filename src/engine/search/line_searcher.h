#pragma once
// The grep's matching rule over whole UTF-8 texts, giving matching lines.

#include <atomic>
#include <memory>
#include <vector>

#include <QByteArray>
#include <QByteArrayView>
#include <QString>

namespace trawlex {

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
    // Lines that the searches so far could not decide within the pattern
    // engine's limits (a pattern that backtracks without end): they are
    // not among the hits, and a run must say that it may have missed them.
    qint64 undecided_lines() const;
    // A flag that, once set, ends a pattern search at the next line: the
    // hits found so far are returned. Null (the default) for none.
    void set_stop_flag(const std::atomic<bool>* stop);

private:
    struct Impl;
    std::unique_ptr<Impl> d_;
};

}  // namespace trawlex
