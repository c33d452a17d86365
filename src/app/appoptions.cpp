#include "appoptions.h"

#include "util/textformat.h"

void setDocumentHooks(DocumentBuilder::Hooks& hooks, const Language& language,
                      const QString& pictureWidthText, const QString& blogName) {
    hooks.pictureWidthText = [pictureWidthText] { return pictureWidthText; };
    hooks.translate = [&language](const QString& english) { return language.translate(english); };
    hooks.documentLanguage =
        language.tableName() == u"DE" ? QStringLiteral("de-DE") : QStringLiteral("en-US");
    hooks.blogName = blogName;
}

qint64 postsIn(const std::vector<CollectionJournal::Page>& pages) {
    qint64 posts = 0;
    for (const CollectionJournal::Page& page : pages)
        if (page.page)
            if (const Json* list = jsonFind(*page.page, u"response.posts"); list && list->is_array())
                posts += static_cast<qint64>(list->size());
    return posts;
}

std::optional<int> resumeOrBegin(std::vector<CollectionJournal::Page>& resumed,
                                 std::optional<CollectionJournal>& journal, const JournalKey& key,
                                 PostCollector& collector, const PostCollector::Hooks& hooks) {
    if (resumed.empty() || !journal) {
        if (journal)
            journal->begin(key);
        return std::nullopt;
    }
    // The pages of the journal come back as they were; only those after them are asked for.
    for (CollectionJournal::Page& page : resumed) {
        if (!page.text.isEmpty() && hooks.appendText)
            hooks.appendText(page.text);
        if (page.page) {
            collector.rememberPosts(*page.page);
            if (hooks.appendPage)
                hooks.appendPage(std::move(*page.page));
        }
    }
    journal->resume();
    return resumed.back().next;
}

QString countdownText(int secondsLeft) {
    const QLatin1Char zero('0');
    if (secondsLeft >= 3600)
        return QStringLiteral("%1:%2:%3")
            .arg(secondsLeft / 3600)
            .arg(secondsLeft / 60 % 60, 2, 10, zero)
            .arg(secondsLeft % 60, 2, 10, zero);
    return QStringLiteral("%1:%2").arg(secondsLeft / 60, 2, 10, zero).arg(secondsLeft % 60, 2, 10, zero);
}

QString dailyLimitMessage(const Language& language, qint64 postsKept, const QDateTime& resumeAt) {
    return formatText(
        language.translate(QStringLiteral("the service's daily limit is reached: %d posts are "
                                          "kept; the collection can go on after %s")),
        {int64_t(postsKept), resumeAt.toLocalTime().toString(QStringLiteral("dd.MM.yyyy hh:mm"))});
}

QString notJsonMessage(const Language& language, const QStringList& pages) {
    return formatText(
        language.translate(QStringLiteral("pages of posts that were not JSON, kept as text: %d (%s)")),
        {int64_t(pages.size()), pages.join(QStringLiteral(", "))});
}
