/*
 * Fills the placeholders in one walk from left to right; UserText::text translates its format
 * before filling it, and errorMessage takes that path only for a UserError, giving any other
 * exception's what() read as UTF-8.
 */
#include "textformat.h"
#include "usererror.h"

#include <vector>

QString formatText(const QString& format, std::initializer_list<FormatArg> args) {
    return formatText(format, std::vector<FormatArg>(args));
}

QString formatText(const QString& format, const std::vector<FormatArg>& values) {
    std::size_t next = 0;
    QString out;
    out.reserve(format.size() + 16);
    for (qsizetype i = 0; i < format.size(); ++i) {
        const QChar c = format[i];
        if (c != u'%' || i + 1 == format.size()) {
            out.append(c);
            continue;
        }
        const QChar kind = format[i + 1];
        if (kind == u'%') {
            out.append(u'%');
            ++i;
        } else if ((kind == u'd' || kind == u's') && next < values.size()) {
            // Either placeholder takes the next argument whatever its kind: %d with a text
            // argument writes the text.
            const FormatArg& value = values[next++];
            if (const auto* number = std::get_if<int64_t>(&value))
                out.append(QString::number(*number));
            else
                out.append(std::get<QString>(value));
            ++i;
        } else {
            // With no argument left, or before any other character, only the "%" is written here
            // and the next character is copied on the next turn, so "%d" stays as written.
            out.append(c);
        }
    }
    return out;
}

QString UserText::text(const std::function<QString(const QString&)>& translate) const {
    return formatText(translate ? translate(format) : format, args);
}

QString errorMessage(const std::exception& error, const std::function<QString(const QString&)>& translate) {
    if (const auto* user = dynamic_cast<const UserError*>(&error))
        return user->userText().text(translate);
    return QString::fromUtf8(error.what());
}
