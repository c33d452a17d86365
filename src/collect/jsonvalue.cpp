/*
 * Parses JSON text leniently and reads values from it by dotted path, with helpers for posts' ids
 * and times, date conversions and printable text. parseJson repairs the bytes (malformed UTF-8, a
 * byte-order mark, lone surrogate escapes) and parses with a depth limit, reporting the failure
 * kind instead of throwing. jsonFind walks object members only. The jsonGet functions build on it,
 * returning a fallback for missing or null values and throwing JsonError for values of the wrong
 * type. The dates are days since 1899-12-30, the base DateToDateTime uses, so 25569 is 1970-01-01.
 */
#include "jsonvalue.h"

#include <cmath>

namespace {

bool isHex(char c) {
    return std::isxdigit(static_cast<unsigned char>(c)) != 0;
}

// Callers check first, through isEscape, that four hex digits follow.
unsigned hexValue(const std::string& s, std::size_t at) {
    return std::stoul(s.substr(at, 4), nullptr, 16);
}

// Replaces each \uXXXX escape of a high surrogate without its low partner, and each lone low
// surrogate escape, by \uFFFD, so that one broken character does not make the whole page unreadable.
std::string repairSurrogateEscapes(const std::string& text) {
    if (text.find("\\u") == std::string::npos)
        return text;
    std::string out;
    out.reserve(text.size());
    const auto isEscape = [&](std::size_t at) {
        return at + 6 <= text.size() && text[at] == '\\' && text[at + 1] == 'u' && isHex(text[at + 2]) &&
               isHex(text[at + 3]) && isHex(text[at + 4]) && isHex(text[at + 5]);
    };
    // Only escapes inside string literals are touched; everything outside a string is copied as it
    // is.
    bool inString = false;
    for (std::size_t i = 0; i < text.size(); ++i) {
        const char c = text[i];
        if (!inString) {
            inString = c == '"';
            out += c;
            continue;
        }
        if (c == '"') {
            inString = false;
            out += c;
            continue;
        }
        if (c != '\\' || i + 1 >= text.size()) {
            out += c;
            continue;
        }
        if (!isEscape(i)) { // any other escape: copy both characters
            out += c;
            out += text[++i];
            continue;
        }
        const unsigned unit = hexValue(text, i + 2);
        if (unit >= 0xD800 && unit <= 0xDBFF && isEscape(i + 6)) {
            const unsigned low = hexValue(text, i + 8);
            if (low >= 0xDC00 && low <= 0xDFFF) {
                out.append(text, i, 12);
                i += 11;
                continue;
            }
        }
        if (unit >= 0xD800 && unit <= 0xDFFF)
            out += "\\uFFFD";
        else
            out.append(text, i, 6);
        // Together with the loop's ++i, this steps past all six characters of the escape.
        i += 5;
    }
    return out;
}

// Each dot-separated name must be a member of an object; arrays cannot be indexed, and a name that
// itself holds a dot cannot be reached.
const Json* findIn(const Json& root, QStringView path) {
    const Json* node = &root;
    for (QStringView name : path.split(u'.')) {
        if (!node->is_object())
            return nullptr;
        const auto it = node->find(name.toString().toStdString());
        if (it == node->end())
            return nullptr;
        node = &*it;
    }
    return node;
}

} // namespace

bool parseJson(const std::string& body, Json& out, JsonParse* result) {
    // Malformed UTF-8 becomes U+FFFD; a byte-order mark is dropped by the parser.
    const QByteArray clean = QString::fromUtf8(body.data(), static_cast<qsizetype>(body.size())).toUtf8();
    std::string text(clean.constData(), static_cast<std::size_t>(clean.size()));
    if (text.rfind("\xEF\xBB\xBF", 0) == 0)
        text.erase(0, 3);
    struct TooDeep {};
    // The callback runs for each parse event; throwing stops the parse once nesting reaches
    // maxJsonDepth.
    const Json::parser_callback_t depthGuard = [](int depth, Json::parse_event_t, Json&) {
        if (depth >= maxJsonDepth) // the outermost value is at depth 0
            throw TooDeep{};
        return true;
    };
    Json parsed;
    try {
        // With exceptions turned off, malformed text yields a discarded value instead of throwing.
        parsed = Json::parse(repairSurrogateEscapes(text), depthGuard, false);
    } catch (const TooDeep&) {
        if (result)
            *result = JsonParse::TooDeep;
        return false;
    }
    if (parsed.is_discarded()) {
        if (result)
            *result = JsonParse::NotJson;
        return false;
    }
    if (result)
        *result = JsonParse::Ok;
    // On any failure `out` is left untouched.
    out = std::move(parsed);
    return true;
}

const Json* jsonFind(const Json& root, QStringView path) {
    return findIn(root, path);
}

Json* jsonFind(Json& root, QStringView path) {
    return const_cast<Json*>(findIn(root, path));
}

Json& jsonGetArray(Json& root, QStringView path) {
    Json* node = jsonFind(root, path);
    // A null value counts as missing.
    if (!node || node->is_null())
        throw JsonError(QStringLiteral("no value at %s"), {path.toString()});
    if (!node->is_array())
        throw JsonError(QStringLiteral("the value at %s is not an array"), {path.toString()});
    return *node;
}

int64_t jsonGetInt64(const Json& root, QStringView path, int64_t fallback) {
    const Json* node = jsonFind(root, path);
    if (!node || node->is_null())
        return fallback;
    if (node->is_number_integer())
        return node->get<int64_t>();
    if (node->is_number_float()) {
        const double value = node->get<double>();
        // A finite float well within the int64 range is cut toward zero, so 3.9 gives 3. Strings
        // and other types throw.
        if (std::isfinite(value) && std::abs(value) < 9.2e18)
            return static_cast<int64_t>(value);
    }
    throw JsonError(QStringLiteral("the value at %s is not an integer: %s"),
                    {path.toString(), QString::fromStdString(compactJsonText(*node))});
}

QString jsonGetText(const Json& root, QStringView path, const QString& fallback) {
    const Json* node = jsonFind(root, path);
    if (!node || node->is_null())
        return fallback;
    if (node->is_string())
        return QString::fromStdString(node->get<std::string>());
    // Numbers and booleans come back as their JSON text, so 12 gives "12" and true gives "true";
    // objects and arrays throw.
    if (node->is_number() || node->is_boolean())
        return QString::fromStdString(node->dump());
    throw JsonError(QStringLiteral("the value at %s is not a text"), {path.toString()});
}

std::string postKey(const Json& post) {
    const Json* id = post.is_object() ? jsonFind(post, u"id") : nullptr;
    // The dump keeps the number 42 ("42") apart from the string "42" ("\"42\""). An empty result
    // means the post has neither an id nor an address.
    if (id && (id->is_number_integer() || id->is_string()))
        return id->dump();
    // A post without an id is told apart by its address.
    const Json* address = post.is_object() ? jsonFind(post, u"post_url") : nullptr;
    return address && address->is_string() && !address->get_ref<const std::string&>().empty()
               ? "url " + address->get<std::string>()
               : std::string();
}

bool postUnreadable(const Json& post) {
    if (!post.is_object())
        return false;
    // A timestamp that is present but reads as 0 while it is not the integer 0, such as the string
    // "123", marks the post unreadable. So does an id that is neither an integer nor a string.
    if (const Json* time = jsonFind(post, u"timestamp");
        time && !time->is_null() && postTimestamp(post) == 0 &&
        !(time->is_number_integer() && time->get<int64_t>() == 0))
        return true;
    const Json* id = jsonFind(post, u"id");
    return id && !id->is_null() && !id->is_number_integer() && !id->is_string();
}

int64_t postTimestamp(const Json& post) {
    constexpr int64_t lastSecond = 253402300799; // 9999-12-31 23:59:59
    const Json* node = post.is_object() ? jsonFind(post, u"timestamp") : nullptr;
    if (!node)
        return 0;
    int64_t seconds = 0;
    if (node->is_number_integer()) {
        // Unsigned values above the limit are rejected before get<int64_t>, which could otherwise
        // wrap them to a negative number.
        if (node->is_number_unsigned() && node->get<uint64_t>() > uint64_t(lastSecond))
            return 0;
        seconds = node->get<int64_t>();
    } else if (node->is_number_float()) {
        const double value = node->get<double>();
        // Only whole, non-negative floats in range count, so 1.5 gives 0 and 1e9 gives 1000000000.
        // Strings and other types leave seconds at 0.
        if (!std::isfinite(value) || value != std::trunc(value) || value < 0 || value > double(lastSecond))
            return 0;
        seconds = static_cast<int64_t>(value);
    }
    return seconds >= 0 && seconds <= lastSecond ? seconds : 0;
}

double UnixDateTimeToDateTime(int64_t seconds) {
    // For example, 0 gives 25569.0 and 86400 gives 25570.0.
    return 25569.0 + static_cast<double>(seconds) / 86400.0;
}

QDateTime DateTimeToQDateTime(double dateTime) {
    // This is the inverse of UnixDateTimeToDateTime, rounded to whole seconds.
    const double seconds = std::round((dateTime - 25569.0) * 86400.0);
    // Beyond the years 1 to 9999 there is no date to show: such a moment counts as 1970-01-01.
    constexpr double range = 320000000000.0;
    if (!std::isfinite(seconds) || seconds < -range || seconds > range)
        return QDateTime::fromSecsSinceEpoch(0, Qt::UTC);
    return QDateTime::fromSecsSinceEpoch(static_cast<qint64>(seconds), Qt::UTC);
}

double DateToDateTime(QDate date) {
    // For example, 1970-01-01 gives 25569.
    return static_cast<double>(QDate(1899, 12, 30).daysTo(date));
}

std::string compactJsonText(const Json& value) {
    // Bytes that are not valid UTF-8 are replaced instead of making the dump throw.
    return value.dump(-1, ' ', false, nlohmann::detail::error_handler_t::replace);
}

QString formattedJsonText(const Json& value) {
    const QString compact = QString::fromStdString(compactJsonText(value));
    QString out;
    out.reserve(compact.size() * 2);
    const QString newline = QStringLiteral("\r\n");
    int indent = 0;
    bool lineStart = true;
    JsonTextPosition position;
    // Indentation is two spaces a level, capped at maxIndentLevels levels; lines end in CRLF.
    const auto writeIndent = [&] { out.append(QString(2 * std::min(indent, maxIndentLevels), u' ')); };
    for (QChar c : compact) {
        // While position.take(c) returns true, each character is copied as it is, with no line
        // breaks added.
        if (position.take(c)) {
            out.append(c);
            lineStart = false;
            continue;
        }
        switch (c.unicode()) {
        case u'{':
        case u'[':
            // An opening bracket that follows text on the same line first ends that line, so every
            // bracket starts its own line.
            if (!lineStart)
                out.append(newline);
            writeIndent();
            out.append(c);
            out.append(newline);
            ++indent;
            writeIndent();
            lineStart = true;
            break;
        case u',':
            out.append(c);
            out.append(newline);
            writeIndent();
            lineStart = false;
            break;
        case u'}':
        case u']':
            // A closing bracket drops one level and stands on a line of its own.
            --indent;
            if (!lineStart)
                out.append(newline);
            writeIndent();
            out.append(c);
            out.append(newline);
            lineStart = true;
            break;
        default:
            out.append(c);
            lineStart = false;
        }
    }
    return out;
}
