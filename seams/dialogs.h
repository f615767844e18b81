// The forms reach the user through this seam: file dialogs and message
// boxes. The program uses QtDialogs; tests answer from a script.
#pragma once

#include <QMessageBox>
#include <QObject>
#include <QString>
#include <QStringList>
#include <optional>

class QDialog;
class QWidget;

namespace orvanta {

struct FileDialogRequest {
    bool save = false;            // save dialog, else open dialog
    QString filter;               // "Description|*.ext|Description|*.*"
    QString defaultExt;           // without the dot; empty for none
    bool overwritePrompt = false; // save dialog asks before replacing a file
    bool acceptNewName = false;   // open dialog that accepts a name not yet on disk
    QString initialDir;
    QString fileName;
    bool folder = false; // an existing folder rather than a file
    // Several files, or in their place one folder: the dialog of several
    // files gains a "Choose Folder" button that takes the folder selected in
    // it, or else the folder it shows.
    bool orFolder = false;
};

class Dialogs {
public:
    virtual ~Dialogs();
    // The chosen path, or nothing when the user cancels.
    virtual std::optional<QString> chooseFile(QWidget *owner, const FileDialogRequest &request) = 0;
    virtual QMessageBox::StandardButton message(QWidget *owner, const QString &text, const QString &title,
                                                QMessageBox::StandardButtons buttons, QMessageBox::Icon icon) = 0;
    // Several existing files at once, or nothing when the user cancels; the
    // default asks chooseFile for one.
    virtual std::optional<QStringList> chooseFiles(QWidget *owner, const FileDialogRequest &request);
    // Shows a small modal dialog of a form and returns its result
    // (QDialog::Accepted or Rejected); the default runs it.
    virtual int execDialog(QDialog &dialog);
};

class QtDialogs : public Dialogs {
public:
    std::optional<QString> chooseFile(QWidget *owner, const FileDialogRequest &request) override;
    QMessageBox::StandardButton message(QWidget *owner, const QString &text, const QString &title,
                                        QMessageBox::StandardButtons buttons, QMessageBox::Icon icon) override;
    std::optional<QStringList> chooseFiles(QWidget *owner, const FileDialogRequest &request) override;
};

// The dialog's filters in Qt's form. The caption stays as given; each
// pattern is offered in both letter cases, since tiles come as W020N40.DEM
// and this file system tells the cases apart; "*.exe" matches any file,
// since programs here carry no extension.
QStringList qtNameFilters(const QString &filter);

// The window that owns a message box: the one with the focus.
QWidget *focusedWindow();

// A file dialog that belongs to a form and keeps its settings between
// showings, like the named dialogs of the main window.
class TFileDialog : public QObject {
    Q_OBJECT
    Q_PROPERTY(QString Filter MEMBER filter)
    Q_PROPERTY(QString DefaultExt MEMBER defaultExt)
    Q_PROPERTY(QString InitialDir MEMBER initialDir)
    Q_PROPERTY(QString FileName MEMBER fileName)
public:
    enum Kind { Open, Save };
    TFileDialog(const QString &name, Kind kind, QString filter, QString defaultExt, bool overwritePrompt,
                Dialogs &dialogs, QWidget *owner);

    // Shows the dialog; on OK the chosen path becomes FileName.
    bool Execute();
    // Sets InitialDir as the dialog holds it: without a trailing separator
    // unless the folder is the root.
    void setInitialDir(const QString &folder);
    // Sets InitialDir to the folder of the chosen FileName, held the same way.
    void startInChosenFolder();
    FileDialogRequest request() const;

    Kind kind;
    QString filter;
    QString defaultExt;
    bool overwritePrompt;
    bool acceptNewName = false;
    QString initialDir;
    QString fileName;

private:
    Dialogs &dialogs_;
    QWidget *owner_;
};

} // namespace orvanta
