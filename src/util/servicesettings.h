// Where the blog service lives and how the program identifies itself to it.
#pragma once

#include <QString>
#include <vector>

#include "usererror.h"

class QSettings;

struct ServiceSettings {
    QString apiHost;    // scheme and host, without a trailing slash
    QString apiKey;     // the application's key, sent as the api_key parameter
    QString blogSuffix; // completes a blog name to its host name, e.g. ".tumblr.com"

    // The settings this program was built with.
    static ServiceSettings builtIn();
    // The built-in settings with the user's own key where one is given: `environmentKey` (the
    // variable VELLUMO_API_KEY) first, else `settingsKey` (service/apiKey in the user's settings
    // file), else the key built in. Keys are trimmed; an empty one counts as none.
    static ServiceSettings forUser(const QString& environmentKey, const QString& settingsKey);
    // The same, read from the environment and the user's settings file; what was wrong with that file
    // (it cannot be read, its key is not one text) goes to `warnings`.
    static ServiceSettings forUser(std::vector<UserText>* warnings = nullptr);
    // The same from these settings and this variable.
    static ServiceSettings forUser(QSettings& settings, const QString& environmentKey,
                                   std::vector<UserText>* warnings);
};
