// A lock on a file that the system holds for this process while it lives: it lets go when the process
// ends, however it ends, so a lock that no process holds never blocks, whatever the file holds or
// whichever host wrote it. The file names the process that holds it.
#pragma once

#include <QString>

class RunLock {
public:
    enum class State {
        Held,   // this process holds it
        Busy,   // another live process holds it (holder() names it)
        Failed, // the lock file cannot be made or locked (failure() says why)
    };

    explicit RunLock(QString path);
    ~RunLock(); // lets go of the lock, and removes its file
    RunLock(const RunLock&) = delete;
    RunLock& operator=(const RunLock&) = delete;

    State state() const { return state_; }
    const QString& path() const { return path_; }
    // Busy: the process that holds it, as its file names it ("process 4711 on host1"), or empty.
    const QString& holder() const { return holder_; }
    // Held: the file named a process that let go without emptying it (killed, or another host's):
    // that process, as its file named it; empty when the file was empty.
    const QString& tookOverFrom() const { return tookOverFrom_; }
    const QString& failure() const { return failure_; }

private:
    QString path_;
    State state_ = State::Failed;
    QString holder_, tookOverFrom_, failure_;
    int fd_ = -1;
};
