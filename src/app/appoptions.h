// What the window and the command line share: the settings they take from outside, and how they set
// up the same work.
#pragma once

#include "collect/journal.h"
#include "collect/postcollector.h"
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
};

using TtfVellumoOptions = VellumoOptions;

// The document's settings, the same from the window and the command line, so that both make the same
// document of the same posts.
void setDocumentHooks(DocumentBuilder::Hooks& hooks, const Language& language,
                      const QString& pictureWidthText, const QString& blogName);

// Brings back the pages of an earlier collection (through the hooks' appendText and appendPage, and
// remembered by the collector) and goes on with its journal, returning the offset to go on from; or,
// with no pages to bring back, begins the journal (if there is one) afresh.
std::optional<int> resumeOrBegin(std::vector<CollectionJournal::Page>& resumed,
                                 std::optional<CollectionJournal>& journal, const JournalKey& key,
                                 PostCollector& collector, const PostCollector::Hooks& hooks);

// Messages of a collection, the same in the window and on the command line:
// the time left of a wait for the service ("41:23", "1:02:03"),
QString countdownText(int secondsLeft);
// the end by the service's daily limit,
QString dailyLimitMessage(const Language& language, qint64 postsKept, const QDateTime& resumeAt);
// and the pages whose answer was not JSON.
QString notJsonMessage(const Language& language, const QStringList& pages);

// The number of posts in a journal's pages.
qint64 postsIn(const std::vector<CollectionJournal::Page>& pages);
