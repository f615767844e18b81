#include "seams/dialogs.h"
#include "seams/platform.h"

#include <QApplication>
#include <QFileDialog>
#include <QWidget>

#include "terrain/file_util.h"

namespace orvanta {

Dialogs::~Dialogs() = default;

QStringList qtNameFilters(const QString &filter) {
    QStringList out;
    const QStringList parts = filter.split('|');
    for (int i = 0; i + 1 < parts.size(); i += 2) {
        QStringList patterns;
        for (const QString &p : parts[i + 1].split(';', Qt::SkipEmptyParts)) {
            const QString pattern = p.trimmed();
            if (pattern.compare("*.exe", Qt::CaseInsensitive) == 0 || pattern == "*.*") {
                patterns << "*";
                continue;
            }
            patterns << pattern.toLower();
            if (pattern.toUpper() != pattern.toLower())
                patterns << pattern.toUpper();
        }
        patterns.removeDuplicates();
        out << parts[i] + " (" + patterns.join(' ') + ")";
    }
    return out;
}

QWidget *focusedWindow() {
    if (QWidget *w = QApplication::activeModalWidget())
        return w;
    return QApplication::activeWindow();
}

std::optional<QString> QtDialogs::chooseFile(QWidget *owner, const FileDialogRequest &r) {
    QFileDialog dialog(owner);
    dialog.setAcceptMode(r.save ? QFileDialog::AcceptSave : QFileDialog::AcceptOpen);
    dialog.setFileMode(r.folder                    ? QFileDialog::Directory
                       : r.save || r.acceptNewName ? QFileDialog::AnyFile
                                                   : QFileDialog::ExistingFile);
    if (r.folder)
        dialog.setOption(QFileDialog::ShowDirsOnly, true);
    if (!r.folder)
        dialog.setNameFilters(qtNameFilters(r.filter));
    if (!r.defaultExt.isEmpty())
        dialog.setDefaultSuffix(r.defaultExt);
    if (!r.overwritePrompt)
        dialog.setOption(QFileDialog::DontConfirmOverwrite, true);
    if (!r.initialDir.isEmpty())
        dialog.setDirectory(r.initialDir);
    if (!r.fileName.isEmpty())
        dialog.selectFile(r.fileName);
    if (dialog.exec() != QDialog::Accepted || dialog.selectedFiles().isEmpty())
        return std::nullopt;
    return dialog.selectedFiles().first();
}

std::optional<QStringList> Dialogs::chooseFiles(QWidget *owner, const FileDialogRequest &request) {
    const std::optional<QString> one = chooseFile(owner, request);
    if (!one)
        return std::nullopt;
    return QStringList{*one};
}

int Dialogs::execDialog(QDialog &dialog) { return dialog.exec(); }

std::optional<QStringList> QtDialogs::chooseFiles(QWidget *owner, const FileDialogRequest &r) {
    QFileDialog dialog(owner);
    dialog.setAcceptMode(QFileDialog::AcceptOpen);
    dialog.setFileMode(QFileDialog::ExistingFiles);
    dialog.setNameFilters(qtNameFilters(r.filter));
    if (!r.initialDir.isEmpty())
        dialog.setDirectory(r.initialDir);
    if (dialog.exec() != QDialog::Accepted || dialog.selectedFiles().isEmpty())
        return std::nullopt;
    return dialog.selectedFiles();
}

QMessageBox::StandardButton QtDialogs::message(QWidget *owner, const QString &text, const QString &title,
                                               QMessageBox::StandardButtons buttons, QMessageBox::Icon icon) {
    QMessageBox box(icon, title, text, buttons, owner);
    return static_cast<QMessageBox::StandardButton>(box.exec());
}

TFileDialog::TFileDialog(const QString &name, Kind k, QString f, QString ext, bool prompt, Dialogs &dialogs,
                         QWidget *owner)
    : QObject(owner), kind(k), filter(std::move(f)), defaultExt(std::move(ext)), overwritePrompt(prompt),
      dialogs_(dialogs), owner_(owner) {
    setObjectName(name);
}

FileDialogRequest TFileDialog::request() const {
    FileDialogRequest r;
    r.save = kind == Save;
    r.filter = filter;
    r.defaultExt = defaultExt;
    r.overwritePrompt = overwritePrompt;
    r.acceptNewName = acceptNewName;
    r.initialDir = initialDir;
    r.fileName = fileName;
    return r;
}

void TFileDialog::setInitialDir(const QString &folder) {
    initialDir = QString::fromStdString(withoutTrailingSeparator(folder.toStdString()));
}

void TFileDialog::startInChosenFolder() { setInitialDir(QString::fromStdString(folderOf(fileName.toStdString()))); }

bool TFileDialog::Execute() {
    prepareStartFolder(initialDir);
    const std::optional<QString> chosen = dialogs_.chooseFile(owner_, request());
    if (!chosen)
        return false;
    fileName = *chosen;
    return true;
}

} // namespace orvanta
