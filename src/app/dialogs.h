// Every message box, question and file or folder dialog of the program goes through this class.
// Tests queue answers in advance; with an answer queued, no dialog is shown. In unattended mode a
// dialog without a queued answer is not shown either: messages are only recorded, questions are
// answered No, and file and folder dialogs are cancelled.
#pragma once

#include <QList>
#include <QString>
#include <QStringList>
#include <deque>
#include <optional>

class QWidget;

// A file dialog's fixed settings. The filter has the form "Description|pattern|Description|pattern".
struct FileDialogSpec {
    QString title;
    QString filter;
    QString defaultSuffix;
};

class Dialogs {
public:
    enum class Kind { Message, Warning, Error, Question, SaveFile, OpenFile, Directory, About, Offer };
    enum class Answer { Yes, No };
    // What the user chose from an offer's buttons: one of the offers (0, 1, ...), or to close it.
    static constexpr int closed = -1;

    // What a dialog was asked to show, in the order shown.
    struct Shown {
        Kind kind;
        QString text; // message, question or folder prompt; the title of a file dialog
        QString proposed;
        QStringList filters;
        QString defaultSuffix;
        QString folder; // where a file or folder dialog starts
    };

    static void message(QWidget* parent, const QString& text);
    static void warning(QWidget* parent, const QString& text); // something was lost
    static void error(QWidget* parent, const QString& text);
    static Answer question(QWidget* parent, const QString& text);
    // A message (or, with `lost`, a warning) with a button for each offer besides the closing one:
    // the offer chosen, or `closed`. Recorded with the offers as its filters.
    static int offer(QWidget* parent, const QString& text, const QStringList& offers, bool lost);
    // The chosen file name (with the default suffix added when it has none), or nothing if cancelled.
    // A proposed name without a folder starts in startFolder().
    static std::optional<QString> saveFileName(QWidget* parent, const FileDialogSpec& settings,
                                               const QString& proposed);
    static std::optional<QString> openFileName(QWidget* parent, const FileDialogSpec& settings,
                                               const QString& proposed);
    // A folder (`start`, else the user's documents folder).
    static std::optional<QString> directory(QWidget* parent, const QString& prompt, const QString& start);
    // The program's About box: its title and rich text.
    static void about(QWidget* parent, const QString& title, const QString& text);
    // Where file dialogs start: the folder of the file chosen last in this run, else the user's
    // documents folder (else the home folder).
    static QString startFolder();

    // Test seam.
    static void setNextAnswer(Answer answer);
    static void setNextOffer(int chosen);
    static void setNextFileName(const QString& fileName);
    static void setNextFileCancel();
    static void setNextDirectory(const QString& directory);
    static void setNextDirectoryCancel();
    static void setUnattended(bool unattended);
    static const QList<Shown>& shown();
    static QStringList shownTexts(Kind kind);
    static void reset(); // forgets queued answers and what was shown

    // "A|a|B|b" to Qt's name filters. A description that does not name its pattern gets it appended;
    // "*.*" becomes "*", so that it matches files without a dot too.
    static QStringList qtNameFilters(const QString& barFilter);
    static QString withDefaultSuffix(const QString& fileName, const QString& suffix);

private:
    static std::optional<QString> fileName(QWidget* parent, Kind kind, const FileDialogSpec& settings,
                                           const QString& proposed);
};
