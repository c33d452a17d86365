#include "appoptions.h"

#include "collect/archive.h"
#include "collect/contentfile.h"
#include "collect/postcollector.h"
#include "collect/posttypes.h"
#include "util/textformat.h"

void setDocumentHooks(DocumentBuilder::Hooks& hooks, const Language& language,
                      const QString& pictureWidthText, const QString& blogName,
                      const ServiceSettings& service, const Json& blogInfo) {
    hooks.pictureWidthText = [pictureWidthText] { return pictureWidthText; };
    hooks.translate = [&language](const QString& english) { return language.translate(english); };
    hooks.documentLanguage =
        language.tableName() == u"DE" ? QStringLiteral("de-DE") : QStringLiteral("en-US");
    hooks.blogName = blogName;
    // Only the named blog's own information: posts loaded from a file may be another blog's.
    if (blogInfo.is_object() && textOf(blogInfo, u"name").compare(blogName, Qt::CaseInsensitive) == 0)
        hooks.blog = blogInfo;
    if (!blogName.trimmed().isEmpty())
        hooks.avatarAddress = PostCollector::avatarUrl(service, blogName).toString();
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

QString tiesMessage(const Language& language, const QStringList& ties) {
    return formatText(language.translate(QStringLiteral(
                          "posts of one second that the service showed in changing order, not all read: %s")),
                      {ties.join(QStringLiteral(", "))});
}

QString journalMessage(const Language& language, const QString& failure) {
    return formatText(language.translate(QStringLiteral("the collection goes on without its journal: %s")),
                      {failure});
}

QString missingPicturesMessage(const Language& language, int missing, int pictures) {
    return formatText(language.translate(QStringLiteral("%d of %d pictures could not be fetched")),
                      {int64_t(missing), int64_t(pictures)});
}

QString busyMessage(const Language& language, const QString& blogName) {
    return formatText(language.translate(QStringLiteral("another run of vellumo is collecting %s")),
                      {blogName});
}

QStringList keyWarnings(const Language& language, const std::vector<UserText>& warnings) {
    QStringList lines;
    for (const UserText& warning : warnings)
        lines << formatText(
            language.translate(QStringLiteral("%s: the key built in is used")),
            {warning.text([&](const QString& english) { return language.translate(english); })});
    return lines;
}

bool orderPages(PostPages& pages) {
    if (inOrder(pages))
        return false;
    pages = newestFirst(pages);
    return true;
}

ContentText contentTextOf(const PostPages& pages) {
    // Page by page: the whole text is never held at once.
    ContentText text;
    pages.forEach(PostPages::Order::FirstToLast, [&](const Json& page) {
        if (const Json* posts = jsonFind(page, u"response.posts"); posts && posts->is_array())
            text.append(formattedJsonText(*posts));
    });
    return text;
}
