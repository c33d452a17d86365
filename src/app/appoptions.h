// What the window and the command line take from outside.
#pragma once

#include "collect/postcollector.h"
#include "language.h"
#include "util/clock.h"
#include "util/servicesettings.h"
#include "worddoc/picturesource.h"

#include <QLocale>
#include <QString>
#include <memory>
#include <optional>

// What the program takes from outside: replaced in tests.
struct VellumoOptions {
    std::shared_ptr<const Clock> clock;    // the system clock when empty
    std::optional<QString> osLanguageCode; // the user's locale when empty
    ServiceSettings service = ServiceSettings::builtIn();
    RetryPolicy retry;
    HttpOptions pictureOptions = HttpPictureSource::defaultOptions();
    QLocale collationLocale = QLocale::system(); // orders the word index
    // Where the journals of collections are kept, so that a collection can be continued; none when
    // empty (the program gives the user's data folder).
    QString journalDir;
    // What reading the settings found wrong (the key built in is used then).
    std::vector<UserText> settingsWarnings;
};

using TtfVellumoOptions = VellumoOptions;

// Warnings about the key in use (a settings file that cannot be read, a key that is not text).
QStringList keyWarnings(const Language& language, const std::vector<UserText>& warnings);
