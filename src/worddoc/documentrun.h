// One document of the collected posts, as the window and the command line make it: the document's
// settings from the request, the pictures fetched from the web, and the end told in the interface's
// language. The caller supplies a sink: a bar, a log list and labels, or standard error.
#pragma once

#include "collect/httpclient.h"
#include "collect/postpages.h"
#include "documentbuilder.h"
#include "util/servicesettings.h"
#include "util/usererror.h"

#include <QString>
#include <QStringList>
#include <functional>

struct DocumentRequest {
    QString filePath;
    QString pictureWidthText = QStringLiteral("12"); // as typed, in centimetres
    QString blogName;
    // The service's information on the blog (null where none came): the title page's, when it is the
    // named blog's (posts loaded from a file may be another blog's).
    Json blogInfo;
    QString documentLanguage = QStringLiteral("en-US"); // the language tag of the document's text
};

// Where the document's making reports. Every member may be left empty.
struct DocumentSink {
    std::function<void(int min, int max)> progressRange;
    std::function<void()> progressStep;                // one post more
    std::function<void(const QString&)> logLine;       // each post as it is written, and what failed
    std::function<void(const QString&)> pictureFailed; // the log line of a picture that is missing
    std::function<void()> processEvents;               // raises Cancelled to stop
    // Pictures fetched ahead so far ("3 of 6 pictures fetched").
    std::function<void(const QString& text, int fetched, int total)> pictureProgress;
    std::function<void(const QString& text)> saving; // the posts are written; saving begins
};

struct DocumentOutcome {
    DocumentBuilder::Result result;
    // What is said at the end, in the interface's language: the document that was created (empty when
    // none was), what ended its making early or kept it from being saved, and the pictures it lacks.
    QString created;
    QStringList errors;
    QString picturesMissing;
    QString unreadable; // the parts of posts left out because they cannot be read, named
};

class DocumentRun {
public:
    struct Settings {
        const ServiceSettings& service; // the avatar's address
        HttpOptions pictureOptions;
        Translate translate;
    };

    DocumentRun(HttpClient& http, Settings settings) : http_(http), settings_(std::move(settings)) {}

    DocumentOutcome run(const DocumentRequest& request, const PostPages& pages, int32_t countOfPosts,
                        const DocumentSink& sink);

private:
    HttpClient& http_;
    Settings settings_;
};
