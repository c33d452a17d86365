#include "selection.h"

#include "posttypes.h"
#include "util/zelkorclasses.h"

#include <cmath>

namespace {

bool hasTag(const Json& post, const QString& tag) {
    if (const Json* tags = jsonFind(post, u"tags"); tags && tags->is_array())
        for (const Json& each : *tags)
            if (each.is_string() &&
                QString::fromStdString(each.get<std::string>()).compare(tag, Qt::CaseInsensitive) == 0)
                return true;
    return false;
}

} // namespace

bool isReblog(const Json& post) {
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
    const double day = std::trunc(UnixDateTimeToDateTime(postTimestamp(post)));
    return DateToDateTime(from) <= day && day <= DateToDateTime(to) && !(noReblogs && isReblog(post));
}

bool Selection::matches(const Json& post) const {
    return keeps(post) && (type.isEmpty() || textOf(post, u"type") == type) &&
           (tag.isEmpty() || hasTag(post, tag));
}

void Selection::writeTo(Json& key) const {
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
