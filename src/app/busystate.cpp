#include "busystate.h"

#include <QApplication>
#include <QWidget>

void BusyState::guard(QWidget* control) {
    guarded_.append(control);
}

void BusyState::begin() {
    if (depth_++ > 0)
        return;
    // A disabled control hands the focus to the next one: it is taken back, so that a key pressed
    // meanwhile reaches no other control, and returned to the control once it is enabled again.
    QWidget* focused = QApplication::focusWidget();
    for (const QPointer<QWidget>& control : std::as_const(guarded_)) {
        if (control && control->isEnabled()) {
            if (focused && (focused == control || control->isAncestorOf(focused)))
                focusedBefore_ = focused;
            control->setEnabled(false);
            disabled_.append(control);
        }
    }
    if (focusedBefore_ && QApplication::focusWidget() && QApplication::focusWidget() != focusedBefore_)
        QApplication::focusWidget()->clearFocus();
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
