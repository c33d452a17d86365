/*
 * Sends every message box, question, offer and file or folder dialog through one shared State.
 * Each call first appends a Shown record. It then returns the front of its own queue if a test
 * queued an answer, or the unattended default when unattended, or else shows the real Qt dialog.
 * The queues are first-in first-out and separate by kind, so answers must be queued in the order
 * the calls will come. File dialogs also remember the folder of the last chosen file, so the next
 * file dialog starts there.
 */
#include "dialogs.h"

#include <QDir>
#include <QFileDialog>
#include <QFileInfo>
#include <QMessageBox>
#include <QPushButton>
#include <QStandardPaths>

namespace {

// There is one deque per kind of answer, each consumed from the front, so an answer queued for one
// kind never feeds another. Message, warning, error and about calls have no queue at all.
struct State {
    std::deque<Dialogs::Answer> answers;
    std::deque<int> offers;
    // An empty optional here stands for a cancelled dialog. This queue serves both open and save
    // dialogs.
    std::deque<std::optional<QString>> fileNames;
    std::deque<std::optional<QString>> directories;
    bool unattended = false;
    // Grows with every call, including queued and unattended ones, until reset().
    QList<Dialogs::Shown> shown;
    QString lastFolder; // where a file was last chosen in this run
};

// A function-local static built on first use, so every Dialogs call and every test setter shares
// this one State.
State& state() {
    static State s;
    return s;
}

// Title of every box except About, whose title the caller gives.
const QString boxTitle = QStringLiteral("vellumo");

} // namespace

void Dialogs::message(QWidget* parent, const QString& text) {
    state().shown.append({Kind::Message, text, {}, {}, {}, {}});
    if (!state().unattended)
        QMessageBox::information(parent, boxTitle, text);
}

void Dialogs::warning(QWidget* parent, const QString& text) {
    state().shown.append({Kind::Warning, text, {}, {}, {}, {}});
    if (!state().unattended)
        QMessageBox::warning(parent, boxTitle, text);
}

void Dialogs::error(QWidget* parent, const QString& text) {
    state().shown.append({Kind::Error, text, {}, {}, {}, {}});
    if (!state().unattended)
        QMessageBox::critical(parent, boxTitle, text);
}

// A queued answer wins even in unattended mode. Unattended mode answers No only when the queue is
// empty.
Dialogs::Answer Dialogs::question(QWidget* parent, const QString& text) {
    state().shown.append({Kind::Question, text, {}, {}, {}, {}});
    if (!state().answers.empty()) {
        const Answer answer = state().answers.front();
        state().answers.pop_front();
        return answer;
    }
    if (state().unattended)
        return Answer::No;
    // No is the default button, so Enter answers No, and any result but Yes maps to No.
    const auto button =
        QMessageBox::question(parent, boxTitle, text, QMessageBox::Yes | QMessageBox::No, QMessageBox::No);
    return button == QMessageBox::Yes ? Answer::Yes : Answer::No;
}

// A queued index is returned exactly as it was queued.
int Dialogs::offer(QWidget* parent, const QString& text, const QStringList& offers, bool lost) {
    state().shown.append({Kind::Offer, text, {}, offers, {}, {}});
    if (!state().offers.empty()) {
        const int chosen = state().offers.front();
        state().offers.pop_front();
        return chosen;
    }
    if (state().unattended)
        return closed;
    QMessageBox box(lost ? QMessageBox::Warning : QMessageBox::Information, boxTitle, text,
                    QMessageBox::NoButton, parent);
    // Holds only the offer buttons, in the order of `offers`, so an index here is the offer's
    // index. The Close button is not in it.
    QList<QAbstractButton*> buttons;
    for (const QString& offered : offers)
        buttons.append(box.addButton(offered, QMessageBox::ActionRole));
    box.setDefaultButton(box.addButton(QMessageBox::Close));
    box.exec();
    // Close, Escape or any button outside the list gives -1, which is closed. For offers {"open
    // it", "show folder"}, a click on "show folder" gives 1.
    const qsizetype chosen = buttons.indexOf(box.clickedButton());
    return chosen < 0 ? closed : int(chosen);
}

std::optional<QString> Dialogs::saveFileName(QWidget* parent, const FileDialogSpec& settings,
                                             const QString& proposed) {
    return fileName(parent, Kind::SaveFile, settings, proposed);
}

std::optional<QString> Dialogs::openFileName(QWidget* parent, const FileDialogSpec& settings,
                                             const QString& proposed) {
    return fileName(parent, Kind::OpenFile, settings, proposed);
}

std::optional<QString> Dialogs::fileName(QWidget* parent, Kind kind, const FileDialogSpec& settings,
                                         const QString& proposed) {
    const QStringList filters = qtNameFilters(settings.filter);
    // "book.docx" has path "." and takes startFolder(). "./book.docx" starts with '.', so it takes
    // the absolute working folder. "/tmp/a.docx" gives "/tmp".
    const QString folder = QFileInfo(proposed).path() == u"." && !proposed.startsWith(u'.')
                               ? startFolder()
                               : QFileInfo(proposed).absolutePath();
    // Recorded before any answer is taken, so cancelled and unattended calls show in shown() as
    // well.
    state().shown.append({kind, settings.title, proposed, filters, settings.defaultSuffix, folder});
    // The next file dialog starts where this one's file was chosen (within this run only).
    const auto chosen = [](const QString& path) {
        // Only a path that is returned updates lastFolder; a cancellation leaves the next start
        // folder as it was.
        state().lastFolder = QFileInfo(path).absolutePath();
        return std::optional<QString>(path);
    };
    if (!state().fileNames.empty()) {
        const std::optional<QString> answer = state().fileNames.front();
        state().fileNames.pop_front();
        if (!answer)
            return std::nullopt;
        // The default suffix is added to a queued name just as the real dialog adds it through
        // setDefaultSuffix: "book" with "docx" gives "book.docx".
        return chosen(withDefaultSuffix(*answer, settings.defaultSuffix));
    }
    if (state().unattended)
        return std::nullopt;

    QFileDialog dialog(parent, settings.title);
    dialog.setAcceptMode(kind == Kind::SaveFile ? QFileDialog::AcceptSave : QFileDialog::AcceptOpen);
    // A save dialog accepts a file that does not exist yet; an open dialog accepts only an
    // existing file.
    dialog.setFileMode(kind == Kind::SaveFile ? QFileDialog::AnyFile : QFileDialog::ExistingFile);
    dialog.setNameFilters(filters);
    dialog.setDefaultSuffix(settings.defaultSuffix);
    dialog.setDirectory(folder);
    // Only the name is preselected here; the folder comes from setDirectory above.
    dialog.selectFile(QFileInfo(proposed).fileName());
    if (dialog.exec() != QDialog::Accepted || dialog.selectedFiles().isEmpty())
        return std::nullopt;
    return chosen(dialog.selectedFiles().constFirst());
}

std::optional<QString> Dialogs::directory(QWidget* parent, const QString& prompt, const QString& start) {
    // The raw `start` is recorded as proposed, and the folder it resolves to is recorded as
    // folder.
    const QString folder = start.isEmpty() ? startFolder() : start;
    state().shown.append({Kind::Directory, prompt, start, {}, {}, folder});
    // A queued folder does not change lastFolder, unlike a chosen file name.
    if (!state().directories.empty()) {
        const std::optional<QString> answer = state().directories.front();
        state().directories.pop_front();
        return answer;
    }
    if (state().unattended)
        return std::nullopt;
    // Qt returns an empty string when the user cancels.
    const QString chosen = QFileDialog::getExistingDirectory(parent, prompt, folder);
    if (chosen.isEmpty())
        return std::nullopt;
    return chosen;
}

void Dialogs::about(QWidget* parent, const QString& title, const QString& text) {
    state().shown.append({Kind::About, text, {}, {}, {}, {}});
    if (!state().unattended)
        QMessageBox::about(parent, title, text);
}

QString Dialogs::startFolder() {
    // The remembered folder is checked again, because it may have been removed since it was
    // chosen.
    if (!state().lastFolder.isEmpty() && QFileInfo(state().lastFolder).isDir())
        return state().lastFolder;
    const QString documents = QStandardPaths::writableLocation(QStandardPaths::DocumentsLocation);
    return !documents.isEmpty() && QFileInfo(documents).isDir() ? documents : QDir::homePath();
}

// Each setter appends to the back of its queue, so repeated calls feed successive dialogs in
// order.
void Dialogs::setNextAnswer(Answer answer) {
    state().answers.push_back(answer);
}
void Dialogs::setNextOffer(int chosen) {
    state().offers.push_back(chosen);
}
void Dialogs::setNextFileName(const QString& fileName) {
    state().fileNames.emplace_back(fileName);
}
void Dialogs::setNextFileCancel() {
    state().fileNames.emplace_back(std::nullopt);
}
void Dialogs::setNextDirectory(const QString& directory) {
    state().directories.emplace_back(directory);
}
void Dialogs::setNextDirectoryCancel() {
    state().directories.emplace_back(std::nullopt);
}
void Dialogs::setUnattended(bool unattended) {
    state().unattended = unattended;
}
const QList<Dialogs::Shown>& Dialogs::shown() {
    return state().shown;
}

QStringList Dialogs::shownTexts(Kind kind) {
    QStringList texts;
    for (const Shown& s : state().shown)
        if (s.kind == kind)
            texts.append(s.text);
    return texts;
}

// Assigning a fresh State would also clear unattended, so the flag is saved first and restored
// after.
void Dialogs::reset() {
    const bool unattended = state().unattended;
    state() = State{};
    state().unattended = unattended;
}

QStringList Dialogs::qtNameFilters(const QString& barFilter) {
    const QStringList parts = barFilter.split(u'|');
    QStringList filters;
    // Parts are taken as description/pattern pairs. An odd last part is dropped, and an empty
    // filter gives no filters.
    for (qsizetype i = 0; i + 1 < parts.size(); i += 2) {
        QString description = parts[i].trimmed();
        QString patterns = parts[i + 1].trimmed();
        // "*.jpg;*.png" becomes "*.jpg *.png", the space-separated form of Qt's name filters.
        patterns.replace(u';', u' ');
        if (patterns == u"*.*")
            patterns = QStringLiteral("*");
        // A parenthesised ending is stripped so the pattern is not named twice. "Documents
        // (*.docx)|*.docx" stays "Documents (*.docx)", and "All files|*.*" becomes "All files
        // (*)". A description that begins with '(' is kept whole.
        const qsizetype open = description.lastIndexOf(u'(');
        if (open > 0 && description.endsWith(u')'))
            description = description.left(open).trimmed();
        filters.append(description + QStringLiteral(" (") + patterns + u')');
    }
    return filters;
}

QString Dialogs::withDefaultSuffix(const QString& fileName, const QString& suffix) {
    // An existing suffix wins: "notes.txt" stays as it is, while "notes" becomes "notes.docx". An
    // empty name or an empty suffix returns the name unchanged.
    if (suffix.isEmpty() || fileName.isEmpty() || !QFileInfo(fileName).suffix().isEmpty())
        return fileName;
    return fileName + u'.' + suffix;
}
