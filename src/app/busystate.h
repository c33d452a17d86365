// Keeps the buttons that start a long action or change the working set disabled while one runs.
#pragma once

#include <functional>

#include <QList>
#include <QPointer>

class QWidget;

class BusyState {
public:
    // A control to disable while busy.
    void guard(QWidget* control);
    bool isBusy() const { return depth_ > 0; }

    void begin();
    void end();
    // Called as the last long action ends, after the controls are enabled again.
    void onIdle(std::function<void()> idle) { idle_ = std::move(idle); }

private:
    QList<QPointer<QWidget>> guarded_;
    QList<QPointer<QWidget>> disabled_; // those this state disabled, to be enabled again
    QPointer<QWidget> focusedBefore_;   // the focus's control when it was disabled, to be given it again
    int depth_ = 0;
    std::function<void()> idle_;
};

// Busy for the scope's life; ends on every way out, exceptions included.
class BusyScope {
public:
    explicit BusyScope(BusyState& state) : state_(state) { state_.begin(); }
    ~BusyScope() { state_.end(); }
    BusyScope(const BusyScope&) = delete;
    BusyScope& operator=(const BusyScope&) = delete;

private:
    BusyState& state_;
};
