// a11y-window <api-host> <blog> <folder> [<speech log>]: the window on a real display with the
// accessibility bridge, going through what a user does (collect the blog's posts, write the document
// and the index of words into <folder>), so that a listener on the accessibility bus, or a screen
// reader, hears how each action ends. With a screen reader's debug log (Orca's), each action waits
// until the reader has spoken its result, as a user would: the reader reads the notice's text when it
// comes to the event, seconds later while its log is written.
// The interface language comes from the environment, as for the program.
#include "vellumomain.h"

#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QLabel>
#include <QLineEdit>
#include <QThread>
#include <cstdio>

namespace {

// Lets the bus carry what happened for a while.
void settle(int ms) {
    QElapsedTimer waited;
    waited.start();
    while (waited.elapsed() < ms) {
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
        QThread::msleep(10);
    }
}

// Waits until the speech log has a line spoken that holds `text` (at most two minutes); without a log,
// a short while.
bool waitUntilSpoken(const QString& speechLog, const QString& text) {
    if (speechLog.isEmpty()) {
        settle(800);
        return true;
    }
    QElapsedTimer waited;
    waited.start();
    while (waited.elapsed() < 120'000) {
        settle(250);
        QFile log(speechLog);
        if (!log.open(QIODevice::ReadOnly))
            continue;
        for (const QByteArray& line : log.readAll().split('\n'))
            if (line.contains("SPEECH OUTPUT:") && QString::fromUtf8(line).contains(text))
                return true;
    }
    std::fprintf(stderr, "a11y-window: not spoken within two minutes: %s\n", qPrintable(text));
    return false;
}

} // namespace

int main(int argc, char** argv) {
    QApplication app(argc, argv);
    QCoreApplication::setApplicationName(QStringLiteral("vellumo"));
    if (argc < 4) {
        std::fprintf(stderr, "usage: a11y-window <api-host> <blog> <folder> [<speech log>]\n");
        return 2;
    }
    const QString speechLog = argc > 4 ? QString::fromLocal8Bit(argv[4]) : QString();
    Dialogs::setUnattended(true); // messages are recorded, not shown
    TtfVellumo::Options options;
    options.service = ServiceSettings{QString::fromLocal8Bit(argv[1]), QStringLiteral("a11ykey0123"),
                                      QStringLiteral(".tumblr.com")};
    TtfVellumo window(options);
    window.show();
    window.activateWindow(); // as the program does: the keyboard's focus in the window
    settle(1500);            // the listener finds the window
    bool spoken = waitUntilSpoken(speechLog, window.teBlogPrefix->accessibleName());
    window.teBlogPrefix->setText(QString::fromLocal8Bit(argv[2]));
    window.sbSearchClick();
    spoken = waitUntilSpoken(speechLog, window.laNotice->text()) && spoken;
    const QDir folder(QString::fromLocal8Bit(argv[3]));
    window.createWordDocument(folder.filePath(QStringLiteral("book.docx")));
    spoken = waitUntilSpoken(speechLog, window.laNotice->text()) && spoken;
    folder.mkpath(QStringLiteral("index"));
    Dialogs::setNextDirectory(folder.filePath(QStringLiteral("index")));
    window.sbIndexOfWordsCreateClick();
    spoken = waitUntilSpoken(speechLog, window.laNotice->text()) && spoken;
    settle(1200);
    return window.fListOfJSONValue.postCount() > 0 && spoken ? 0 : 1;
}
