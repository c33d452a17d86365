#include "collectionrun.h"

#include "journal.h"
#include "util/textformat.h"

#include <QScopeGuard>

namespace {

QString translated(const Translate& translate, const QString& english) {
    return translate ? translate(english) : english;
}

QString formatted(const Translate& translate, const char* english, std::initializer_list<FormatArg> args) {
    return formatText(translated(translate, QString::fromUtf8(english)), args);
}

// The time left of a wait for the service ("41:23", "1:02:03").
QString countdownText(int secondsLeft) {
    const QLatin1Char zero('0');
    if (secondsLeft >= 3600)
        return QStringLiteral("%1:%2:%3")
            .arg(secondsLeft / 3600)
            .arg(secondsLeft / 60 % 60, 2, 10, zero)
            .arg(secondsLeft % 60, 2, 10, zero);
    return QStringLiteral("%1:%2").arg(secondsLeft / 60, 2, 10, zero).arg(secondsLeft % 60, 2, 10, zero);
}

QString dailyLimitMessage(const Translate& translate, qint64 postsKept, const QDateTime& resumeAt) {
    return formatted(
        translate,
        "the service's daily limit is reached: %d posts are kept; the collection can go on "
        "after %s",
        {int64_t(postsKept), resumeAt.toLocalTime().toString(QStringLiteral("dd.MM.yyyy hh:mm"))});
}

QString tiesMessage(const Translate& translate, const QStringList& ties) {
    return formatted(translate,
                     "posts of one second beyond those read, which the service gave no way to reach: %s",
                     {ties.join(QStringLiteral(", "))});
}

QString journalMessage(const Translate& translate, const QString& failure) {
    return formatted(translate, "the collection goes on without its journal: %s", {failure});
}

QString busyMessage(const Translate& translate, const QString& blogName, const RunLock* lock) {
    if (!lock)
        return formatted(translate, "another run of vellumo is collecting %s", {blogName});
    return formatted(
        translate, "another run of vellumo (%s) is collecting %s; its lock is %s",
        {lock->holder().isEmpty() ? QStringLiteral("?") : lock->holder(), blogName, lock->path()});
}

// Brings the pages into the order of their posts' times, newest first, each post once, where a
// continued collection or posts published meanwhile put them out of it; returns whether it did.
bool orderPages(PostPages& pages) {
    if (inOrder(pages))
        return false;
    pages = newestFirst(pages);
    return true;
}

// The content's text of the pages: the formatted list of each page's posts, kept page by page.
ContentText contentTextOf(const PostPages& pages) {
    // Page by page: the whole text is never held at once.
    ContentText text;
    pages.forEach(PostPages::Order::FirstToLast, [&](const Json& page) {
        if (const Json* posts = jsonFind(page, u"response.posts"); posts && posts->is_array())
            text.append(formattedJsonText(*posts));
    });
    return text;
}

// The blog's number of posts, as its information gives it.
std::optional<qint64> totalOf(const Json& blog) {
    const Json* total = jsonFind(blog, u"total_posts");
    if (total && total->is_number_integer())
        return total->get<qint64>();
    bool ok = false;
    const qint64 number =
        total && total->is_string() ? QString::fromStdString(total->get<std::string>()).toLongLong(&ok) : 0;
    return ok ? std::optional<qint64>(number) : std::nullopt;
}

// How far the walks of a collection covered the blog: to the end of the walk down (`walkDone`), else
// as far as they came (`lowest`, the oldest post a page brought), with the spans they left open.
void coverWalk(ArchiveCoverage& coverage, const ArchiveCoverage* covered, const CollectionStart& start,
               const std::vector<TimeGap>& openGaps, bool walkDone, std::optional<qint64> lowest) {
    coverage.gaps = openGaps;
    if (walkDone) {
        coverage.walked = true;
    } else if (start.resumed) {
        // The spans left open hold what the walks above did not read; below where the walk down was
        // to go on, nothing was asked for.
        coverage.walked = !start.continueBelow;
        if (start.continueBelow)
            coverage.below = std::min(*start.continueBelow, lowest.value_or(*start.continueBelow));
    } else if (covered) {
        // A walk of every page that did not end: the archive covers what it covered.
        coverage.walked = covered->walked;
        coverage.below = covered->below;
        for (const TimeGap& gap : covered->gaps)
            if (std::find(coverage.gaps.begin(), coverage.gaps.end(), gap) == coverage.gaps.end())
                coverage.gaps.push_back(gap);
    } else {
        coverage.walked = false;
        coverage.below = lowest;
    }
}

} // namespace

CollectionOutcome CollectionRun::run(const CollectionRequest& request, PostPages& pages,
                                     int32_t& countOfPosts, const CollectionSink& sink) {
    const Translate& translate = settings_.translate;
    CollectionOutcome outcome;
    // An archive grows with the posts it was made with (the whole blog where it does not say): the
    // filters choose from it afterwards. Its count only chose where it began.
    const bool whole = request.archive != nullptr;
    const ArchiveCoverage* covered =
        whole && request.archive->coverage ? &*request.archive->coverage : nullptr;
    const bool full = whole && request.full;
    Selection grown = request.selection;
    if (whole) {
        grown = covered ? covered->selection : Selection{};
        grown.countText = QStringLiteral("0");
    }
    const JournalKey key{request.blogName, grown, full};
    JournaledCollection journal(settings_.journalDir, key);
    if (journal.busy()) {
        outcome.end = CollectionOutcome::End::Busy;
        outcome.message = busyMessage(translate, request.blogName, journal.lock());
        return outcome;
    }
    const auto note = [&](const QString& line) {
        if (sink.note)
            sink.note(line);
    };
    if (!journal.lockFailure().isEmpty())
        note(journalMessage(translate, journal.lockFailure()));
    if (journal.lock() && !journal.lock()->tookOverFrom().isEmpty())
        note(formatted(translate, "%s was left by a run that ended without letting go (%s): taken over",
                       {journal.lock()->path(), journal.lock()->tookOverFrom()}));
    if (journal.damaged())
        note(formatted(translate, "the journal of %s is damaged: the collection starts afresh",
                       {request.blogName}));
    const std::optional<qint64> stoppedAt = journal.stoppedPosts();
    const bool goOn = stoppedAt && sink.goOn && sink.goOn(*stoppedAt);

    PostCollector::Hooks hooks;
    hooks.progressRange = sink.progressRange;
    hooks.progressValue = sink.progressValue;
    if (sink.progress) {
        hooks.progress = [&](int offset, int total, int percent) {
            sink.progress(formatted(translate, "collecting: %d of %d posts collected (%d%%)",
                                    {int64_t(offset), int64_t(total), int64_t(percent)}));
        };
        hooks.progressDays = [&](int covered, int days, int percent) {
            sink.progress(formatted(translate, "collecting: %d of %d days covered (%d%%)",
                                    {int64_t(covered), int64_t(days), int64_t(percent)}));
        };
    }
    if (sink.waiting)
        hooks.waiting = [&](int seconds, int status) {
            sink.waiting(
                formatted(translate, "service busy (%d): waiting %d s", {int64_t(status), int64_t(seconds)}));
        };
    if (sink.countdown)
        hooks.countdown = [&](int secondsLeft) {
            sink.countdown(
                formatted(translate, "service limit reached: continuing in %s", {countdownText(secondsLeft)}),
                secondsLeft);
        };
    hooks.processEvents = sink.processEvents;
    hooks.appendText = sink.appendText;
    hooks.appendPage = [&](Json&& page) { pages.push_back(page); };
    // What the walk covers, for the archive: the spans left open, whether the walk down reached its
    // end, the oldest post a page brought.
    std::vector<TimeGap> openGaps;
    bool walkDone = false;
    std::optional<qint64> lowest;

    if (sink.begins)
        sink.begins();
    pages.clear();
    qint64 held = 0;
    CollectionStart start;
    // The posts held: the pages', and an archive's that are held by their keys alone.
    const qint64 heldByKeys = whole && request.archive->keys ? request.archive->posts : 0;
    const auto postsHeld = [&] { return pages.postCount() + heldByKeys; };
    outcome.coverage.shortfall = covered ? covered->shortfall : 0;
    outcome.coverage.fullAt = covered ? covered->fullAt : std::nullopt;
    bool kept = true; // what came is kept as the collection's result
    try {
        journal.keepIn(hooks);
        hooks.gapFound = [&openGaps, journaled = hooks.gapFound](const TimeGap& gap) {
            if (journaled)
                journaled(gap);
            if (std::find(openGaps.begin(), openGaps.end(), gap) == openGaps.end())
                openGaps.push_back(gap);
        };
        hooks.gapClosed = [&openGaps, journaled = hooks.gapClosed](const TimeGap& gap) {
            if (journaled)
                journaled(gap);
            std::erase(openGaps, gap);
        };
        hooks.walkDone = [&walkDone, journaled = hooks.walkDone] {
            if (journaled)
                journaled();
            walkDone = true;
        };
        hooks.pageDone = [&lowest, journaled = hooks.pageDone](const QString& text, const Json* page,
                                                               std::optional<qint64> below) {
            if (journaled)
                journaled(text, page, below);
            if (below)
                lowest = std::min(lowest.value_or(*below), *below);
        };
        PostCollector collector(http_, settings_.service, hooks, settings_.retry);
        // Whatever ends the collection, what it could not read is named.
        const auto named = qScopeGuard([&] {
            if (!collector.pagesNotJson().isEmpty()) {
                outcome.problems << formatted(translate,
                                              "pages of posts that were not JSON, kept as text: %d (%s)",
                                              {int64_t(collector.pagesNotJson().size()),
                                               collector.pagesNotJson().join(QStringLiteral(", "))});
            }
            if (!collector.pagesFailed().isEmpty())
                outcome.problems << formatted(translate, "pages of posts that could not be read: %s",
                                              {collector.pagesFailed().join(QStringLiteral(", "))});
            if (!collector.postsLeftOut().isEmpty())
                outcome.problems << formatted(translate,
                                              "posts left out, their time or id cannot be read: %s",
                                              {collector.postsLeftOut().join(QStringLiteral(", "))});
            // Pages given up on are asked for again by the next run (counted once with the spans a
            // journal keeps open).
            outcome.pagesUnread = std::max(outcome.pagesUnread, collector.pagesGivenUp());
            outcome.tiesMissed = collector.tiesMissed();
            outcome.blogInfo = collector.blogInfo();
        });
        const QDateTime now = settings_.clock ? settings_.clock->now() : QDateTime::currentDateTime();
        collector.setLatestTime(now.toSecsSinceEpoch());
        if (whole) {
            held = request.archive->posts;
            // A full walk hands every post over again: the service's own replaces the archive's.
            for (Json& page : request.archive->pages)
                collector.holdPage(std::move(page), full);
            request.archive->pages.clear();
            if (request.archive->keys) {
                for (const auto& [postKey, time] : request.archive->keys->posts)
                    collector.holdKey(postKey, time);
                request.archive->keys->posts = {};
            }
        }
        start = journal.start(goOn, collector, hooks);
        const QDate today = now.toUTC().date();
        const CollectionInput input{request.blogName, key.selection, today};
        // Where the archive has walked, only what is newer than its newest post, the spans it could not
        // read and what lies below where its walk down stopped are asked for.
        if (whole && !request.everyPage && !full && (!covered || covered->walked || covered->below)) {
            start.resumed = true;
            start.floor = collector.newestHeld(); // the archive's newest post (not one dated later than now)
            if (covered) {
                for (const TimeGap& gap : covered->gaps)
                    if (std::find(start.gaps.begin(), start.gaps.end(), gap) == start.gaps.end())
                        start.gaps.push_back(gap);
                if (!covered->walked)
                    start.continueBelow =
                        std::max(start.continueBelow.value_or(*covered->below), *covered->below);
            }
        }
        if (start.resumed)
            openGaps = start.gaps;
        collector.collect(input, countOfPosts, start);
        // A blog that counts more posts than the archive holds lost some to it (a page missed, a post
        // published into the past): every page is asked for once, unless the last time every page was
        // asked for left the same difference (posts the service counts but does not give).
        const std::optional<qint64> total = totalOf(collector.blogInfo());
        const qint64 shortfallBefore = covered ? covered->shortfall : 0;
        if (whole && start.resumed && grown.everything() && openGaps.empty() && total &&
            *total - postsHeld() > shortfallBefore) {
            if (sink.info)
                sink.info(formatted(translate,
                                    "the blog has %d posts, the archive %d: every page is asked for",
                                    {int64_t(*total), int64_t(postsHeld())}));
            start = {};
            collector.collect(input, countOfPosts, start);
        }
        if (total && grown.everything())
            outcome.coverage.shortfall = std::max<qint64>(0, *total - postsHeld());
        else
            outcome.coverage.shortfall = shortfallBefore;
        if (!journal.failure().isEmpty())
            outcome.problems << journalMessage(translate, journal.failure());
        // A complete collection leaves no journal behind; spans it could not read stay in it.
        outcome.pagesUnread = static_cast<int>(std::max(journal.finished().size(), openGaps.size()));
        // Every post was asked for: by a walk of every post again, or by the first collection.
        if ((full || !whole) && walkDone)
            outcome.coverage.fullAt = now.toSecsSinceEpoch();
    } catch (const Cancelled&) {
        // The journal keeps what came for the next run.
        if (sink.stopKeeps && sink.stopKeeps()) {
            outcome.end = CollectionOutcome::End::Done;
        } else {
            outcome.end = CollectionOutcome::End::Stopped;
            kept = false;
        }
    } catch (const DailyLimitReached& limit) {
        outcome.end = CollectionOutcome::End::DailyLimit;
        outcome.message = dailyLimitMessage(translate, postsHeld() - held, limit.resumeAt());
    } catch (const std::exception& error) {
        outcome.end = CollectionOutcome::End::Failed;
        outcome.message = errorMessage(error, translate);
    }
    if (kept && whole && request.archive->keys) {
        // The archive's posts are in its file: the new ones go before them where none is older than
        // its newest, else the file is read whole and they are merged.
        bool before = true;
        pages.forEach(PostPages::Order::FirstToLast, [&](const Json& page) {
            if (const Json* posts = jsonFind(page, u"response.posts"); posts && posts->is_array())
                for (const Json& post : *posts)
                    before = before && postTimestamp(post) >= request.archive->newest.value_or(0);
        });
        if (before) {
            outcome.archiveFollows = true;
        } else {
            try {
                ArchiveRead read = readArchive(request.archive->keys->path, request.blogName,
                                               settings_.service.blogSuffix, request.archive->formerName);
                PostPages merged;
                for (const Json& page : read.pages)
                    merged.push_back(page);
                pages.forEach(PostPages::Order::FirstToLast,
                              [&](const Json& page) { merged.push_back(page); });
                pages = std::move(merged);
            } catch (const std::exception& error) {
                outcome.end = CollectionOutcome::End::Failed;
                outcome.message = errorMessage(error, translate);
            }
        }
    }
    if (kept) {
        if (whole) {
            // The archive's pages carry no blog information: the new pages' own, else the blog info's
            // (for the title page). Of a post asked for again, the service's is kept.
            pages = newestFirst(pages, outcome.blogInfo, PostCollector::pageSize, full);
            if (sink.contentRemade)
                sink.contentRemade(contentTextOf(pages));
        } else if (orderPages(pages) && sink.contentRemade) {
            // A continued collection, or posts published meanwhile, put the pages out of their order.
            sink.contentRemade(contentTextOf(pages));
        }
    }
    outcome.posts = pages.postCount() + (outcome.archiveFollows ? held : 0);
    outcome.newPosts = outcome.posts - held;
    outcome.journalKept = journal.keeps();

    // What the posts now held cover.
    ArchiveCoverage& coverage = outcome.coverage;
    coverage.selection = whole ? (covered ? covered->selection : Selection{}) : request.selection;
    if (const Json* uuid = jsonFind(outcome.blogInfo, u"uuid"); uuid && uuid->is_string())
        coverage.uuid = QString::fromStdString(uuid->get<std::string>());
    else if (whole)
        coverage.uuid = request.archive->uuid;
    coverage.total = totalOf(outcome.blogInfo);
    if (!coverage.total && covered)
        coverage.total = covered->total;
    coverWalk(coverage, covered, start, openGaps, walkDone, lowest);
    return outcome;
}

QStringList CollectionOutcome::losses(const Translate& translate) const {
    QStringList lines;
    if (pagesUnread > 0)
        lines << formatted(translate, "%d pages of posts could not be read: the next run asks for them again",
                           {int64_t(pagesUnread)});
    if (!tiesMissed.isEmpty())
        lines << tiesMessage(translate, tiesMissed);
    return lines;
}
