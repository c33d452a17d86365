// The program's work from the command line, without a window (no display needed):
//   vellumo --blog NAME [--count N] [--from YYYY-MM-DD] [--to YYYY-MM-DD] [--width CM]
//           [--tag TAG] [--type TYPE] [--no-reblogs] [--docx FILE] [--content FILE] [--index FOLDER]
//           [--afresh] [--quiet]
// The collection, then each output asked for, with the window's core and rules. Progress goes to
// standard error, in the interface language. An existing content file of the blog's posts is its
// archive: kept, brought up to date with the posts published since, and written back.
#pragma once

#include "appoptions.h"
#include "util/cancellation.h"

#include <QStringList>
#include <atomic>
#include <functional>

namespace commandline {

enum ExitCode {
    Success = 0,
    Failure = 1,
    UsageError = 2,
    Partial = 3, // the outputs were written, but something was lost (named on standard error)
};

// Whether the arguments (the program's name first) ask for the command line rather than the window:
// any argument that begins with '-', but the options Qt's windowing takes (-platform, -style, ...).
bool wanted(const QStringList& arguments);

struct Streams {
    std::function<void(const QString&)> out; // a line to standard output
    std::function<void(const QString&)> err; // a line to standard error
};

// A request to stop from outside (a signal): the run ends with the journal kept, nothing half
// written, and the exit status 128 + the signal's number.
struct Stop {
    Cancellation cancellation;
    std::atomic<int> signal = 0;
};

// Runs what the arguments ask for and returns the exit code. Needs a QCoreApplication.
int run(const QStringList& arguments, const VellumoOptions& options, const Streams& streams,
        Stop* stop = nullptr);

// The help text (what --help prints), in the interface language of `options`.
QString helpText(const VellumoOptions& options);

// Ends `stop` on SIGINT and SIGTERM (through the event loop, as Qt asks of signal handlers).
void stopOnSignals(Stop& stop);

} // namespace commandline
