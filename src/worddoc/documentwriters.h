// The writers of one document build: titles with month headings, pictures, link paragraphs and the
// conversion of a post's HTML into paragraphs and runs. They share the build state.
#pragma once

#include "buildstate.h"

#include <QString>
#include <QStringList>
#include <functional>

class DocumentWriters {
public:
    struct Hooks {
        std::function<QString()> pictureWidthText;        // whole centimetres as typed; 8 when not a number
        std::function<void(const QString&)> logLine;      // newest first
        std::function<QString(const QString&)> translate; // of the messages in log lines
        std::function<void(const QString&)> pictureFailed = {}; // the log line of a missing picture
    };

    DocumentWriters(WordBuildState& state, Hooks hooks) : state_(state), hooks_(std::move(hooks)) {}

    // A Heading 2 "title - dd.mm.yyyy hh:nn" (for a post without a title its summary in the title's
    // place, else "dd.mm.yyyy hh:nn" alone), after a Heading 1 "yyyy - mm" on a new page whenever the
    // post's month is not the previous post's. Each heading is bookmarked for the contents, in order.
    void createTitleOf(const QString& xmlContentString, double timeStamp, const QString& summary = {});
    // The texts of those headings.
    static QString titleText(const QString& xmlContentString, double timeStamp, const QString& summary = {});
    static bool newMonth(double lastPostDateTime, double timeStamp);
    // The bookmark of the n-th heading (from 1).
    static QString headingBookmark(int n);
    // A centred paragraph with the picture at the chosen width, linked to `hyperlinkPath` or itself;
    // inside a quotation `quoteLevel` deep, indented with it instead. A picture that cannot be had
    // costs a log line and leaves the empty paragraph current.
    void createImageOf(const QString& dataPath, const QString& hyperlinkPath, int quoteLevel = 0,
                       const QString& description = QString());
    // The blog's avatar, centred, small: no link, and nothing (no log line, no loss) where there is none.
    void createAvatarOf(const QString& address);
    // prefix, the text as a blue, bold, underlined link, suffix.
    // Quiet: the whole line small and grey, the link in it unmarked (the address that closes a post).
    enum class LinkLook { Bold, Quiet };
    void createLinkTextOf(const QString& xmlContentString, const QString& dataPath, const QString& prefix,
                          const QString& suffix, LinkLook look = LinkLook::Bold);
    // How a text is set: its paragraphs' style and level of quotation, and whether every run is bold
    // and italic.
    struct TextOptions {
        int quoteLevel = 0;
        int style = word::wdStyleNormal;
        bool bold = false;
        bool italic = false;
    };
    // A post's HTML as paragraphs with bold, italic, enlarged headings, bullets, breaks, pictures, links.
    void createTextOf(const QString& xmlContentString, const TextOptions& options);
    void createTextOf(const QString& xmlContentString) { createTextOf(xmlContentString, TextOptions()); }
    // A post's tags in one small grey line: "#one #two".
    void createTagsOf(const QStringList& tags);

    // Date formats of the document and its log.
    static QString dayAndTime(double dateTime);   // dd.mm.yyyy hh:nn
    static QString yearAndMonth(double dateTime); // yyyy - mm

private:
    struct Conversion;
    void commandPAction(Conversion& c);
    void commandPActionEnd(Conversion& c);
    void commandH2Action(Conversion& c);
    void commandH2ActionEnd(Conversion& c);
    // h1 to h6: a paragraph with a heading style below the post's title, kept with the next.
    void headingStart(Conversion& c, int level);
    void headingEnd(Conversion& c, int level);
    void rule(Conversion& c); // a separator across the column
    void writeRun(Conversion& c);
    word::CharFormat runFormat(const Conversion& c) const; // of the next run
    // The tag's text for a list's start, direction and type of numbers, and for an item's number.
    void listStart(Conversion& c, bool numbered, const QString& command);
    void listItem(Conversion& c, const QString& command);
    void listEnd(Conversion& c);
    bool inEmptyListItem(const Conversion& c) const;
    void picture(Conversion& c, const QString& command);
    // Tables as Word tables: "table", "tr", "td" and "th" (a header cell, bold), "thead".
    void tableStart(Conversion& c);
    void rowStart(Conversion& c);
    void cellStart(Conversion& c, bool header, const QString& command);
    void inCell(Conversion& c); // content inside a table but outside any cell gets one
    void cellEnd(Conversion& c);
    void rowEnd(Conversion& c);
    void tableEnd(Conversion& c);
    void linkStart(Conversion& c, const QString& command);
    void linkEnd(Conversion& c);
    word::Selection& selection() const { return state_.fWordApplication->Selection(); }
    // The frame that every link of the document opens in.
    static QString linkFrame() { return QStringLiteral("Script Center"); }

    WordBuildState& state_;
    Hooks hooks_;
    double cellWidthPoints_ = 0; // the widest a picture may be in the table cell it goes into; 0: no cell
};
