// The state one document build shares between the builder and the writers.
#pragma once

#include "wordmodel.h"

#include <QSet>
#include <QString>
#include <optional>

struct WordBuildState {
    word::Application* fWordApplication = nullptr;
    word::Document* fWordDocument = nullptr;
    std::optional<word::Paragraph> fWordParagraph; // the current paragraph, always the last one
    double lastPostDateTime = 0;                   // month heading written last; 0 is before any post
    float baseFontSize = 0;                        // the document's size, read at the start
    double postDateTime = 0;
    QString postUrl;
    QString postSlug;
    QString postDataPath;
    int headings = 0;                        // month and post headings written, bookmarked in order
    bool pageBreakBeforeNextHeading = false; // the first heading after the contents begins a page
    int pictures = 0;                        // pictures the build asked to put in, each address once
    int picturesMissing = 0;                 // of those, the ones that could not be had
    QSet<QString> pictureAddresses;          // of the pictures counted
    QSet<QString> missingAddresses;          // of the pictures that could not be had
};
