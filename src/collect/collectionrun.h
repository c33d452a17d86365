// One collection of a blog's posts, as the window and the command line run it: the journal opened and
// kept, a stopped collection continued where the caller wants it, the service's waits and the progress
// reported, the pages put in order of their posts at the end, and what could not be read named.
// The caller supplies a sink: labels and dialogs, or standard error and flags.
#pragma once

#include "archive.h"
#include "contentfile.h"
#include "httpclient.h"
#include "postcollector.h"
#include "postpages.h"
#include "util/clock.h"
#include "util/servicesettings.h"
#include "util/usererror.h"

#include <QDate>
#include <QString>
#include <QStringList>
#include <functional>

// What is to be collected.
struct CollectionRequest {
    QString blogName;
    Selection selection = {};
    // The blog's archive (its pages are taken over): it is brought up to date with the posts it was
    // made with (its coverage's; the whole blog where it has none), only what it does not hold, or
    // what it did not cover, asked for. The caller has checked that it serves the selection. None: the
    // posts asked for, afresh.
    ArchiveRead* archive = nullptr;
    // With an archive: every page of the blog is asked for, not only what is newer than its newest post
    // (an archive that could not be read whole; its posts are kept, deleted ones too).
    bool everyPage = false;
    // With an archive: every post is asked for again, and the service's posts replace those held
    // (edits and posts published into the past reach the archive; deleted posts stay).
    bool full = false;
};

// Where the collection reports. Every member may be left empty.
struct CollectionSink {
    std::function<void(int min, int max)> progressRange;
    std::function<void(int value)> progressValue;
    // How far the collection has come, before each page ("collecting: 20 of 60 posts collected (33%)").
    std::function<void(const QString& text)> progress;
    // The service asked to wait before the request is tried again ("service busy (503): waiting 5 s").
    std::function<void(const QString& text)> waiting;
    // During a wait for the service's limit, every second: the time left, as text and in seconds.
    std::function<void(const QString& text, int secondsLeft)> countdown;
    // A collection of the same posts was stopped with `posts` collected: whether it goes on (else the
    // collection starts afresh). Not set: it starts afresh.
    std::function<bool(qint64 posts)> goOn;
    // Said as soon as it is known, before the collection ends: the journal that cannot be kept or was
    // found damaged.
    std::function<void(const QString& line)> note;
    // Lets the caller answer; raises Cancelled to stop the collection.
    std::function<void()> processEvents;
    // Whether a stop keeps what was collected as if the collection had ended (the user's stop) rather
    // than ending the run (the program closes). Not set: it ends the run.
    std::function<bool()> stopKeeps;
    // The collection begins (it was not refused): what the caller held of an earlier one goes.
    std::function<void()> begins;
    // The content's text as it grows (a page's posts, formatted, or a page that was not JSON), and made
    // again when the pages had to be put in order.
    std::function<void(const QString& text)> appendText;
    std::function<void(ContentText&& text)> contentRemade;
    // A line of what the collection does beside the asked (an archive's pages asked for again).
    std::function<void(const QString& line)> info;
};

struct CollectionOutcome {
    enum class End {
        Done,       // collected to the end (or stopped by the user, keeping what came)
        Stopped,    // stopped: the journal keeps what came for the next run
        Busy,       // another run collects the blog: nothing was done
        DailyLimit, // the service's daily limit ended it; what came is kept
        Failed,     // an error ended it; what came is kept
    };
    End end = End::Done;
    QString message;          // Busy, DailyLimit, Failed: what ended the collection (Failed: the error alone)
    QStringList problems;     // what went wrong on the way: pages not JSON, the journal lost
    bool journalKept = false; // a journal keeps what came (a stopped collection goes on from it)
    // The pages are the new posts alone, all as new as the archive's newest or newer: its own posts
    // follow them as its file holds them (an archive read by its keys, ArchiveRead::keys).
    bool archiveFollows = false;
    // Pages that could not be read: the next run asks for them again.
    int pagesUnread = 0;
    QStringList tiesMissed; // seconds whose posts beyond those read the service gave no way to reach
    qint64 posts = 0;       // the posts now held
    qint64 newPosts = 0;    // of those, the ones an archive did not hold
    Json blogInfo;          // the service's information on the blog, null when none came
    // What the posts now held cover, for the archive (written beside them), unless it was stopped.
    ArchiveCoverage coverage;
    // The message of what the outputs made of these pages lack, one line each.
    QStringList losses(const Translate& translate) const;
};

class CollectionRun {
public:
    struct Settings {
        const ServiceSettings& service;
        const RetryPolicy& retry;
        QString journalDir; // none when empty
        const Clock* clock; // the system's when null
        Translate translate;
    };

    CollectionRun(HttpClient& http, Settings settings) : http_(http), settings_(std::move(settings)) {}

    // Collects into `pages` (emptied first; an archive's pages are taken over) and reports to the
    // sink; pages are kept whatever ends the collection. `countOfPosts` is the total the document counts
    // with.
    CollectionOutcome run(const CollectionRequest& request, PostPages& pages, int32_t& countOfPosts,
                          const CollectionSink& sink);

private:
    HttpClient& http_;
    Settings settings_;
};
