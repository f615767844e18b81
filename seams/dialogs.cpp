/*
 * Shows file dialogs and message boxes through Qt and keeps the settings of a form's file dialog
 * between showings. TFileDialog gathers its fields into a FileDialogRequest, hands it to the
 * Dialogs object it was given and stores the chosen path back in fileName. QtDialogs turns such a
 * request into a QFileDialog, with qtNameFilters translating the filter text. A cancelled file
 * dialog comes back as an empty optional, which leaves the caller's earlier choice in place.
 */
#include "seams/dialogs.h"
#include "seams/platform.h"

#include <QAbstractItemView>
#include <QApplication>
#include <QDialogButtonBox>
#include <QFileDialog>
#include <QFileInfo>
#include <QFileSystemModel>
#include <QPushButton>
#include <QWidget>

#include "terrain/files/file_util.h"

namespace orvanta {

Dialogs::~Dialogs() = default;

QStringList qtNameFilters(const QString &filter) {
    QStringList out;
    const QStringList parts = filter.split('|');
    // Parts are taken in pairs of caption and patterns: "Tiles|*.dem|All|*.*" gives "Tiles (*.dem
    // *.DEM)" and "All (*)". A last caption without patterns is left out.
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
        // A filter that already lists both cases, "*.dem;*.DEM", yields four patterns here, which
        // come down to two.
        patterns.removeDuplicates();
        out << parts[i] + " (" + patterns.join(' ') + ")";
    }
    return out;
}

QWidget *focusedWindow() {
    // A modal dialog is asked for first, so that a box opened from it is owned by that dialog and
    // not by a window it blocks.
    if (QWidget *w = QApplication::activeModalWidget())
        return w;
    return QApplication::activeWindow();
}

std::optional<QString> QtDialogs::chooseFile(QWidget *owner, const FileDialogRequest &r) {
    QFileDialog dialog(owner);
    dialog.setAcceptMode(r.save ? QFileDialog::AcceptSave : QFileDialog::AcceptOpen);
    // The order of the tests matters: folder wins over save, and an existing file is demanded only
    // when neither save nor acceptNewName is set.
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
    // This follows setDirectory because a relative name is looked up in the dialog's current
    // folder, and an absolute one moves the dialog to its own folder.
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
    // Filled only by the Choose Folder button, so after exec a value here tells that ending apart
    // from the ordinary accept. The click handler holds it by reference, so it has to outlive the
    // dialog's run.
    std::optional<QString> folder;
    if (r.orFolder) {
        // The button lives in the dialog's own button box, which only Qt's
        // dialog (not the desktop's native one) lets a program add to.
        dialog.setOption(QFileDialog::DontUseNativeDialog, true);
        if (auto *buttons = dialog.findChild<QDialogButtonBox *>()) {
            QPushButton *choose = buttons->addButton("Choose Folder", QDialogButtonBox::ActionRole);
            choose->setObjectName("ChooseFolder");
            // Keeps Enter from pressing this button when it has the focus.
            choose->setAutoDefault(false);
            QObject::connect(choose, &QPushButton::clicked, &dialog, [&dialog, &folder] {
                // A folder named in the name field, else the one folder
                // highlighted in the list, else the folder shown.
                const QStringList typed = dialog.selectedFiles();
                // The folder shown is stored first as the fallback; the steps below replace it
                // only when they find a real folder.
                folder = dialog.directory().absolutePath();
                if (typed.size() == 1 && QFileInfo(typed.first()).isDir()) {
                    folder = typed.first();
                } else {
                    // These are the object names of the two views in Qt's own dialog, the list and
                    // the detail view. The hidden one is skipped, since its selection is not what
                    // the user sees.
                    for (const char *name : {"listView", "treeView"}) {
                        const auto *view = dialog.findChild<QAbstractItemView *>(name);
                        if (!view || !view->isVisible() || !view->selectionModel())
                            continue;
                        const QModelIndexList rows = view->selectionModel()->selectedRows();
                        // With no row or several rows highlighted the path stays empty, and the
                        // folder shown is kept.
                        const QString path =
                            rows.size() == 1 ? rows.first().data(QFileSystemModel::FilePathRole).toString() : QString();
                        if (!path.isEmpty() && QFileInfo(path).isDir())
                            folder = path;
                    }
                }
                // Past the dialog's own accept(), which would open a folder
                // selected rather than take it.
                static_cast<QDialog &>(dialog).done(QDialog::Accepted);
            });
        }
    }
    if (dialog.exec() != QDialog::Accepted)
        return std::nullopt;
    // Tested before selectedFiles, which may still hold files highlighted when the button was
    // pressed.
    if (folder)
        return QStringList{*folder};
    if (dialog.selectedFiles().isEmpty())
        return std::nullopt;
    return dialog.selectedFiles();
}

QMessageBox::StandardButton QtDialogs::message(QWidget *owner, const QString &text, const QString &title,
                                               QMessageBox::StandardButtons buttons, QMessageBox::Icon icon) {
    QMessageBox box(icon, title, text, buttons, owner);
    return static_cast<QMessageBox::StandardButton>(box.exec());
}

// The owner is also the QObject parent, so it deletes this object along with itself. The Dialogs
// object is held by reference and must live at least as long.
TFileDialog::TFileDialog(const QString &name, Kind k, QString f, QString ext, bool prompt, Dialogs &dialogs,
                         QWidget *owner)
    : QObject(owner), kind(k), filter(std::move(f)), defaultExt(std::move(ext)), overwritePrompt(prompt),
      dialogs_(dialogs), owner_(owner) {
    setObjectName(name);
}

// Copies the present field values on each call, so changes made between showings take effect the
// next time. The folder and orFolder flags keep their default of false.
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

// Works from fileName as it is now, so it belongs after an Execute that returned true; Execute
// itself leaves initialDir unchanged.
void TFileDialog::startInChosenFolder() { setInitialDir(QString::fromStdString(folderOf(fileName.toStdString()))); }

bool TFileDialog::Execute() {
    // The start folder has to be made before the dialog opens, or the dialog could not start in it
    // on first use.
    prepareStartFolder(initialDir);
    const std::optional<QString> chosen = dialogs_.chooseFile(owner_, request());
    if (!chosen)
        return false;
    fileName = *chosen;
    return true;
}

} // namespace orvanta
