// Decoding of the character references that post texts carry, and clean-up of text for the document.
#pragma once

#include <QString>
#include <array>

constexpr int AmpstringsCount = 22;
extern const std::array<QStringView, AmpstringsCount> AmpStrings;
extern const std::array<QStringView, AmpstringsCount> AmpReplacement;

// Decodes the references of the table above, in table order, then every remaining character reference
// once: the named references of HTML and decimal and hexadecimal numeric ones, each closed by ";". A
// numeric reference to what is not a character becomes U+FFFD; an unknown name stays as written.
QString xmlStringToString(const QString& xmlString);
// The second step alone: one pass over the text, decoding each reference once.
QString decodeCharacterReferences(const QString& text);
// Decodes references, trims, and normalises white space and spacing around punctuation.
QString xmlStringToWordString(const QString& xmlContentString);
// Without the leading and trailing code units up to U+0020 (spaces and control characters).
QString trimControlCharacters(const QString& text);
// The same cleaning without decoding any reference.
QString cleanWordString(const QString& text);

// QString::replace of `pattern`, left to right without overlaps, for a pattern whose first character
// has no other case: places are found by a fast scan for that character, and the rest of the pattern
// compared as given, or case-folded as QString compares without regard to case. Clean-ups run this
// over every text of every post. Returns whether anything was replaced.
bool replaceScanned(QString& text, QStringView pattern, QStringView replacement,
                    Qt::CaseSensitivity cs = Qt::CaseSensitive);

// The text with the ASCII letters A to Z made lower case, and nothing else changed (tag names).
QString lowerAscii(const QString& text);
