// JSON documents of the blog service: parsing, the dotted-path accessor, timestamps and the
// formatted text shown in the content memo.
#pragma once

#include "util/usererror.h"

#include <QDate>
#include <QDateTime>
#include <QString>
#include <cstdint>
#include <nlohmann/json.hpp>
#include <stdexcept>
#include <string>

// Members keep the order in which they were received; integers are exact 64-bit values.
using Json = nlohmann::ordered_json;

class JsonError : public UserError {
public:
    using UserError::UserError;
};

// Deeper JSON than this is refused: no answer of the service comes near it, and every walk of a
// value stays bounded.
constexpr int maxJsonDepth = 512;

enum class JsonParse { Ok, NotJson, TooDeep };

// Parses a response body. A UTF-8 byte-order mark is skipped, malformed UTF-8 and unpaired
// surrogate escapes become U+FFFD. Returns false (and leaves `out` alone) when it is not JSON or is
// nested deeper than maxJsonDepth; `result` tells which.
bool parseJson(const std::string& body, Json& out, JsonParse* result = nullptr);

// The value at a path of member names joined by full stops, or nullptr when the path leads nowhere.
const Json* jsonFind(const Json& root, QStringView path);
Json* jsonFind(Json& root, QStringView path);

// The array itself at `path` (not a copy); raises JsonError when there is no array there.
Json& jsonGetArray(Json& root, QStringView path);
// A number's integer value; `fallback` for a missing path or null; raises JsonError otherwise.
int64_t jsonGetInt64(const Json& root, QStringView path, int64_t fallback);
// A string's text or a number's decimal text; `fallback` for a missing path or null.
QString jsonGetText(const Json& root, QStringView path, const QString& fallback);

// What tells two posts apart: a post's id as JSON text, else its address; empty when it has neither.
std::string postKey(const Json& post);

// A post that cannot be placed: its timestamp is there but no whole number of seconds from 1970 to
// 9999, or its id is there but neither a whole number nor text. (A post without a timestamp is of
// 1970-01-01.)
bool postUnreadable(const Json& post);

// A post's "timestamp" in seconds since 1970; 0 (missing) when it is absent, not a whole number of
// seconds, or outside 1970-01-01 to 9999-12-31.
int64_t postTimestamp(const Json& post);

// Days since 1899-12-30 00:00 (1970-01-01 is 25569.0), UTC, without time-zone adjustment.
double UnixDateTimeToDateTime(int64_t seconds);
// A whole day in the same form.
double DateToDateTime(QDate date);
// The UTC moment of such a date-time, to the second.
QDateTime DateTimeToQDateTime(double dateTime);

// Where a walk through JSON text is: inside a string or not (a backslash escapes the next character).
struct JsonTextPosition {
    bool inString = false;
    bool escaped = false;
    // Takes the next character; true when it belongs to a string (its quotes included).
    bool take(QChar c) {
        if (!inString) {
            inString = c == u'"';
            return inString;
        }
        if (escaped)
            escaped = false;
        else if (c == u'\\')
            escaped = true;
        else if (c == u'"')
            inString = false;
        return true;
    }
};

// Compact JSON text (valid JSON; characters beyond ASCII written as they are).
std::string compactJsonText(const Json& value);
// The compact text laid out with CR LF line breaks and two-space indentation; the indentation stops
// growing at maxIndentLevels, so that the text stays within a small multiple of the compact text.
constexpr int maxIndentLevels = 16;
QString formattedJsonText(const Json& value);
