/*
 * Sets the stop flag once and signals only the first request; throwIfRequested raises Cancelled.
 */
#include "cancellation.h"

void Cancellation::request() {
    if (requested_)
        return;
    requested_ = true;
    emit requested();
}

void Cancellation::throwIfRequested() const {
    if (requested_)
        throw Cancelled();
}
