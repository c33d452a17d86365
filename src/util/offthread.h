// Work done off the calling thread while the calling thread's event loop keeps running, so that a
// window stays answerable during it.
#pragma once

#include <functional>

// Runs `work` on a thread of Qt's pool and returns when it is done; what it raised is raised here.
// The calling thread's events are processed meanwhile. When its event loops are being left (the
// application quits), this still waits for the work: nothing it uses may go while it runs.
void runWhileAnswering(const std::function<void()>& work);
