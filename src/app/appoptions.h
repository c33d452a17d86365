// What the window and the command line share: the settings they take from outside, and how they set
// up the same work.
#pragma once

#include "collect/contentfile.h"
#include "collect/journal.h"
#include "collect/postcollector.h"
#include "collect/postpages.h"
#include "language.h"
#include "util/clock.h"
#include "util/servicesettings.h"
#include "worddoc/documentbuilder.h"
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

// The document's settings, the same from the window and the command line, so that both make the same
// document of the same posts.
// The blog's information from the service (null where none came) fills in a title the pages do not
// carry; the avatar comes from the service.
void setDocumentHooks(DocumentBuilder::Hooks& hooks, const Language& language,
                      const QString& pictureWidthText, const QString& blogName,
                      const ServiceSettings& service, const Json& blogInfo);

// Messages of a collection, the same in the window and on the command line:
// the time left of a wait for the service ("41:23", "1:02:03"),
QString countdownText(int secondsLeft);
// the end by the service's daily limit,
QString dailyLimitMessage(const Language& language, qint64 postsKept, const QDateTime& resumeAt);
// and the pages whose answer was not JSON.
QString notJsonMessage(const Language& language, const QStringList& pages);

// and what a run lost: pages not read (named by notJsonMessage), posts of one second that could not
// all be read, a journal that could not be kept.
QString tiesMessage(const Language& language, const QStringList& ties);
QString journalMessage(const Language& language, const QString& failure);
// The summary of pictures that could not be had ("2 of 6 pictures could not be fetched").
QString missingPicturesMessage(const Language& language, int missing, int pictures);
// Another run collects the same blog.
QString busyMessage(const Language& language, const QString& blogName);
// Warnings about the key in use (a settings file that cannot be read, a key that is not text).
QStringList keyWarnings(const Language& language, const std::vector<UserText>& warnings);

// Brings the pages into the order of their posts' times, newest first, each post once, where a
// continued collection or posts published meanwhile put them out of it; returns whether it did.
bool orderPages(PostPages& pages);
// The content's text of the pages: the formatted list of each page's posts, kept page by page.
ContentText contentTextOf(const PostPages& pages);
