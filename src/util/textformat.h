// printf-like filling of (translated) format texts: %d takes a number, %s a text, %% is a percent sign.
#pragma once

#include <QString>
#include <cstdint>
#include <initializer_list>
#include <variant>
#include <vector>

using FormatArg = std::variant<int64_t, QString>;

// Fills the placeholders in order. A placeholder without an argument is written as it stands.
QString formatText(const QString& format, std::initializer_list<FormatArg> args);
QString formatText(const QString& format, const std::vector<FormatArg>& args);
