#include "commandline.h"
#include "language.h"
#include "util/version.h"
#include "vellumomain.h"

#include <QApplication>
#include <QIcon>
#include <QStandardPaths>
#include <cstdio>

namespace {

void setIdentity() {
    QCoreApplication::setApplicationName(QStringLiteral("vellumo"));
    QCoreApplication::setOrganizationName(QStringLiteral("vellumo"));
    QCoreApplication::setOrganizationDomain(QStringLiteral("vellumo.org"));
    QCoreApplication::setApplicationVersion(QStringLiteral(VELLUMO_VERSION));
}

// What the window and the command line take from this machine and this user.
VellumoOptions userOptions() {
    VellumoOptions options;
    options.service = ServiceSettings::forUser(&options.settingsWarnings); // the user's own key, if given
    options.journalDir =
        QStandardPaths::writableLocation(QStandardPaths::AppDataLocation) + QStringLiteral("/journals");
    return options;
}

void writeLine(std::FILE* stream, const QString& line) {
    std::fputs((line + u'\n').toLocal8Bit().constData(), stream);
    std::fflush(stream);
}

} // namespace

int main(int argc, char* argv[]) {
    QStringList arguments;
    for (int i = 0; i < argc; ++i)
        arguments << QString::fromLocal8Bit(argv[i]);
    if (commandline::wanted(arguments)) {
        // No window: no display is needed.
        QCoreApplication app(argc, argv);
        setIdentity();
        installQtTranslations(getOSLanguageCode());
        commandline::Stop stop;
        commandline::stopOnSignals(stop); // SIGINT and SIGTERM end the run cleanly
        return commandline::run(QCoreApplication::arguments(), userOptions(),
                                {[](const QString& line) { writeLine(stdout, line); },
                                 [](const QString& line) { writeLine(stderr, line); }},
                                &stop);
    }
    QApplication app(argc, argv);
    setIdentity();
    // Matches the window to its desktop entry, whose icon the desktop then shows.
    QGuiApplication::setDesktopFileName(QStringLiteral("org.vellumo.Vellumo"));
    QApplication::setWindowIcon(QIcon(QStringLiteral(":/icons/org.vellumo.Vellumo.svg")));
    installQtTranslations(getOSLanguageCode());
    TtfVellumo window(userOptions());
    tfVellumo = &window;
    window.show();
    window.activateWindow(); // the keyboard's focus in the blog's field, where a user begins
    return app.exec();
}
