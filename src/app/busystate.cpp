#include "busystate.h"

#include <QWidget>

void BusyState::guard(QWidget* control) {
    guarded_.append(control);
}

void BusyState::begin() {
    if (depth_++ > 0)
        return;
    for (const QPointer<QWidget>& control : std::as_const(guarded_)) {
        if (control && control->isEnabled()) {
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
}
