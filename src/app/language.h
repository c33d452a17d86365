// The interface's translation tables and the choice of the current table.
#pragma once

#include <QByteArray>
#include <QString>
#include <QStringList>
#include <functional>
#include <optional>
#include <vector>

// ISO 639 language of the user's locale, in lower case: from LC_ALL, LC_MESSAGES or LANG (the first
// that is set), else from the system's languages of the user interface (QLocale::system()'s where
// none are given); "en" where neither says, or the locale is C or POSIX. `env` reads a variable.
QString getOSLanguageCode(const std::function<QByteArray(const char*)>& env = {},
                          const std::optional<QStringList>& uiLanguages = std::nullopt);

// Installs Qt's own translations (the buttons and texts of its dialogs, its error texts) for the
// language whose table the window shows; returns whether any were found. English needs none.
bool installQtTranslations(const QString& osLanguageCode);

class Language {
public:
    struct Row {
        QStringView english;
        QStringView translation;
    };

    Language();

    // The EN table becomes current; the language code is left as it is.
    void useEnglishTable();
    // The code becomes the upper-cased OS language; its table becomes current if there is one.
    void chooseLanguage(const QString& osLanguageCode);

    // The translation of the first row whose English text equals `english` exactly; else `english`.
    QString translate(const QString& english) const;
    // Two upper-case letters, e.g. "DE", "EN", "FR".
    QString code() const { return code_; }
    // "DE" or "EN": the table whose translations are shown.
    QString tableName() const { return tableName_; }

    // The language tag of a document's text in the current table's language ("de-DE", "en-US").
    QString documentTag() const;

    static const std::vector<Row>& table(const QString& name);

private:
    QString code_ = QStringLiteral("EN");
    QString tableName_ = QStringLiteral("EN");
    const std::vector<Row>* current_ = nullptr;
};
