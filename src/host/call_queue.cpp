/*
 * One worker thread takes jobs from a deque under mutex_: post() wakes it through work_, and it
 * wakes drain() through done_ when the deque has run empty.
 */
#include "call_queue.hpp"

namespace orvenda {

CallQueue::CallQueue() : thread_([this] { run(); }) {}

CallQueue::~CallQueue() {
    {
        std::lock_guard lock(mutex_);
        stopping_ = true;
    }
    work_.notify_one();
    thread_.join();
}

void CallQueue::post(std::function<void()> job) {
    {
        std::lock_guard lock(mutex_);
        jobs_.push_back(std::move(job));
    }
    work_.notify_one();
}

void CallQueue::drain() {
    std::unique_lock lock(mutex_);
    done_.wait(lock, [this] { return jobs_.empty() && !running_job_; });
}

void CallQueue::run() {
    std::unique_lock lock(mutex_);
    for (;;) {
        work_.wait(lock, [this] { return stopping_ || !jobs_.empty(); });
        if (jobs_.empty()) return;  // stopping, and nothing left to run
        std::function<void()> job = std::move(jobs_.front());
        jobs_.pop_front();
        // Keeps drain() waiting while the job has left the deque but not finished.
        running_job_ = true;
        lock.unlock();
        // Runs unlocked, so a job may post others; a job that called drain() would wait for
        // itself.
        job();
        job = nullptr;  // what it holds goes before the next job starts
        lock.lock();
        running_job_ = false;
        if (jobs_.empty()) done_.notify_all();
    }
}

}  // namespace orvenda
