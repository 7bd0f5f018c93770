#pragma once

#include <algorithm>
#include <condition_variable>
#include <deque>
#include <mutex>
#include <thread>
#include <vector>

namespace trawlex {

// How many helper threads a job runs: every core, up to four.
inline unsigned helper_thread_count()
{
    return std::max(1u, std::min(4u, std::thread::hardware_concurrency()));
}

// Helper threads that prepare jobs ahead of the worker thread, which takes
// the results back strictly in its own order: rows, progress texts and their
// order are those of a sequential run, while reading and searching use every
// core. Each thread runs body(); body takes jobs with take() until it gets
// none and hands each back with finish(). Declare the pool as the last member
// of its owner, so that its threads are joined before the owner's state goes.
template <class Job, class JobPtr>
class JobThreads {
public:
    JobThreads() = default;
    ~JobThreads() { stop_and_join(); }
    JobThreads(const JobThreads&) = delete;
    JobThreads& operator=(const JobThreads&) = delete;

    // body(k) runs on thread k.
    template <class Body>
    void start(unsigned count, Body body)
    {
        try {
            for (unsigned k = 0; k < count; ++k)
                threads_.emplace_back([body, k] { body(k); });
        } catch (...) {
            stop_and_join();
            throw;
        }
    }
    // Several jobs at once: one lock and one wake-up for the group, instead
    // of waking a helper thread for every file.
    void submit(std::vector<JobPtr>& jobs)
    {
        if (jobs.empty())
            return;
        {
            const std::lock_guard<std::mutex> lock(mutex_);
            for (auto& job : jobs)
                queue_.push_back(std::move(job));
        }
        jobs.clear();
        wake_.notify_all();
    }
    bool is_done(const Job& job)
    {
        const std::lock_guard<std::mutex> lock(mutex_);
        return job.done;
    }
    void wait(const Job& job)
    {
        std::unique_lock<std::mutex> lock(mutex_);
        waiting_ = true;
        done_.wait(lock, [&] { return job.done; });
        waiting_ = false;
    }

    // On a helper thread: the next job, or an empty one when the pool stops.
    JobPtr take()
    {
        std::unique_lock<std::mutex> lock(mutex_);
        wake_.wait(lock, [&] { return stop_ || !queue_.empty(); });
        if (stop_)
            return JobPtr{};
        JobPtr job = std::move(queue_.front());
        queue_.pop_front();
        return job;
    }
    void finish(Job& job)
    {
        bool notify = false;
        {
            const std::lock_guard<std::mutex> lock(mutex_);
            job.done = true;
            notify = waiting_;
        }
        if (notify)
            done_.notify_all();
    }

private:
    void stop_and_join()
    {
        {
            const std::lock_guard<std::mutex> lock(mutex_);
            stop_ = true;
        }
        wake_.notify_all();
        for (std::thread& t : threads_)
            t.join();
        threads_.clear();
    }

    std::mutex mutex_;
    std::condition_variable wake_;
    std::condition_variable done_;
    std::deque<JobPtr> queue_;
    bool stop_ = false;
    bool waiting_ = false;
    std::vector<std::thread> threads_;
};

}  // namespace trawlex
