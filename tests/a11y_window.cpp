// a11y-window <api-host> <blog> <folder> [<pause ms>]: the window on a real display with the accessibility
// bridge, going through what a user does (collect the blog's posts, write the document and the index of words
// into <folder>), so that a listener on the accessibility bus hears how each action ends. The interface
// language comes from the environment, as for the program.
#include "vellumomain.h"

#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QLineEdit>
#include <QThread>
#include <algorithm>
#include <cstdio>
#include <cstdlib>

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

} // namespace

int main(int argc, char** argv) {
    QApplication app(argc, argv);
    QCoreApplication::setApplicationName(QStringLiteral("vellumo"));
    if (argc < 4) {
        std::fprintf(stderr, "usage: a11y-window <api-host> <blog> <folder> [<pause ms>]\n");
        return 2;
    }
    // A screen reader takes its time over each event: the pause after each action lets it catch up.
    const int pause = argc > 4 ? std::max(800, std::atoi(argv[4])) : 800;
    Dialogs::setUnattended(true); // messages are recorded, not shown
    TtfVellumo::Options options;
    options.service = ServiceSettings{QString::fromLocal8Bit(argv[1]), QStringLiteral("a11ykey0123"),
                                      QStringLiteral(".tumblr.com")};
    TtfVellumo window(options);
    window.show();
    window.activateWindow(); // as the program does: the keyboard's focus in the window
    settle(1500);            // the listener finds the window
    window.teBlogPrefix->setText(QString::fromLocal8Bit(argv[2]));
    window.sbSearchClick();
    settle(pause);
    const QDir folder(QString::fromLocal8Bit(argv[3]));
    window.createWordDocument(folder.filePath(QStringLiteral("book.docx")));
    settle(pause);
    folder.mkpath(QStringLiteral("index"));
    Dialogs::setNextDirectory(folder.filePath(QStringLiteral("index")));
    window.sbIndexOfWordsCreateClick();
    settle(pause + 1200);
    return window.fListOfJSONValue.postCount() > 0 ? 0 : 1;
}
