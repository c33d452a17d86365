// Messages that reach the user: an English format text ("%s" and "%d" placeholders, as the translation
// tables hold them) with its arguments, so that the window can show the format translated.
#pragma once

#include "textformat.h"

#include <QString>
#include <functional>
#include <stdexcept>
#include <vector>

// An English text in the interface's language.
using Translate = std::function<QString(const QString&)>;

struct UserText {
    QString format;
    std::vector<FormatArg> args;

    UserText() = default;
    UserText(QString f, std::vector<FormatArg> a = {}) : format(std::move(f)), args(std::move(a)) {}
    bool isEmpty() const { return format.isEmpty(); }
    // The text with its format translated (the arguments are filled in as they are).
    QString text(const std::function<QString(const QString&)>& translate = {}) const;
};

// An error whose message a user reads; what() is the English message.
class UserError : public std::runtime_error {
public:
    explicit UserError(const std::string& message)
        : std::runtime_error(message), text_(QString::fromStdString(message)) {}
    explicit UserError(UserText text)
        : std::runtime_error(text.text().toStdString()), text_(std::move(text)) {}
    UserError(QString format, std::vector<FormatArg> args)
        : UserError(UserText(std::move(format), std::move(args))) {}
    const UserText& userText() const { return text_; }

private:
    UserText text_;
};

// The message of any error, translated where it is a UserError.
QString errorMessage(const std::exception& error,
                     const std::function<QString(const QString&)>& translate = {});
