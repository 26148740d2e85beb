// Runs jobs one at a time, in the order they were posted, on a thread of its
// own: the page's calls (key derivation, sealing, file writes) leave the
// window's thread free for keys and drawing. It is the one thread the program
// starts.
#pragma once

#include <condition_variable>
#include <deque>
#include <functional>
#include <mutex>
#include <thread>

namespace orvenda {

class CallQueue {
public:
    CallQueue();
    // Runs every job already posted, then ends the thread.
    ~CallQueue();
    CallQueue(const CallQueue&) = delete;
    CallQueue& operator=(const CallQueue&) = delete;

    // Queues a job; it runs after every job posted before it. A job must not throw.
    void post(std::function<void()> job);

    // Waits until every job posted so far has run.
    void drain();

private:
    void run();

    std::mutex mutex_;
    std::condition_variable work_;
    std::condition_variable done_;
    std::deque<std::function<void()>> jobs_;
    bool running_job_ = false;
    bool stopping_ = false;
    std::thread thread_;  // last: it starts once the rest is ready
};

}  // namespace orvenda
