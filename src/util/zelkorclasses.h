// Small stateless helpers: tolerant number conversion, character filters, text cutting and fitting.
// Texts are UTF-16; lengths and positions count code units, positions are 1-based, 0 means not found.
#pragma once

#include <QString>
#include <QStringView>
#include <bitset>
#include <cstdint>

// A set of 8-bit character codes. A code unit above 255 is never a member.
class tZELKORCharSet {
public:
    tZELKORCharSet() = default;
    // Every character of `chars` (each must be at most U+00FF) becomes a member.
    explicit tZELKORCharSet(QStringView chars);

    tZELKORCharSet& add(char16_t c);
    tZELKORCharSet& addRange(char16_t first, char16_t last);
    bool contains(QChar c) const { return c.unicode() <= 0xFF && bits_.test(c.unicode()); }

private:
    std::bitset<256> bits_;
};
using ChrSet = tZELKORCharSet;

// Root class of the library's classes; adds nothing to QObject-free C++ objects.
class tZELKORObject {
public:
    tZELKORObject() = default;
    virtual ~tZELKORObject() = default;
};

// Deletes every code unit of S that is not in CharsToKeep.
void zelkorKeepChars(QString& S, const tZELKORCharSet& CharsToKeep);

int32_t zelkorStrToIntDef(const QString& str, int32_t Default);
int32_t zelkorStrToInt(const QString& str);
int64_t zelkorStrToIntDef64(const QString& str, int64_t Default);
int64_t zelkorStrToInt64(const QString& str);
double zelkorStrToFloatDef(const QString& str, double Default);
double zelkorStrToFloat(const QString& str);

int zelkorPos(const QString& FindString, const QString& SourceString, int StartPos);
QString CutCharsLeft(const QString& StringData, const ChrSet& Chars);
QString CutChars(const QString& StringData, const ChrSet& Chars);
QString GetNextStringPart(QString& StringData, QChar Separator, bool AllowEmptyParts, bool TrimParts);
QString GetNextStringPart(QString& StringData, QStringView Separators, bool AllowEmptyParts, bool TrimParts);
// The same on a view of the text, which moves past what is consumed: walking a long text part by part
// this way costs time in proportion to its length.
QString GetNextStringPart(QStringView& StringData, QChar Separator, bool AllowEmptyParts, bool TrimParts);
QString GetNextStringPart(QStringView& StringData, QStringView Separators, bool AllowEmptyParts,
                          bool TrimParts);
QString zelkorFormStr(QChar FORMAT_P, QChar FUELL_P, const QString& TXT_P, int LAENGE_P);
int zelkorCharCount(const QString& S, QChar Ch);
