#include "offthread.h"

#include <QEventLoop>
#include <QFutureWatcher>
#include <QtConcurrent/QtConcurrentRun>
#include <exception>

void runWhileAnswering(const std::function<void()>& work) {
    std::exception_ptr failure;
    // Everything is caught on the pool's thread; the exception goes back as it was raised.
    QFuture<void> future = QtConcurrent::run([&work, &failure] {
        try {
            work();
        } catch (...) {
            failure = std::current_exception();
        }
    });
    QFutureWatcher<void> watcher;
    QEventLoop loop;
    QObject::connect(&watcher, &QFutureWatcherBase::finished, &loop, &QEventLoop::quit);
    watcher.setFuture(future);
    if (!future.isFinished())
        loop.exec();
    future.waitForFinished(); // also when the loop was left early
    if (failure)
        std::rethrow_exception(failure);
}
