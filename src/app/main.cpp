#include "language.h"
#include "vellumomain.h"

#include <QApplication>

int main(int argc, char* argv[]) {
    QApplication app(argc, argv);
    QApplication::setApplicationName(QStringLiteral("vellumo"));
    installQtTranslations(getOSLanguageCode());
    TtfVellumo window;
    tfVellumo = &window;
    window.show();
    return app.exec();
}
