// Asking a long action to stop: the action checks between its steps, and waits for the network or
// for a pause end early when it is asked.
#pragma once

#include <QObject>
#include <atomic>
#include <exception>

// Raised where a long action notices that it was asked to stop (or that the application's event
// loops are being left); the action ends without showing or saving anything more.
class Cancelled : public std::exception {
public:
    const char* what() const noexcept override { return "cancelled"; }
};

// Requested on one thread, it may be read on any (its signal reaches other threads queued).
class Cancellation : public QObject {
    Q_OBJECT
public:
    bool isRequested() const { return requested_; }
    void request();
    void reset() { requested_ = false; }
    void throwIfRequested() const;

signals:
    void requested();

private:
    std::atomic<bool> requested_ = false;
};
