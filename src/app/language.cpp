/*
 * Works out the interface language and serves the program's texts in it. getOSLanguageCode reads
 * the locale from the POSIX variables, or else from the system's interface languages, and cuts it
 * to a lower-case language code. installQtTranslations and Language::chooseLanguage each compare
 * that code upper-cased, so only German changes anything. A Language points at one of two fixed
 * tables of English key and shown text. translate looks a key up in that table and gives the key
 * back when no row has it. Until chooseLanguage is called, the English table is in use.
 */
#include "language.h"

#include <QCoreApplication>
#include <QLibraryInfo>
#include <QLocale>
#include <QRegularExpression>
#include <QTranslator>

// env reads one environment variable, and uiLanguages stands in for the system's list. With both
// given, the result does not depend on the machine; with neither, the real environment and QLocale
// are read. The result is always two or three lower-case letters, and "en" when nothing usable is
// found.
QString getOSLanguageCode(const std::function<QByteArray(const char*)>& env,
                          const std::optional<QStringList>& uiLanguages) {
    // An empty std::function means no reader was given, so qgetenv reads the process environment
    // instead. Either way `read` has the same std::function type, so the loop below need not know
    // which one it got.
    const auto read = env ? env : [](const char* name) { return qgetenv(name); };
    // Raw bytes, as both readers return QByteArray. It stays empty only if every variable is
    // empty.
    QByteArray locale;
    // POSIX order: LC_ALL overrides LC_MESSAGES, which overrides LANG. Take LC_ALL unset,
    // LC_MESSAGES="de_DE.UTF-8" and LANG="en_US.UTF-8": locale becomes "de_DE.UTF-8", and LANG is
    // never consulted.
    for (const char* name : {"LC_ALL", "LC_MESSAGES", "LANG"}) {
        locale = read(name);
        // A variable set to the empty string counts as unset, so the search goes past it. The
        // search stops at the first non-empty value, and later names are not read.
        if (!locale.isEmpty())
            break;
    }
    // Reached only when all three variables are empty. A variable that is set, even to C or POSIX,
    // is not overridden by the system list; it is judged by the pattern below and then gives "en".
    if (locale.isEmpty()) {
        // No variable says it (Windows, macOS, a desktop that leaves them unset): the system's
        // languages of the user interface, the first one.
        const QStringList languages = uiLanguages.value_or(QLocale::system().uiLanguages());
        // An empty list leaves locale empty, which the pattern rejects, giving "en". Entries in
        // this list are written like "de-DE", with '-', which the pattern accepts as well as the
        // '_' of the variables. Latin-1 is enough, since only ASCII letters can match the part
        // that is kept.
        if (!languages.isEmpty())
            locale = languages.first().toLatin1();
    }
    // language[_territory][.codeset][@modifier]
    static const QRegularExpression form(QStringLiteral("^([A-Za-z]{2,3})(?:[_.@-].*)?$"));
    // The pattern wants two or three letters at the start, then either the end or one of _ . @ -
    // followed by anything. "de_DE.UTF-8", "de@euro" and "de-AT" all give "de". "C" and "C.UTF-8"
    // have only one letter, and "POSIX" has five letters before the end, so none of them match.
    // The expression is static, so it is compiled once, on the first call.
    const QRegularExpressionMatch match = form.match(QString::fromLatin1(locale));
    // No match falls back to English, the same result as an empty locale.
    if (!match.hasMatch())
        return QStringLiteral("en"); // unset, C, POSIX or unreadable
    // Lower-cased so callers get one spelling: "DE_de" and "de_DE" both give "de". Only the
    // language part is kept and the territory is dropped, so "de_AT" and "de_CH" end up the same
    // as "de_DE".
    return match.captured(1).toLower();
}

// Installs Qt's own translations of its standard texts, for German only. Any other code returns
// false and installs nothing. Returns true only when a translation file was both loaded and
// installed.
bool installQtTranslations(const QString& osLanguageCode) {
    // Compared upper-cased, so "de", "De" and "DE" all pass. A full locale such as "de_DE" does
    // not, which fits the already cut code that getOSLanguageCode returns.
    if (osLanguageCode.toUpper() != u"DE")
        return false;
    // Parented to the application object, so it stays alive while installed and is deleted along
    // with the application. installTranslator does not take ownership.
    auto* translator = new QTranslator(QCoreApplication::instance());
    // Looks in Qt's translations folder for a file built from "qtbase", the "_" separator and the
    // German locale's language names, such as qtbase_de.qm. A Qt installed without translations
    // has none, and the load fails.
    if (!translator->load(QLocale(QLocale::German), QStringLiteral("qtbase"), QStringLiteral("_"),
                          QLibraryInfo::path(QLibraryInfo::TranslationsPath))) {
        // It was never installed, so it is deleted here rather than left as an unused child of the
        // application. The false result tells the caller that Qt's standard texts stay
        // untranslated.
        delete translator;
        return false;
    }
    // installTranslator's own result is passed on as the result of this call.
    return QCoreApplication::installTranslator(translator);
}

namespace {

// German texts, looked up by the English key in the first column. The key must equal, character
// for character and in case, the text a caller passes to translate; otherwise the caller gets the
// English key back. Where a key holds printf-style placeholders such as %s and %d, the German text
// keeps the same ones in the same order, so the arguments a caller fills in fit either language.
// %% stands for a literal percent sign. Rows are searched from the top and the first match wins,
// so the order of rows matters only if a key were listed twice.
const std::vector<Language::Row> deTable = {
    {u"settings", u"Einstellungen"},
    {u"word-document", u"Word-Dokument"},
    {u"content (json)", u"Blogbeiträge (json)"},
    {u"index of words", u"Wort-Index"},
    {u"vellumo", u"Vellumo"},
    {u"blog", u"Blog"},
    {u"load n-th latest posts (0: all)", u"lade die letzten n Beiträge (0: alle)"},
    {u"load posts from", u"lade Beiträge ab"},
    {u"load posts to", u"lade Beiträge bis"},
    {u"width of picture [cm]", u"Breite der BIlder [cm]"},
    {u"press magnifier to collect posts", u"zum Laden der Beiträge bitte Lupe drücken "},
    {u"press button to create word document", u"zum Erstellen des Word-Dokuments bitte Ablage drücken"},
    {u"press magnifier to create index", u"zum Erstellen der Index-Dateien bitte Lupe drücken"},
    {u"clear all content?", u"Soll er angezeigte Inhalt gelöscht werden?"},
    {u"overwite existing contents?", u"Soll der angezeigte Inhalt überschrieben werden?"},
    {u"please enter the name of a blog", u"Bitte geben Sie den Namen des Blogs ein."},
    {u"loading posts failed", u"Das Laden der Beiträge ist fehlgeschlagen."},
    {u"collecting: %d of %d posts collected (%d%%)", u"lade: %d von %d Beiträgen geladen (%d%%)"},
    {u"collecting: %d of %d days covered (%d%%)", u"lade: %d von %d Tagen erfasst (%d%%)"},
    {u"book", u"Buch"},
    {u"Mircosoft Word could not be found.", u"Die Anwendung Microsoft Word konnte nicht gefunden werden."},
    {u"word file created at %s", u"Die Word-Datei %s wurde erstellt."},
    {u"word file not created: %s",
     u"Die Word-Datei konnte aufgrund eines Fehlers nicht erstellt werden (%s)."},
    {u"Index Of Words", u"Stichwortverzeichnis"},
    {u"path for html-index files", u"Verzeichnis für die HTML-Index-Dateien"},
    {u"index", u"Stichwortverzeichnis"},
    {u"index files created at %s", u"Index-Dateien wurden erstellt im Verzeichnis %s"},
    {u"creating index file of %s (%d words)", u"erstelle Indexdatei von %s (%d Wörter)"},
    {u"number of text-posts: %d", u"Anzahl der Textbeiträge: %d"},
    {u"number of photo-posts: %d", u"Anzahl der Foto-Beiträge: %d"},
    {u"number of quote-posts: %d", u"Anzahl der Zitat-Beiträge: %d"},
    {u"number of link-posts: %d", u"Anzahl der Verweis-Beiträge: %d"},
    {u"number of audio-posts: %d", u"Anzahl der Audio-Beiträge: %d"},
    {u"number of video-posts: %d", u"Anzahl der Video-Beiträge: %d"},
    {u"number of answer-posts: %d", u"Anzahl der Frage-Antwort-Beiträge: %d"},
    {u"%s: contains %d words", u"%s: enthält %d Wörter"},
    {u"%s: used %d times in posts", u"%s: in %d Beiträgen enthalten"},
    // Texts of the command line, the journal, the archive and the About box.
    {u"service busy (%d): waiting %d s", u"Dienst ausgelastet (%d): warte %d s"},
    {u"the answer from %s is larger than %d MiB", u"Die Antwort von %s ist größer als %d MiB"},
    {u"%s: no answer within %d seconds", u"%s: keine Antwort innerhalb von %d Sekunden"},
    {u"only http and https addresses can be fetched: %s",
     u"Nur http- und https-Adressen können abgerufen werden: %s"},
    {u"only http and https pictures are fetched, not %s",
     u"Bilder werden nur über http und https abgerufen, nicht %s"},
    {u"not a picture (%s) from %s", u"kein Bild (%s) von %s"},
    {u"the picture from %s was not fetched", u"Das Bild von %s wurde nicht abgerufen"},
    {u"%d of %d pictures fetched", u"%d von %d Bildern geladen"},
    {u"saving word document", u"speichere das Word-Dokument"},
    {u"cannot read the %s picture from %s: %s", u"Das %s-Bild von %s kann nicht gelesen werden: %s"},
    {u"the %s picture from %s has no size", u"Das %s-Bild von %s hat keine Größe"},
    {u"HTTP %d %s from %s", u"HTTP %d %s von %s"},
    {u"cannot read %s: %s", u"%s kann nicht gelesen werden: %s"},
    {u"cannot write %s: %s", u"%s kann nicht geschrieben werden: %s"},
    {u"cannot write %s: the file is read-only",
     u"%s kann nicht geschrieben werden: Die Datei ist schreibgeschützt"},
    {u"no value at %s", u"kein Wert bei %s"},
    {u"the value at %s is not an array", u"Der Wert bei %s ist keine Liste"},
    {u"the value at %s is not an integer: %s", u"Der Wert bei %s ist keine ganze Zahl: %s"},
    {u"the value at %s is not a text", u"Der Wert bei %s ist kein Text"},
    {u"the blog information is not JSON", u"Die Blog-Informationen sind kein JSON"},
    {u"the blog's number of posts is not an integer: %s",
     u"Die Anzahl der Beiträge des Blogs ist keine ganze Zahl: %s"},
    {u"cannot create %s: %s", u"%s kann nicht angelegt werden: %s"},
    {u"cannot read the page pattern %s: %s", u"Die Seitenvorlage %s kann nicht gelesen werden: %s"},
    {u"the blog's number of posts is out of range: %s",
     u"Die Anzahl der Beiträge des Blogs liegt außerhalb des gültigen Bereichs: %s"},
    {u"the answer from %s is nested deeper than %d levels",
     u"Die Antwort von %s ist tiefer als %d Ebenen verschachtelt"},
    {u"cannot read %s: it is not a regular file",
     u"%s kann nicht gelesen werden: Es ist keine gewöhnliche Datei"},
    {u"cannot read %s: the file is larger than %d MiB",
     u"%s kann nicht gelesen werden: Die Datei ist größer als %d MiB"},
    {u"the picture from %s is larger than %d MiB", u"Das Bild von %s ist größer als %d MiB"},
    {u"the %s picture from %s has more than %d megapixels", u"Das %s-Bild von %s hat mehr als %d Megapixel"},
    {u"the pictures could not be fetched", u"Die Bilder konnten nicht abgerufen werden"},
    {u"the document is not being written", u"Das Dokument wird nicht geschrieben"},
    {u"pages of posts that were not JSON, kept as text: %d (%s)",
     u"Seiten mit Beiträgen, die kein JSON waren, als Text behalten: %d (%s)"},
    {u"%s asked:", u"%s fragte:"},
    {u"(Source: %s)", u"(Quelle: %s)"},
    {u"Anonymous", u"Anonym"},
    {u"the rest of this post is for its subscribers", u"der Rest dieses Beitrags ist für seine Abonnenten"},
    {u"content of type %s that vellumo cannot show", u"Inhalt der Art %s, den vellumo nicht zeigen kann"},
    {u"service limit reached: continuing in %s", u"Grenze des Dienstes erreicht: weiter in %s"},
    {u"stop the collection and keep the posts collected so far?",
     u"Das Laden beenden und die bisher geladenen Beiträge behalten?"},
    {u"continue the collection of %s stopped at %d posts?",
     u"Das Laden von %s fortsetzen, das bei %d Beiträgen endete?"},
    {u"the service's daily limit is reached: %d posts are kept; the collection can go on after %s",
     u"Die Tagesgrenze des Dienstes ist erreicht: %d Beiträge bleiben erhalten; das Laden kann nach %s "
     u"weitergehen"},
    {u"the service's daily limit is reached", u"Die Tagesgrenze des Dienstes ist erreicht"},
    {u"Contents", u"Inhalt"},
    {u"%d posts", u"%d Beiträge"},
    {u"%s to %s", u"%s bis %s"},
    // Names of the controls for screen readers.
    {u"collect posts", u"Beiträge laden"},
    {u"create word document", u"Word-Dokument erstellen"},
    {u"save contents", u"Inhalt speichern"},
    {u"clear contents", u"Inhalt löschen"},
    {u"load contents", u"Inhalt laden"},
    {u"create index of words", u"Wort-Index erstellen"},
    {u"save index of words", u"Wort-Index speichern"},
    {u"clear index of words", u"Wort-Index löschen"},
    {u"log of the word document", u"Protokoll des Word-Dokuments"},
    {u"contents of the blog (json)", u"Inhalt des Blogs (json)"},
    {u"statistics of the index of words", u"Statistik des Wort-Index"},
    {u"progress of the collection", u"Fortschritt des Ladens"},
    {u"progress of the word document", u"Fortschritt des Word-Dokuments"},
    {u"progress of the index of words", u"Fortschritt des Wort-Index"},
    {u"Turns the posts of a Tumblr blog into a Word document.",
     u"Macht aus den Beiträgen eines Tumblr-Blogs ein Word-Dokument."},
    {u"the blog's name (or its address)", u"der Name des Blogs (oder seine Adresse)"},
    {u"how many of the latest posts are read (default 0: all)",
     u"wie viele der neuesten Beiträge geladen werden (Vorgabe 0: alle)"},
    {u"the first day of the posts, UTC (default: every day)",
     u"der erste Tag der Beiträge, UTC (Vorgabe: jeder Tag)"},
    {u"the last day of the posts, UTC (default: every day)",
     u"der letzte Tag der Beiträge, UTC (Vorgabe: jeder Tag)"},
    {u"the width of the pictures in centimetres (default 12)",
     u"die Breite der Bilder in Zentimetern (Vorgabe 12)"},
    {u"writes the Word document to this file", u"schreibt das Word-Dokument in diese Datei"},
    {u"writes the posts as JSON text to this file; a file that holds the blog's posts already is its "
     u"archive: kept, brought up to date and written back",
     u"schreibt die Beiträge als JSON-Text in diese Datei; eine Datei, die schon Beiträge des Blogs enthält, "
     u"ist sein Archiv: es bleibt erhalten, wird ergänzt und zurückgeschrieben"},
    {u"writes the index of words (one page a letter) into this folder, from the page pattern "
     u"page-pattern.html in the working folder, else the one built in",
     u"schreibt den Wort-Index (eine Seite je Buchstabe) in diesen Ordner, nach der Seitenvorlage "
     u"page-pattern.html im Arbeitsordner, sonst der eingebauten"},
    {u"starts afresh: no stopped collection is continued, no archive kept",
     u"beginnt neu: kein abgebrochenes Laden wird fortgesetzt, kein Archiv behalten"},
    {u"the name of a blog is missing (--blog)", u"der Name eines Blogs fehlt (--blog)"},
    {u"not a number of posts: %s", u"keine Anzahl von Beiträgen: %s"},
    {u"not a day (yyyy-mm-dd): %s", u"kein Tag (jjjj-mm-tt): %s"},
    {u"not a width in whole centimetres: %s", u"keine Breite in ganzen Zentimetern: %s"},
    {u"nothing to write: give --docx, --content or --index",
     u"nichts zu schreiben: --docx, --content oder --index angeben"},
    {u"unknown argument: %s", u"unbekanntes Argument: %s"},
    {u"its folder is missing or not writable", u"sein Ordner fehlt oder ist nicht beschreibbar"},
    {u"no such file", u"Datei nicht vorhanden"},
    {u"continuing the collection of %s stopped at %d posts",
     u"Das Laden von %s, das bei %d Beiträgen endete, wird fortgesetzt"},
    {u"%d posts collected", u"%d Beiträge geladen"},
    {u"content saved to %s", u"Inhalt gespeichert in %s"},
    {u"writing: %d of %d posts written", u"schreibe: %d von %d Beiträgen geschrieben"},
    {u"more with: %s --help", u"mehr mit: %s --help"},
    {u"about vellumo", u"Über vellumo"},
    {u"The posts come from the blog service's API at %s; they belong to their authors.",
     u"Die Beiträge kommen von der Schnittstelle des Blog-Dienstes unter %s; sie gehören ihren Autoren."},
    {u"Free software under the MIT licence.", u"Freie Software unter der MIT-Lizenz."},
    {u"only posts with this tag", u"nur Beiträge mit diesem Schlagwort"},
    {u"only posts of this type: text, photo, quote, link, chat, audio, video or answer",
     u"nur Beiträge dieser Art: text, photo, quote, link, chat, audio, video oder answer"},
    {u"only the blog's own posts, no reblogs", u"nur die eigenen Beiträge des Blogs, keine Reblogs"},
    {u"shows errors and losses only", u"zeigt nur Fehler und Verluste"},
    {u"Exit status: 0 done; 1 an error (its message on standard error); 2 a usage error; 3 the outputs were "
     u"written, but something was lost (pictures, pages of posts; named on standard error); 129, 130 or 143 "
     u"stopped by SIGHUP, SIGINT or SIGTERM (the posts collected are kept for the next run).",
     u"Rückgabewert: 0 erledigt; 1 ein Fehler (seine Meldung in der Standardfehlerausgabe); 2 ein "
     u"Aufruffehler; 3 die Ausgaben sind geschrieben, aber etwas fehlt (Bilder, Seiten von Beiträgen; in der "
     u"Standardfehlerausgabe genannt); 129, 130 oder 143 durch SIGHUP, SIGINT oder SIGTERM beendet (die "
     u"geladenen "
     u"Beiträge bleiben für den nächsten Lauf erhalten)."},
    {u"Environment: VELLUMO_API_KEY, the user's own API key of the service (else service/apiKey in the "
     u"settings file, else the key built in).",
     u"Umgebung: VELLUMO_API_KEY, der eigene API-Schlüssel des Benutzers für den Dienst (sonst "
     u"service/apiKey in der Einstellungsdatei, sonst der eingebaute Schlüssel)."},
    {u"Files: a stopped collection is journaled in the folder journals of the user's data "
     u"($XDG_DATA_HOME/vellumo/vellumo, by default ~/.local/share/vellumo/vellumo), beside the locks that "
     u"keep two runs off one blog, and goes on where it stopped when the same command runs again.",
     u"Dateien: ein abgebrochenes Laden wird im Ordner journals der Benutzerdaten protokolliert "
     u"($XDG_DATA_HOME/vellumo/vellumo, sonst ~/.local/share/vellumo/vellumo), neben den Sperren, die zwei "
     u"Läufe von einem Blog fernhalten, und geht dort weiter, wo es endete, wenn derselbe Befehl wieder "
     u"läuft."},
    {u"another run of vellumo is collecting %s", u"ein anderer Lauf von vellumo lädt gerade %s"},
    {u"the collection goes on without its journal: %s", u"das Laden geht ohne sein Protokoll weiter: %s"},
    {u"%d of %d pictures could not be fetched", u"%d von %d Bildern konnten nicht geladen werden"},
    {u"%s: the key built in is used", u"%s: der eingebaute Schlüssel wird verwendet"},
    {u"the settings file %s cannot be read", u"die Einstellungsdatei %s kann nicht gelesen werden"},
    {u"the key in the settings file %s (service/apiKey) is not one text",
     u"der Schlüssel in der Einstellungsdatei %s (service/apiKey) ist kein einzelner Text"},
    {u"posts of one second beyond those read, which the service gave no way to reach: %s",
     u"Beiträge einer Sekunde über die geladenen hinaus, zu denen der Dienst keinen Weg bot: %s"},
    {u"the journal of %s is damaged: the collection starts afresh",
     u"das Protokoll von %s ist beschädigt: das Laden beginnt neu"},
    {u"%d pages of posts could not be read: the next run asks for them again",
     u"%d Seiten von Beiträgen konnten nicht gelesen werden: der nächste Lauf fragt sie wieder ab"},
    {u"stopped: the posts collected are kept for the next run",
     u"beendet: die geladenen Beiträge bleiben für den nächsten Lauf erhalten"},
    {u"%s holds %d posts of %s: only what they do not hold is asked for",
     u"%s enthält %d Beiträge von %s: nur was fehlt, wird abgefragt"},
    {u"%d posts in the archive, %d of them new", u"%d Beiträge im Archiv, davon %d neu"},
    {u"%s holds posts of another blog (%s): give another file, or --afresh to replace it",
     u"%s enthält Beiträge eines anderen Blogs (%s): eine andere Datei angeben, oder --afresh, um sie zu "
     u"ersetzen"},
    {u"%s holds no posts: give another file, or --afresh to replace it",
     u"%s enthält keine Beiträge: eine andere Datei angeben, oder --afresh, um sie zu ersetzen"},
    {u"the first day %s comes after the last day %s", u"der erste Tag %s liegt nach dem letzten Tag %s"},
    {u"no tag given", u"kein Schlagwort angegeben"},
    {u"not a type of posts (text, photo, quote, link, chat, audio, video, answer): %s",
     u"keine Art von Beiträgen (text, photo, quote, link, chat, audio, video, answer): %s"},
    {u"the same place as --%s: %s", u"derselbe Ort wie --%s: %s"},
    {u"it is a folder", u"es ist ein Ordner"},
    {u"it is not a folder", u"es ist kein Ordner"},
    {u"%s: the service cannot take it (VELLUMO_API_KEY or service/apiKey in the settings file)",
     u"%s: der Dienst kann ihn nicht annehmen (VELLUMO_API_KEY oder service/apiKey in der "
     u"Einstellungsdatei)"},
    {u"the API key is empty", u"der API-Schlüssel ist leer"},
    {u"the API key holds spaces or control characters",
     u"der API-Schlüssel enthält Leerzeichen oder Steuerzeichen"},
    {u"not the name or the address of a blog: %s", u"kein Name und keine Adresse eines Blogs: %s"},
    {u"%s can only be read by signed-in users of the service",
     u"%s können nur angemeldete Nutzer des Dienstes lesen"},
    {u"the service does not accept the API key (VELLUMO_API_KEY or service/apiKey in the settings "
     u"file): %s",
     u"der Dienst nimmt den API-Schlüssel nicht an (VELLUMO_API_KEY oder service/apiKey in der "
     u"Einstellungsdatei): %s"},
    {u"the service does not let this key read %s: %s",
     u"der Dienst lässt diesen Schlüssel %s nicht lesen: %s"},
    {u"the service names no blog at %s", u"der Dienst nennt unter %s kein Blog"},
    {u"Limits: the service allows a key 1,000 requests an hour and 5,000 a day; a request reads at "
     u"most 20 posts, so about 20,000 posts an hour and 100,000 a day. A larger blog's first "
     u"collection takes more than a day: when the day's limit stops it, the same command goes on "
     u"after the time it names.",
     u"Grenzen: Der Dienst erlaubt einem Schlüssel 1.000 Anfragen in der Stunde und 5.000 am Tag; "
     u"eine Anfrage liest höchstens 20 Beiträge, also etwa 20.000 Beiträge in der Stunde und 100.000 "
     u"am Tag. Das erste Laden eines größeren Blogs dauert länger als einen Tag: Wenn die Tagesgrenze "
     u"es anhält, setzt derselbe Befehl es nach der genannten Zeit fort."},
    {u"pages of posts that could not be read: %s",
     u"Seiten mit Beiträgen, die nicht gelesen werden konnten: %s"},
    {u"posts left out, their time or id cannot be read: %s",
     u"ausgelassene Beiträge, deren Zeit oder Kennung nicht lesbar ist: %s"},
    {u"the service asked to wait %d minutes in all for one request: the collection ends here, and"
     u" the next run goes on (%s)",
     u"der Dienst ließ für eine Anfrage insgesamt %d Minuten warten: das Laden endet hier, der nä"
     u"chste Lauf setzt es fort (%s)"},
    {u"keeps what a damaged archive (--content) holds and asks the service for every post again",
     u"behält, was ein beschädigtes Archiv (--content) enthält, und fragt den Dienst nach allen "
     u"Beiträgen neu"},
    {u"%s cannot be read whole (%s): it is left as it is; --salvage keeps the %d posts that can "
     u"be read and asks the service for every post again",
     u"%s kann nicht ganz gelesen werden (%s): die Datei bleibt, wie sie ist; --salvage behält "
     u"die %d lesbaren Beiträge und fragt den Dienst nach allen Beiträgen neu"},
    {u"%s cannot be read whole (%s): its %d posts that can be read are kept, and every post is "
     u"asked for again",
     u"%s kann nicht ganz gelesen werden (%s): die %d lesbaren Beiträge bleiben, und alle "
     u"Beiträge werden neu erfragt"},
    {u"it is no file (a device, a pipe or a socket)",
     u"es ist keine Datei (ein Gerät, eine Pipe oder ein Socket)"},
    {u"no posts to write yet: collect them first with the magnifier",
     u"noch keine Beiträge zum Schreiben: bitte zuerst mit der Lupe laden"},
    {u"open it", u"öffnen"},
    {u"show folder", u"Ordner zeigen"},
    {u"%s cannot be opened: no program for it was found",
     u"%s kann nicht geöffnet werden: es fand sich kein Programm dafür"},
    {u"there is no blog named %s", u"es gibt keinen Blog namens %s"},
    {u"the service cannot be reached (%s)", u"der Dienst ist nicht erreichbar (%s)"},
    {u"no post could be read", u"kein Beitrag konnte gelesen werden"},
    {u"no posts in the chosen days", u"keine Beiträge an den gewählten Tagen"},
    {u"no posts with the tag %s", u"keine Beiträge mit dem Schlagwort %s"},
    {u"no posts of the type %s", u"keine Beiträge der Art %s"},
    {u"no posts of the blog's own, only reblogs", u"keine eigenen Beiträge des Blogs, nur Reblogs"},
    {u"the blog has no posts", u"der Blog hat keine Beiträge"},
    {u": nothing is written", u": es wird nichts geschrieben"},
    {u": no book or index is written", u": es wird kein Buch und kein Index geschrieben"},
    {u"no page pattern %s: the pages are made from the one built in",
     u"keine Seitenvorlage %s: die Seiten werden aus der eingebauten erstellt"},
    {u"unknown option: %s", u"unbekannte Option: %s"},
    {u"unknown option: %s (did you mean --%s?)", u"unbekannte Option: %s (meinten Sie --%s?)"},
    {u"the window needs a display, and there is none (DISPLAY and WAYLAND_DISPLAY are not set); t"
     u"he command line needs none: vellumo --help",
     u"das Fenster braucht eine Anzeige, und es gibt keine (DISPLAY und WAYLAND_DISPLAY sind nich"
     u"t gesetzt); die Befehlszeile braucht keine: vellumo --help"},
    {u"stopped: no journal could be kept, the next run collects these posts again",
     u"angehalten: es konnte kein Journal geführt werden, der nächste Lauf lädt diese Beiträge erneut"},
    {u"stopped: nothing was written", u"angehalten: es wurde nichts geschrieben"},
    {u"stopped: the posts collected are kept in %s",
     u"angehalten: die geladenen Beiträge sind in %s gesichert"},
    {u"the blog has %d posts, the archive %d: every page is asked for",
     u"der Blog hat %d Beiträge, das Archiv %d: alle Seiten werden erfragt"},
    {u"%s was renamed %s: its archive goes on", u"%s wurde in %s umbenannt: sein Archiv wird fortgeführt"},
    {u"%s holds the posts chosen by %s: choose among them, or give another file, or --afresh to b"
     u"egin it anew",
     u"%s enthält die mit %s gewählten Beiträge: wählen Sie unter ihnen, geben Sie eine andere Da"
     u"tei an oder --afresh, um es neu zu beginnen"},
    {u"every post of %s is asked for again", u"alle Beiträge von %s werden neu erfragt"},
    {u"not a number of days: %s", u"keine Anzahl von Tagen: %s"},
    {u"only with an archive (--content)", u"nur mit einem Archiv (--content)"},
    {u"asks for every post of an archive (--content) again: edits and posts dated into the past r"
     u"each it, deleted posts stay",
     u"fragt nach allen Beiträgen eines Archivs (--content) neu: Änderungen und rückdatierte Beit"
     u"räge kommen hinzu, gelöschte Beiträge bleiben"},
    {u"asks for every post of an archive again (as --full) when the last time is this many days a"
     u"go",
     u"fragt nach allen Beiträgen eines Archivs neu (wie --full), wenn das letzte Mal so viele Ta"
     u"ge her ist"},
    {u"the blog's name before it was renamed: its archive (--content) goes on under the new name",
     u"der Name des Blogs vor seiner Umbenennung: sein Archiv (--content) wird unter dem neuen Na"
     u"men fortgeführt"},
    {u"parts of posts left out of the book, they cannot be read: %s",
     u"Teile von Beiträgen, die nicht gelesen werden können, fehlen im Buch: %s"},
    {u"parts of posts left out of the index, they cannot be read: %s",
     u"Teile von Beiträgen, die nicht gelesen werden können, fehlen im Index: %s"},
    {u"another run of vellumo (%s) is collecting %s; its lock is %s",
     u"ein anderer Lauf von vellumo (%s) lädt %s; seine Sperre ist %s"},
    {u"%s was left by a run that ended without letting go (%s): taken over",
     u"%s wurde von einem Lauf hinterlassen, der endete, ohne sie freizugeben (%s): übernommen"},
    {u"another run of vellumo (%s) is writing %s; its lock is %s",
     u"ein anderer Lauf von vellumo (%s) schreibt %s; seine Sperre ist %s"},
};

// The English table, used by default and for every code but German. Most rows map a key to itself,
// but some change what is shown: "Index Of Words" shows as "index of words", and "please enter the
// name of a blog" as "Please enter the name of a blog.". Callers that want those shown texts in
// English must go through translate too, not print the key. Keys follow the same exact-match and
// placeholder rules as the German table.
const std::vector<Language::Row> enTable = {
    {u"settings", u"settings"},
    {u"word-document", u"word document"},
    {u"content (json)", u"content (json)"},
    {u"index of words", u"index of words"},
    {u"vellumo", u"vellumo"},
    {u"blog", u"blog"},
    {u"load n-th latest posts (0: all)", u"load n-th latest posts (0: all)"},
    {u"load posts from", u"load posts from"},
    {u"load posts to", u"load posts to"},
    {u"width of picture [cm]", u"width of picture [cm]"},
    {u"press magnifier to collect posts", u"press magnifier to collect posts"},
    {u"press button to create word document", u"press button to create word document"},
    {u"press magnifier to create index", u"press magifier to create index"},
    {u"clear all content?", u"clear all content?"},
    {u"overwite existing contents?", u"overwrite existing contents?"},
    {u"please enter the name of a blog", u"Please enter the name of a blog."},
    {u"loading posts failed", u"loading posts failed"},
    {u"collecting: %d of %d posts collected (%d%%)", u"collecting: %d of %d posts collected (%d%%)"},
    {u"collecting: %d of %d days covered (%d%%)", u"collecting: %d of %d days covered (%d%%)"},
    {u"book", u"book"},
    {u"Mircosoft Word could not be found.", u"The application Microsoft Word was not found."},
    {u"word file created at %s", u"word file created at %s"},
    {u"word file not created: %s", u"word file not created: %s"},
    {u"Index Of Words", u"index of words"},
    {u"path for html-index files", u"path for html-index files"},
    {u"index", u"index"},
    {u"index files created at %s", u"index files created at %s"},
    {u"creating index file of %s (%d words)", u"creating index file of %s (%d words)"},
    {u"number of all posts: %d", u"number of all posts: %d"},
    {u"number of text-posts: %d", u"number of text-posts: %d"},
    {u"number of photo-posts: %d", u"number of photo-posts: %d"},
    {u"number of quote-posts: %d", u"number of quote-posts: %d"},
    {u"number of link-posts: %d", u"number of link-posts: %d"},
    {u"number of audio-posts: %d", u"number of audio-posts: %d"},
    {u"number of video-posts: %d", u"number of video-posts: %d"},
    {u"number of answer-posts: %d", u"number pf answer-posts: %d"},
    {u"number of words: %d", u"number of words: %d"},
    {u"%s: contains %d words", u"%s: contains %d words"},
    {u"%s: used %d times in posts", u"%s: used %d times in posts"},
    // Texts of the command line, the journal, the archive and the About box.
    {u"service busy (%d): waiting %d s", u"service busy (%d): waiting %d s"},
    {u"the answer from %s is larger than %d MiB", u"the answer from %s is larger than %d MiB"},
    {u"%s: no answer within %d seconds", u"%s: no answer within %d seconds"},
    {u"only http and https addresses can be fetched: %s",
     u"only http and https addresses can be fetched: %s"},
    {u"only http and https pictures are fetched, not %s",
     u"only http and https pictures are fetched, not %s"},
    {u"not a picture (%s) from %s", u"not a picture (%s) from %s"},
    {u"the picture from %s was not fetched", u"the picture from %s was not fetched"},
    {u"%d of %d pictures fetched", u"%d of %d pictures fetched"},
    {u"saving word document", u"saving word document"},
    {u"cannot read the %s picture from %s: %s", u"cannot read the %s picture from %s: %s"},
    {u"the %s picture from %s has no size", u"the %s picture from %s has no size"},
    {u"HTTP %d %s from %s", u"HTTP %d %s from %s"},
    {u"cannot read %s: %s", u"cannot read %s: %s"},
    {u"cannot write %s: %s", u"cannot write %s: %s"},
    {u"cannot write %s: the file is read-only", u"cannot write %s: the file is read-only"},
    {u"no value at %s", u"no value at %s"},
    {u"the value at %s is not an array", u"the value at %s is not an array"},
    {u"the value at %s is not an integer: %s", u"the value at %s is not an integer: %s"},
    {u"the value at %s is not a text", u"the value at %s is not a text"},
    {u"the blog information is not JSON", u"the blog information is not JSON"},
    {u"the blog's number of posts is not an integer: %s",
     u"the blog's number of posts is not an integer: %s"},
    {u"cannot create %s: %s", u"cannot create %s: %s"},
    {u"cannot read the page pattern %s: %s", u"cannot read the page pattern %s: %s"},
    {u"the blog's number of posts is out of range: %s", u"the blog's number of posts is out of range: %s"},
    {u"the answer from %s is nested deeper than %d levels",
     u"the answer from %s is nested deeper than %d levels"},
    {u"cannot read %s: it is not a regular file", u"cannot read %s: it is not a regular file"},
    {u"cannot read %s: the file is larger than %d MiB", u"cannot read %s: the file is larger than %d MiB"},
    {u"the picture from %s is larger than %d MiB", u"the picture from %s is larger than %d MiB"},
    {u"the %s picture from %s has more than %d megapixels",
     u"the %s picture from %s has more than %d megapixels"},
    {u"the pictures could not be fetched", u"the pictures could not be fetched"},
    {u"the document is not being written", u"the document is not being written"},
    {u"pages of posts that were not JSON, kept as text: %d (%s)",
     u"pages of posts that were not JSON, kept as text: %d (%s)"},
    {u"%s asked:", u"%s asked:"},
    {u"(Source: %s)", u"(Source: %s)"},
    {u"Anonymous", u"Anonymous"},
    {u"the rest of this post is for its subscribers", u"the rest of this post is for its subscribers"},
    {u"content of type %s that vellumo cannot show", u"content of type %s that vellumo cannot show"},
    {u"service limit reached: continuing in %s", u"service limit reached: continuing in %s"},
    {u"stop the collection and keep the posts collected so far?",
     u"stop the collection and keep the posts collected so far?"},
    {u"continue the collection of %s stopped at %d posts?",
     u"continue the collection of %s stopped at %d posts?"},
    {u"the service's daily limit is reached: %d posts are kept; the collection can go on after %s",
     u"the service's daily limit is reached: %d posts are kept; the collection can go on after %s"},
    {u"the service's daily limit is reached", u"the service's daily limit is reached"},
    {u"Contents", u"Contents"},
    {u"%d posts", u"%d posts"},
    {u"%s to %s", u"%s to %s"},
    // Names of the controls for screen readers.
    {u"collect posts", u"collect posts"},
    {u"create word document", u"create word document"},
    {u"save contents", u"save contents"},
    {u"clear contents", u"clear contents"},
    {u"load contents", u"load contents"},
    {u"create index of words", u"create index of words"},
    {u"save index of words", u"save index of words"},
    {u"clear index of words", u"clear index of words"},
    {u"log of the word document", u"log of the word document"},
    {u"contents of the blog (json)", u"contents of the blog (json)"},
    {u"statistics of the index of words", u"statistics of the index of words"},
    {u"progress of the collection", u"progress of the collection"},
    {u"progress of the word document", u"progress of the word document"},
    {u"progress of the index of words", u"progress of the index of words"},
    {u"Turns the posts of a Tumblr blog into a Word document.",
     u"Turns the posts of a Tumblr blog into a Word document."},
    {u"the blog's name (or its address)", u"the blog's name (or its address)"},
    {u"how many of the latest posts are read (default 0: all)",
     u"how many of the latest posts are read (default 0: all)"},
    {u"the first day of the posts, UTC (default: every day)",
     u"the first day of the posts, UTC (default: every day)"},
    {u"the last day of the posts, UTC (default: every day)",
     u"the last day of the posts, UTC (default: every day)"},
    {u"the width of the pictures in centimetres (default 12)",
     u"the width of the pictures in centimetres (default 12)"},
    {u"writes the Word document to this file", u"writes the Word document to this file"},
    {u"writes the posts as JSON text to this file; a file that holds the blog's posts already is its "
     u"archive: kept, brought up to date and written back",
     u"writes the posts as JSON text to this file; a file that holds the blog's posts already is its "
     u"archive: kept, brought up to date and written back"},
    {u"writes the index of words (one page a letter) into this folder, from the page pattern "
     u"page-pattern.html in the working folder, else the one built in",
     u"writes the index of words (one page a letter) into this folder, from the page pattern "
     u"page-pattern.html in the working folder, else the one built in"},
    {u"starts afresh: no stopped collection is continued, no archive kept",
     u"starts afresh: no stopped collection is continued, no archive kept"},
    {u"the name of a blog is missing (--blog)", u"the name of a blog is missing (--blog)"},
    {u"not a number of posts: %s", u"not a number of posts: %s"},
    {u"not a day (yyyy-mm-dd): %s", u"not a day (yyyy-mm-dd): %s"},
    {u"not a width in whole centimetres: %s", u"not a width in whole centimetres: %s"},
    {u"nothing to write: give --docx, --content or --index",
     u"nothing to write: give --docx, --content or --index"},
    {u"unknown argument: %s", u"unknown argument: %s"},
    {u"its folder is missing or not writable", u"its folder is missing or not writable"},
    {u"no such file", u"no such file"},
    {u"continuing the collection of %s stopped at %d posts",
     u"continuing the collection of %s stopped at %d posts"},
    {u"%d posts collected", u"%d posts collected"},
    {u"content saved to %s", u"content saved to %s"},
    {u"writing: %d of %d posts written", u"writing: %d of %d posts written"},
    {u"more with: %s --help", u"more with: %s --help"},
    {u"about vellumo", u"about vellumo"},
    {u"The posts come from the blog service's API at %s; they belong to their authors.",
     u"The posts come from the blog service's API at %s; they belong to their authors."},
    {u"Free software under the MIT licence.", u"Free software under the MIT licence."},
    {u"only posts with this tag", u"only posts with this tag"},
    {u"only posts of this type: text, photo, quote, link, chat, audio, video or answer",
     u"only posts of this type: text, photo, quote, link, chat, audio, video or answer"},
    {u"only the blog's own posts, no reblogs", u"only the blog's own posts, no reblogs"},
    {u"shows errors and losses only", u"shows errors and losses only"},
    {u"another run of vellumo is collecting %s", u"another run of vellumo is collecting %s"},
    {u"the collection goes on without its journal: %s", u"the collection goes on without its journal: %s"},
    {u"%d of %d pictures could not be fetched", u"%d of %d pictures could not be fetched"},
    {u"%s: the key built in is used", u"%s: the key built in is used"},
    {u"the settings file %s cannot be read", u"the settings file %s cannot be read"},
    {u"the key in the settings file %s (service/apiKey) is not one text",
     u"the key in the settings file %s (service/apiKey) is not one text"},
    {u"posts of one second beyond those read, which the service gave no way to reach: %s",
     u"posts of one second beyond those read, which the service gave no way to reach: %s"},
    {u"the journal of %s is damaged: the collection starts afresh",
     u"the journal of %s is damaged: the collection starts afresh"},
    {u"%d pages of posts could not be read: the next run asks for them again",
     u"%d pages of posts could not be read: the next run asks for them again"},
    {u"stopped: the posts collected are kept for the next run",
     u"stopped: the posts collected are kept for the next run"},
    {u"%s holds %d posts of %s: only what they do not hold is asked for",
     u"%s holds %d posts of %s: only what they do not hold is asked for"},
    {u"%d posts in the archive, %d of them new", u"%d posts in the archive, %d of them new"},
    {u"%s holds posts of another blog (%s): give another file, or --afresh to replace it",
     u"%s holds posts of another blog (%s): give another file, or --afresh to replace it"},
    {u"%s holds no posts: give another file, or --afresh to replace it",
     u"%s holds no posts: give another file, or --afresh to replace it"},
    {u"the first day %s comes after the last day %s", u"the first day %s comes after the last day %s"},
    {u"no tag given", u"no tag given"},
    {u"not a type of posts (text, photo, quote, link, chat, audio, video, answer): %s",
     u"not a type of posts (text, photo, quote, link, chat, audio, video, answer): %s"},
    {u"the same place as --%s: %s", u"the same place as --%s: %s"},
    {u"it is a folder", u"it is a folder"},
    {u"it is not a folder", u"it is not a folder"},
    {u"%s: the service cannot take it (VELLUMO_API_KEY or service/apiKey in the settings file)",
     u"%s: the service cannot take it (VELLUMO_API_KEY or service/apiKey in the settings file)"},
    {u"the API key is empty", u"the API key is empty"},
    {u"the API key holds spaces or control characters", u"the API key holds spaces or control characters"},
    {u"Exit status: 0 done; 1 an error (its message on standard error); 2 a usage error; 3 the outputs were "
     u"written, but something was lost (pictures, pages of posts; named on standard error); 129, 130 or 143 "
     u"stopped by SIGHUP, SIGINT or SIGTERM (the posts collected are kept for the next run).",
     u"Exit status: 0 done; 1 an error (its message on standard error); 2 a usage error; 3 the outputs were "
     u"written, but something was lost (pictures, pages of posts; named on standard error); 129, 130 or 143 "
     u"stopped by SIGHUP, SIGINT or SIGTERM (the posts collected are kept for the next run)."},
    {u"Environment: VELLUMO_API_KEY, the user's own API key of the service (else service/apiKey in the "
     u"settings file, else the key built in).",
     u"Environment: VELLUMO_API_KEY, the user's own API key of the service (else service/apiKey in the "
     u"settings file, else the key built in)."},
    {u"Files: a stopped collection is journaled in the folder journals of the user's data "
     u"($XDG_DATA_HOME/vellumo/vellumo, by default ~/.local/share/vellumo/vellumo), beside the locks that "
     u"keep two runs off one blog, and goes on where it stopped when the same command runs again.",
     u"Files: a stopped collection is journaled in the folder journals of the user's data "
     u"($XDG_DATA_HOME/vellumo/vellumo, by default ~/.local/share/vellumo/vellumo), beside the locks that "
     u"keep two runs off one blog, and goes on where it stopped when the same command runs again."},
    {u"not the name or the address of a blog: %s", u"not the name or the address of a blog: %s"},
    {u"%s can only be read by signed-in users of the service",
     u"%s can only be read by signed-in users of the service"},
    {u"the service does not accept the API key (VELLUMO_API_KEY or service/apiKey in the settings "
     u"file): %s",
     u"the service does not accept the API key (VELLUMO_API_KEY or service/apiKey in the settings "
     u"file): %s"},
    {u"the service does not let this key read %s: %s", u"the service does not let this key read %s: %s"},
    {u"the service names no blog at %s", u"the service names no blog at %s"},
    {u"Limits: the service allows a key 1,000 requests an hour and 5,000 a day; a request reads at "
     u"most 20 posts, so about 20,000 posts an hour and 100,000 a day. A larger blog's first "
     u"collection takes more than a day: when the day's limit stops it, the same command goes on "
     u"after the time it names.",
     u"Limits: the service allows a key 1,000 requests an hour and 5,000 a day; a request reads at "
     u"most 20 posts, so about 20,000 posts an hour and 100,000 a day. A larger blog's first "
     u"collection takes more than a day: when the day's limit stops it, the same command goes on "
     u"after the time it names."},
    {u"pages of posts that could not be read: %s", u"pages of posts that could not be read: %s"},
    {u"posts left out, their time or id cannot be read: %s",
     u"posts left out, their time or id cannot be read: %s"},
    {u"the service asked to wait %d minutes in all for one request: the collection ends here, and"
     u" the next run goes on (%s)",
     u"the service asked to wait %d minutes in all for one request: the collection ends here, and"
     u" the next run goes on (%s)"},
    {u"keeps what a damaged archive (--content) holds and asks the service for every post again",
     u"keeps what a damaged archive (--content) holds and asks the service for every post again"},
    {u"%s cannot be read whole (%s): it is left as it is; --salvage keeps the %d posts that can "
     u"be read and asks the service for every post again",
     u"%s cannot be read whole (%s): it is left as it is; --salvage keeps the %d posts that can "
     u"be read and asks the service for every post again"},
    {u"%s cannot be read whole (%s): its %d posts that can be read are kept, and every post is "
     u"asked for again",
     u"%s cannot be read whole (%s): its %d posts that can be read are kept, and every post is "
     u"asked for again"},
    {u"it is no file (a device, a pipe or a socket)", u"it is no file (a device, a pipe or a socket)"},
    {u"no posts to write yet: collect them first with the magnifier",
     u"no posts to write yet: collect them first with the magnifier"},
    {u"open it", u"open it"},
    {u"show folder", u"show folder"},
    {u"%s cannot be opened: no program for it was found",
     u"%s cannot be opened: no program for it was found"},
    {u"there is no blog named %s", u"there is no blog named %s"},
    {u"the service cannot be reached (%s)", u"the service cannot be reached (%s)"},
    {u"no post could be read", u"no post could be read"},
    {u"no posts in the chosen days", u"no posts in the chosen days"},
    {u"no posts with the tag %s", u"no posts with the tag %s"},
    {u"no posts of the type %s", u"no posts of the type %s"},
    {u"no posts of the blog's own, only reblogs", u"no posts of the blog's own, only reblogs"},
    {u"the blog has no posts", u"the blog has no posts"},
    {u": nothing is written", u": nothing is written"},
    {u": no book or index is written", u": no book or index is written"},
    {u"no page pattern %s: the pages are made from the one built in",
     u"no page pattern %s: the pages are made from the one built in"},
    {u"unknown option: %s", u"unknown option: %s"},
    {u"unknown option: %s (did you mean --%s?)", u"unknown option: %s (did you mean --%s?)"},
    {u"the window needs a display, and there is none (DISPLAY and WAYLAND_DISPLAY are not set); t"
     u"he command line needs none: vellumo --help",
     u"the window needs a display, and there is none (DISPLAY and WAYLAND_DISPLAY are not set); t"
     u"he command line needs none: vellumo --help"},
    {u"stopped: no journal could be kept, the next run collects these posts again",
     u"stopped: no journal could be kept, the next run collects these posts again"},
    {u"stopped: nothing was written", u"stopped: nothing was written"},
    {u"stopped: the posts collected are kept in %s", u"stopped: the posts collected are kept in %s"},
    {u"the blog has %d posts, the archive %d: every page is asked for",
     u"the blog has %d posts, the archive %d: every page is asked for"},
    {u"%s was renamed %s: its archive goes on", u"%s was renamed %s: its archive goes on"},
    {u"%s holds the posts chosen by %s: choose among them, or give another file, or --afresh to b"
     u"egin it anew",
     u"%s holds the posts chosen by %s: choose among them, or give another file, or --afresh to b"
     u"egin it anew"},
    {u"every post of %s is asked for again", u"every post of %s is asked for again"},
    {u"not a number of days: %s", u"not a number of days: %s"},
    {u"only with an archive (--content)", u"only with an archive (--content)"},
    {u"asks for every post of an archive (--content) again: edits and posts dated into the past r"
     u"each it, deleted posts stay",
     u"asks for every post of an archive (--content) again: edits and posts dated into the past r"
     u"each it, deleted posts stay"},
    {u"asks for every post of an archive again (as --full) when the last time is this many days a"
     u"go",
     u"asks for every post of an archive again (as --full) when the last time is this many days a"
     u"go"},
    {u"the blog's name before it was renamed: its archive (--content) goes on under the new name",
     u"the blog's name before it was renamed: its archive (--content) goes on under the new name"},
    {u"parts of posts left out of the book, they cannot be read: %s",
     u"parts of posts left out of the book, they cannot be read: %s"},
    {u"parts of posts left out of the index, they cannot be read: %s",
     u"parts of posts left out of the index, they cannot be read: %s"},
    {u"another run of vellumo (%s) is collecting %s; its lock is %s",
     u"another run of vellumo (%s) is collecting %s; its lock is %s"},
    {u"%s was left by a run that ended without letting go (%s): taken over",
     u"%s was left by a run that ended without letting go (%s): taken over"},
    {u"another run of vellumo (%s) is writing %s; its lock is %s",
     u"another run of vellumo (%s) is writing %s; its lock is %s"},
};

} // namespace

// Returns a table by name without a Language object. Only the exact upper-case "DE" gives the
// German table. "de", "EN", an empty string or any other name give the English one.
const std::vector<Language::Row>& Language::table(const QString& name) {
    return name == u"DE" ? deTable : enTable;
}

// Starts on the English table, so translate works before chooseLanguage is called. documentTag
// reads tableName_ rather than current_ and gives "en-US" for any name but "DE".
Language::Language() : current_(&enTable) {}

// Sets tableName_ and current_ together. translate reads the pointer and documentTag reads the
// name, so changing only one would make the document's language tag disagree with the texts.
void Language::useEnglishTable() {
    tableName_ = QStringLiteral("EN");
    current_ = &enTable;
}

// Takes the code getOSLanguageCode returns, in any case. Each call starts again from English, so a
// call with "fr" after one with "de" switches back to the English table instead of keeping the
// German one.
void Language::chooseLanguage(const QString& osLanguageCode) {
    useEnglishTable();
    // code_ keeps the upper-cased code even when no table matches it. "fr" is stored as "FR" while
    // the English table is used, so code_ and tableName_ can differ.
    code_ = osLanguageCode.toUpper();
    // Only German has a table of its own. The name set here is the one documentTag compares
    // against.
    if (code_ == u"DE") {
        tableName_ = code_;
        current_ = &deTable;
    }
}

// A linear scan of the chosen table that compares each whole key exactly until one matches,
// repeated on every call. On a match the row's text is returned as a QString. Placeholders are
// left for the caller to fill: under German, translate("%d posts") gives "%d Beiträge", and the
// caller then puts in the number. A key differing only in case or spacing from a row is not found.
QString Language::translate(const QString& english) const {
    for (const Row& row : *current_)
        if (row.english == english)
            return row.translation.toString();
    // No row matched, so the key itself is returned unchanged and an unlisted text shows in
    // English.
    return english;
}

// A language tag for the written document, taken from the table in use and not from code_. German
// gives "de-DE"; any other code, "fr" included, gives "en-US".
QString Language::documentTag() const {
    return tableName_ == u"DE" ? QStringLiteral("de-DE") : QStringLiteral("en-US");
}
