// The program's work from the command line, without a window (no display needed):
//   vellumo --blog NAME [--count N] [--from YYYY-MM-DD] [--to YYYY-MM-DD] [--width CM]
//           [--docx FILE] [--content FILE] [--index FOLDER] [--afresh]
// The collection, then each output asked for, with the window's core and rules. Progress goes to
// standard error, in the interface language.
#pragma once

#include "appoptions.h"

#include <QStringList>
#include <functional>

namespace commandline {

enum ExitCode { Success = 0, Failure = 1, UsageError = 2 };

// Whether the arguments (the program's name first) ask for the command line rather than the window.
bool wanted(const QStringList& arguments);

struct Streams {
    std::function<void(const QString&)> out; // a line to standard output
    std::function<void(const QString&)> err; // a line to standard error
};

// Runs what the arguments ask for and returns the exit code. Needs a QCoreApplication.
int run(const QStringList& arguments, const VellumoOptions& options, const Streams& streams);

// The help text (what --help prints), in the interface language of `options`.
QString helpText(const VellumoOptions& options);

} // namespace commandline
