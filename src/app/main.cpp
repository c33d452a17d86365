#include "language.h"
#include "vellumomain.h"

#include <QApplication>
#include <QIcon>
#include <QStandardPaths>

int main(int argc, char* argv[]) {
    QApplication app(argc, argv);
    QApplication::setApplicationName(QStringLiteral("vellumo"));
    QApplication::setOrganizationName(QStringLiteral("vellumo"));
    QApplication::setOrganizationDomain(QStringLiteral("vellumo.org"));
    // Matches the window to its desktop entry, whose icon the desktop then shows.
    QGuiApplication::setDesktopFileName(QStringLiteral("org.vellumo.Vellumo"));
    QApplication::setWindowIcon(QIcon(QStringLiteral(":/icons/org.vellumo.Vellumo.svg")));
    installQtTranslations(getOSLanguageCode());
    TtfVellumo::Options options;
    options.service = ServiceSettings::forUser(); // the user's own key, where one is given
    options.journalDir =
        QStandardPaths::writableLocation(QStandardPaths::AppDataLocation) + QStringLiteral("/journals");
    TtfVellumo window(options);
    tfVellumo = &window;
    window.show();
    return app.exec();
}
