#include "npfblocks.h"

#include "posttypes.h"
#include "util/addresses.h"
#include "util/textformat.h"
#include "util/xmlstring.h"

#include <QStringList>

namespace {

QString escaped(const QString& text) {
    return text.toHtmlEscaped();
}

// The widest picture of a list of media objects (or of one object).
QString widestMedia(const Json* media) {
    if (!media)
        return QString();
    if (media->is_object())
        return textOf(*media, u"url");
    QString widest;
    double widestWidth = -1;
    if (media->is_array())
        for (const Json& one : *media) {
            const Json* width = jsonFind(one, u"width");
            const double w = width && width->is_number() ? width->get<double>() : 0;
            if (const QString url = textOf(one, u"url"); !url.isEmpty() && w > widestWidth) {
                widest = url;
                widestWidth = w;
            }
        }
    return widest;
}

QString pictureHtml(const QString& address) {
    // A picture stands in a paragraph of its own, as the conversion sets every picture.
    return isWebAddress(address) ? QStringLiteral("<img src=\"") + escaped(address) + QStringLiteral("\">")
                                 : QString();
}

QString linkHtml(const QString& address, const QString& text) {
    if (!isWebAddress(address))
        return QString();
    return QStringLiteral("<p><a href=\"") + escaped(address) + QStringLiteral("\">") +
           escaped(text.isEmpty() ? address : text) + QStringLiteral("</a></p>");
}

// "a · b · c" of the parts that are there, in italics.
QString bylineHtml(const QStringList& parts) {
    QStringList there;
    for (const QString& part : parts)
        if (!part.trimmed().isEmpty())
            there << escaped(part.trimmed());
    return there.isEmpty()
               ? QString()
               : QStringLiteral("<p><i>") + there.join(QStringLiteral(" · ")) + QStringLiteral("</i></p>");
}

} // namespace

std::optional<Json> npfBlockOfAttribute(const QString& value) {
    Json block;
    if (!parseJson(xmlStringToString(value).toStdString(), block) || !block.is_object())
        return std::nullopt;
    return block;
}

QString npfBlockHtml(const Json& block, const std::function<QString(const QString&)>& translate) {
    const QString type = textOf(block, u"type");
    const auto text = [&](QStringView field) { return textOf(block, field).trimmed(); };
    if (type.isEmpty() || type == u"text" || type == u"image")
        return QString(); // the HTML around shows these itself
    if (type == u"video" || type == u"audio") {
        QString html = pictureHtml(widestMedia(jsonFind(block, u"poster")));
        if (const QString title = text(u"title"); !title.isEmpty())
            html += QStringLiteral("<p><b>") + escaped(title) + QStringLiteral("</b></p>");
        html += bylineHtml({text(u"artist"), text(u"album"), text(u"provider")});
        QString address = text(u"url");
        if (address.isEmpty())
            address = widestMedia(jsonFind(block, u"media"));
        return html + linkHtml(address, QString());
    }
    if (type == u"link") {
        QString html = pictureHtml(widestMedia(jsonFind(block, u"poster")));
        const QString address = text(u"url");
        const QString title = text(u"title");
        if (isWebAddress(address))
            html += QStringLiteral("<p><b><a href=\"") + escaped(address) + QStringLiteral("\">") +
                    escaped(title.isEmpty() ? address : title) + QStringLiteral("</a></b></p>");
        else if (!title.isEmpty())
            html += QStringLiteral("<p><b>") + escaped(title) + QStringLiteral("</b></p>");
        if (const QString description = text(u"description"); !description.isEmpty())
            html += QStringLiteral("<p>") + escaped(description) + QStringLiteral("</p>");
        return html + bylineHtml({text(u"author"), text(u"site_name")});
    }
    if (type == u"poll") {
        QString html = QStringLiteral("<p><b>") + escaped(text(u"question")) + QStringLiteral("</b></p>");
        QString answers;
        if (const Json* list = jsonFind(block, u"answers"); list && list->is_array())
            for (const Json& answer : *list)
                if (const QString said = textOf(answer, u"answer_text").trimmed(); !said.isEmpty())
                    answers += QStringLiteral("<li>") + escaped(said) + QStringLiteral("</li>");
        return answers.isEmpty() ? html : html + QStringLiteral("<ul>") + answers + QStringLiteral("</ul>");
    }
    // Never silence: a block this version cannot show is named where it stands.
    return QStringLiteral("<p><i>") +
           escaped(
               formatText(translate(QStringLiteral("content of type %s that vellumo cannot show")), {type})) +
           QStringLiteral("</i></p>");
}
