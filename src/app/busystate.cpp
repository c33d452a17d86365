#include "busystate.h"

#include <QApplication>
#include <QWidget>

void BusyState::guard(QWidget* control) {
    guarded_.append(control);
}

void BusyState::begin() {
    if (depth_++ > 0)
        return;
    // A control disabled while it has the focus hands it to the next one (a screen reader would name
    // that one, and a key pressed meanwhile would reach it): the focus is taken off first, so that it
    // goes nowhere, and is returned to the control once it is enabled again.
    QWidget* focused = QApplication::focusWidget();
    for (const QPointer<QWidget>& control : std::as_const(guarded_)) {
        if (control && control->isEnabled()) {
            if (focused && (focused == control || control->isAncestorOf(focused))) {
                focusedBefore_ = focused;
                focused->clearFocus();
            }
            control->setEnabled(false);
            disabled_.append(control);
        }
    }
}

void BusyState::end() {
    if (depth_ == 0 || --depth_ > 0)
        return;
    for (const QPointer<QWidget>& control : std::as_const(disabled_))
        if (control)
            control->setEnabled(true);
    disabled_.clear();
    if (focusedBefore_ && focusedBefore_->isEnabled() && focusedBefore_->isVisible() &&
        (!QApplication::focusWidget() || QApplication::focusWidget()->window() == focusedBefore_->window()))
        focusedBefore_->setFocus(Qt::OtherFocusReason);
    focusedBefore_.clear();
    if (idle_)
        idle_();
}
