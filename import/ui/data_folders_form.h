// Prefs > Elevation Data Folders...: the folders Import from Data Folders
// reads, added through a folder dialog, removed, and put in the order they
// are looked in (the first wins where they overlap).
#pragma once

#include <QDialog>
#include <QStringList>

class QListWidget;
class QPushButton;

namespace orvanta {
class Dialogs;
}

class TDataFoldersForm : public QDialog {
    Q_OBJECT
public:
    TDataFoldersForm(const QStringList &folders, orvanta::Dialogs &dialogs, QWidget *parent = nullptr);
    QStringList folders() const;

    QListWidget *ListBox1;
    QPushButton *AddButton, *RemoveButton, *UpButton, *DownButton;

    void addClick();        // "Add...": a folder dialog, the folder put last
    void removeClick();     // "Remove": the selected folder
    void moveClick(int by); // "Up" (-1) and "Down" (+1): the selected folder

private:
    orvanta::Dialogs &dialogs_;
};
