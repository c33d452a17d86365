/*
 * Turns each settings warning into one line, translating both the line's pattern and the warning's
 * own English text through the given language.
 */
#include "appoptions.h"

#include "util/textformat.h"

QStringList keyWarnings(const Language& language, const std::vector<UserText>& warnings) {
    QStringList lines;
    for (const UserText& warning : warnings)
        lines << formatText(
            language.translate(QStringLiteral("%s: the key built in is used")),
            {warning.text([&](const QString& english) { return language.translate(english); })});
    return lines;
}
