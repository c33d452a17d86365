// Where the blog service lives and how the program identifies itself to it.
#pragma once

#include <QString>

struct ServiceSettings {
    QString apiHost;    // scheme and host, without a trailing slash
    QString apiKey;     // the application's key, sent as the api_key parameter
    QString blogSuffix; // completes a blog name to its host name, e.g. ".tumblr.com"

    // The settings this program was built with.
    static ServiceSettings builtIn();
};
