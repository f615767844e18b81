// The dialogs seam answered from a script: each file dialog takes the next
// file answer (a path, or nothing for Cancel), each message box the next
// button. Every request is recorded; a request beyond the script fails the
// test instead of blocking.
#pragma once

#include <QStringList>
#include <deque>
#include <functional>
#include <optional>
#include <vector>

#include "seams/dialogs.h"

namespace orvanta {

struct RecordedMessage {
    QString text;
    QString title;
    QMessageBox::StandardButtons buttons;
    QMessageBox::Icon icon;
    // Shown while a long operation runs, when every input but its Cancel is
    // dropped: a user could not answer it.
    bool busy = false;
};

class ScriptedDialogs : public Dialogs {
public:
    std::optional<QString> chooseFile(QWidget *owner, const FileDialogRequest &request) override;
    QMessageBox::StandardButton message(QWidget *owner, const QString &text, const QString &title,
                                        QMessageBox::StandardButtons buttons, QMessageBox::Icon icon) override;
    // Answered from filesAnswers; the request goes to fileRequests too.
    std::optional<QStringList> chooseFiles(QWidget *owner, const FileDialogRequest &request) override;
    // Answered by the next of dialogAnswers, which may set the dialog's
    // controls and returns its result.
    int execDialog(QDialog &dialog) override;

    std::deque<std::optional<QString>> fileAnswers;
    std::deque<QMessageBox::StandardButton> messageAnswers;
    std::vector<FileDialogRequest> fileRequests;
    std::vector<RecordedMessage> messages;
    std::deque<std::optional<QStringList>> filesAnswers;
    std::deque<std::function<int(QDialog &)>> dialogAnswers;
};

} // namespace orvanta
