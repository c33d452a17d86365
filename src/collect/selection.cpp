/*
 * Decides which posts a run keeps, and carries that choice through a journal key and back, and out
 * to command-line options. The service filters tag and type through queryItems; keeps checks the
 * days and reblogs on what the service returns, and matches adds tag and type for posts read from
 * an archive. readFrom accepts any subset of what writeTo writes, leaving defaults for missing
 * members, and gives none for a member of the wrong kind or an unreadable date.
 */
#include "selection.h"

#include "posttypes.h"
#include "util/zelkorclasses.h"

#include <QStringList>
#include <cmath>

namespace {

bool hasTag(const Json& post, const QString& tag) {
    // Tags are compared without regard to case; a non-string tag is passed over, and missing or
    // non-array tags mean no tag.
    if (const Json* tags = jsonFind(post, u"tags"); tags && tags->is_array())
        for (const Json& each : *tags)
            if (each.is_string() &&
                QString::fromStdString(each.get<std::string>()).compare(tag, Qt::CaseInsensitive) == 0)
                return true;
    return false;
}

} // namespace

bool isReblog(const Json& post) {
    // Either field marks a reblog when it is present and neither null nor an empty string; any
    // other value, a number included, counts.
    for (const char16_t* field : {u"reblogged_from_id", u"reblogged_from_name"})
        if (const Json* value = jsonFind(post, field);
            value && !value->is_null() &&
            !(value->is_string() && value->get_ref<const std::string&>().empty()))
            return true;
    return false;
}

bool Selection::everything() const {
    return uncounted() && from <= firstDay() && to >= lastDay() && tag.isEmpty() && type.isEmpty() &&
           !noReblogs;
}

qint64 Selection::count() const {
    return uncounted() ? 0 : zelkorStrToInt(countText);
}

qint64 Selection::skipped(int pageSize) const {
    const qint64 n = count();
    // A count of "-45" with pages of 20 skips 45 / 20 = 2 whole pages, 40 posts; a count of zero
    // or above skips none.
    return n < 0 ? -n / pageSize * pageSize : 0;
}

QList<QPair<QString, QString>> Selection::queryItems() const {
    QList<QPair<QString, QString>> items;
    if (!tag.isEmpty())
        items.append({QStringLiteral("tag"), tag});
    if (!type.isEmpty())
        items.append({QStringLiteral("type"), type});
    return items;
}

bool Selection::keeps(const Json& post) const {
    // Truncating drops the time of day, so a post at any hour of `to` is still kept, as the bounds
    // are inclusive.
    const double day = std::trunc(UnixDateTimeToDateTime(postTimestamp(post)));
    return DateToDateTime(from) <= day && day <= DateToDateTime(to) && !(noReblogs && isReblog(post));
}

bool Selection::matches(const Json& post) const {
    return keeps(post) && (type.isEmpty() || textOf(post, u"type") == type) &&
           (tag.isEmpty() || hasTag(post, tag));
}

void Selection::writeTo(Json& key) const {
    // Count and days are always written, and the other members only when set, so older keys
    // compare the same.
    key["count"] = countText.toStdString();
    key["from"] = from.toString(Qt::ISODate).toStdString();
    key["to"] = to.toString(Qt::ISODate).toStdString();
    if (!tag.isEmpty())
        key["tag"] = tag.toStdString();
    if (!type.isEmpty())
        key["type"] = type.toStdString();
    if (noReblogs)
        key["noReblogs"] = true;
}

std::optional<Selection> Selection::readFrom(const Json& key) {
    if (!key.is_object())
        return std::nullopt;
    // A missing member counts as read and keeps the default; only a member that is present but not
    // a string rejects the key.
    const auto text = [&](const char* name, QString& into) {
        const auto found = key.find(name);
        if (found == key.end())
            return true;
        if (!found->is_string())
            return false;
        into = QString::fromStdString(found->get<std::string>());
        return true;
    };
    Selection selection;
    QString from, to;
    if (!text("count", selection.countText) || !text("from", from) || !text("to", to) ||
        !text("tag", selection.tag) || !text("type", selection.type))
        return std::nullopt;
    // An empty date keeps the default day; a date that does not read as ISO rejects the whole key.
    for (const auto& [day, into] : {std::pair{&from, &selection.from}, std::pair{&to, &selection.to}})
        if (!day->isEmpty()) {
            *into = QDate::fromString(*day, Qt::ISODate);
            if (!into->isValid())
                return std::nullopt;
        }
    if (const auto reblogs = key.find("noReblogs"); reblogs != key.end()) {
        if (!reblogs->is_boolean())
            return std::nullopt;
        selection.noReblogs = reblogs->get<bool>();
    }
    return selection;
}

bool Selection::within(const Selection& whole) const {
    // The tag is compared without regard to case, as hasTag does. The count must be the same
    // unless `whole` takes every post, since a count picks different posts in a narrower
    // selection.
    return (whole.tag.isEmpty() || whole.tag.compare(tag, Qt::CaseInsensitive) == 0) &&
           (whole.type.isEmpty() || whole.type == type) && (!whole.noReblogs || noReblogs) &&
           whole.from <= from && to <= whole.to && (whole.uncounted() || whole.countText == countText);
}

QString Selection::described() const {
    QStringList options;
    // Only what differs from the defaults becomes an option, so a selection of everything gives an
    // empty string.
    if (!uncounted())
        options << QStringLiteral("--count ") + countText;
    if (from > firstDay())
        options << QStringLiteral("--from ") + from.toString(Qt::ISODate);
    if (to < lastDay())
        options << QStringLiteral("--to ") + to.toString(Qt::ISODate);
    if (!tag.isEmpty())
        options << QStringLiteral("--tag ") + tag;
    if (!type.isEmpty())
        options << QStringLiteral("--type ") + type;
    if (noReblogs)
        options << QStringLiteral("--no-reblogs");
    return options.join(u' ');
}
