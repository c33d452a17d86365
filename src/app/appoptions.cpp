#include "appoptions.h"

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
