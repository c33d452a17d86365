/*
 * Splits a post's HTML text into words and records each accepted word in the WordIndex, with an
 * entry for the post. plainText decodes references and turns markup into spaces. checkText then
 * walks the result part by part, strips each part down to letters and asks isValidWord.
 * checkJsonArray sends every non-null element of an array through checkText. An end-of-sentence
 * flag carries from one part to the next, so a word that follows '.', '!' or '?' is never
 * recorded.
 */
#include "wordextraction.h"

#include "util/xmlstring.h"
#include "util/zelkorclasses.h"

// The parts split at these characters; '.', '!' and '?' stay inside a part, so endsSentence can
// see them.
const QString WordExtraction::partSeparators = QStringLiteral(" (),:;#-");

namespace {

const tZELKORCharSet& wordLetters() {
    static const tZELKORCharSet letters =
        tZELKORCharSet(u"ÄÖÜßäöü").addRange(u'A', u'Z').addRange(u'a', u'z');
    return letters;
}

bool endsSentence(const QString& part) {
    return part.contains(u'.') || part.contains(u'!') || part.contains(u'?');
}

} // namespace

bool WordExtraction::isValidWord(const QString& partToCheck, const QString& wordToCheck,
                                 bool endOfSentenceToCheck) const {
    // The part "Hundehütte." gives "Hundehütte" (10 against 11 characters) and still counts as
    // clean because of the stop. "Haus" fails because 4 is not more than 5. With "DE", only words
    // with a capital first letter pass.
    const bool clean = wordToCheck.size() == partToCheck.size() || endsSentence(partToCheck);
    const bool longEnough = wordToCheck.size() > 5;
    const bool caseFits =
        !wordToCheck.isEmpty() && (wordToCheck[0] == wordToCheck[0].toUpper() || languageCode_ != u"DE");
    return clean && longEnough && !endOfSentenceToCheck && caseFits;
}

QString WordExtraction::plainText(const QString& textString) {
    // Opening tags are removed and closing tags become a space, so "<p>Eins</p><p>Zwei</p>"
    // becomes "Eins Zwei ". The stops gain a space, so the split falls after them.
    static const std::pair<QString, QString> table[] = {
        {"<br>", ""},  {"</br>", " "}, {"<br/>", " "}, {"<li>", ""},  {"</li>", " "},
        {"<ul>", ""},  {"</ul>", " "}, {"<p>", ""},    {"</p>", " "}, {"<i>", ""},
        {"</i>", " "}, {"<b>", ""},    {"</b>", " "},  {"<h2>", ""},  {"</h2>", " "},
        {"\"", ""},    {".", ". "},    {"?", "? "},    {"!", "! "}};
    QString text = xmlStringToString(textString);
    text.replace(QChar(0x00A0), u' '); // a decoded "&nbsp;" separates words as a space does
    for (const auto& [find, replace] : table)
        replaceScanned(text, find, replace, Qt::CaseInsensitive); // each begins with "<", '"' or a stop
    return text;
}

void WordExtraction::checkText(const QString& textString, tPostType postType, const QString& postUrl,
                               double timeStamp, const QString& slug, const QString& dataPath,
                               const QString& summary) {
    // Starts true, so the first part of every text is never recorded.
    bool endOfSentence = true;
    const QString text = plainText(textString);
    QStringView rest(text);
    while (!rest.isEmpty()) {
        const QString part = GetNextStringPart(rest, partSeparators, true, true);
        QString word = part;
        zelkorKeepChars(word, wordLetters());
        if (isValidWord(part, word, endOfSentence))
            index_.record(word, tIndexEntry(postType, postUrl, timeStamp, slug, dataPath, summary));
        // An empty part leaves the flag as it was, so a stop still reaches the next non-empty
        // part.
        if (!part.isEmpty())
            endOfSentence = endsSentence(part);
    }
}

void WordExtraction::checkJsonArray(const Json& parent, QStringView path, tPostType postType,
                                    const QString& postUrl, double timeStamp, const QString& slug,
                                    const QString& dataPath, const QString& summary) {
    const Json* array = jsonFind(parent, path);
    // A missing or null value has nothing to index; any other value that is not an array throws.
    if (!array || array->is_null())
        return;
    if (!array->is_array())
        throw JsonError(QStringLiteral("the value at %s is not an array"), {path.toString()});
    for (const Json& element : *array) {
        if (element.is_null())
            continue;
        // An element that is not a string is scanned through its compact JSON text, so the keys
        // and values of an object are split like words.
        const QString text = element.is_string() ? QString::fromStdString(element.get<std::string>())
                                                 : QString::fromStdString(compactJsonText(element));
        checkText(text, postType, postUrl, timeStamp, slug, dataPath, summary);
    }
}
