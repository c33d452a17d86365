// A thread that goes with its handle: the handle's destructor asks the thread to stop and waits for
// it. An owner keeps its handles as its last members, so that each thread is gone before any member it
// uses; the rule lives in the type, and reordering the other members cannot break it.
#pragma once

#include <QThread>
#include <functional>
#include <memory>

class JoiningThread {
public:
    JoiningThread() = default;
    JoiningThread(JoiningThread&&) noexcept = default;
    JoiningThread& operator=(JoiningThread&& other) noexcept {
        if (this != &other) {
            join();
            thread_ = std::move(other.thread_);
            stop_ = std::move(other.stop_);
        }
        return *this;
    }
    JoiningThread(const JoiningThread&) = delete;
    JoiningThread& operator=(const JoiningThread&) = delete;
    ~JoiningThread() { join(); }

    // Runs `work` on a thread of its own; `stop` asks it to end (it is called before the wait, on the
    // thread that lets the handle go). Returns false, and runs nothing, when the system gives no
    // thread.
    bool start(std::function<void()> work, std::function<void()> stop,
               QThread::Priority priority = QThread::InheritPriority) {
        join();
        stop_ = std::move(stop);
        thread_.reset(QThread::create(std::move(work)));
        thread_->start(priority);
        if (thread_->isRunning() || thread_->isFinished())
            return true;
        thread_.reset();
        stop_ = nullptr;
        return false;
    }
    // Asks the thread to stop and waits for it; nothing when there is none.
    void join() {
        if (!thread_)
            return;
        if (stop_)
            stop_();
        thread_->wait();
        thread_.reset();
        stop_ = nullptr;
    }
    bool joinable() const { return thread_ != nullptr; }

private:
    std::unique_ptr<QThread> thread_;
    std::function<void()> stop_;
};
