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

// Whether the window would find no display: Qt's own platforms for a desktop need one, and without it
// (a server, cron, ssh without forwarding) Qt aborts.
bool displayMissing(const QStringList& arguments) {
#if defined(Q_OS_LINUX)
    QString platform = qEnvironmentVariable("QT_QPA_PLATFORM");
    for (qsizetype i = 1; i < arguments.size(); ++i) {
        if ((arguments[i] == u"-platform" || arguments[i] == u"--platform") && i + 1 < arguments.size())
            platform = arguments[i + 1];
        else if (arguments[i].startsWith(u"-platform=") || arguments[i].startsWith(u"--platform="))
            platform = arguments[i].section(u'=', 1);
    }
    const QString name = platform.section(u':', 0, 0);
    if (!name.isEmpty() && name != u"xcb" && !name.startsWith(u"wayland"))
        return false; // offscreen, vnc, eglfs, ...: no desktop's display needed
    return qEnvironmentVariableIsEmpty("DISPLAY") && qEnvironmentVariableIsEmpty("WAYLAND_DISPLAY");
#else
    Q_UNUSED(arguments);
    return false;
#endif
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
    if (displayMissing(arguments)) {
        Language language;
        language.chooseLanguage(getOSLanguageCode());
        writeLine(stderr,
                  QStringLiteral("vellumo: ") +
                      language.translate(QStringLiteral(
                          "the window needs a display, and there is none (DISPLAY and WAYLAND_DISPLAY are "
                          "not set); the command line needs none: vellumo --help")));
        return 1;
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
