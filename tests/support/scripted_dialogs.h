// The dialogs seam answered from a script: each file dialog takes the next
// file answer (a path, or nothing for Cancel), each message box the next
// button. Every request is recorded; a request beyond the script fails the
// test instead of blocking.
#pragma once

#include <QStringList>
#include <deque>
#include <optional>
#include <vector>

#include "seams/dialogs.h"

namespace orvanta {

struct RecordedMessage {
    QString text;
    QString title;
    QMessageBox::StandardButtons buttons;
    QMessageBox::Icon icon;
};

class ScriptedDialogs : public Dialogs {
public:
    std::optional<QString> chooseFile(QWidget *owner, const FileDialogRequest &request) override;
    QMessageBox::StandardButton message(QWidget *owner, const QString &text, const QString &title,
                                        QMessageBox::StandardButtons buttons, QMessageBox::Icon icon) override;
    // Answered from filesAnswers; the request goes to fileRequests too.
    std::optional<QStringList> chooseFiles(QWidget *owner, const FileDialogRequest &request) override;
    // Answered from demFilesAnswers; the choices offered go to demFilesRequests.
    std::optional<DemFilesChoices> demFilesChoices(QWidget *owner, const DemFilesChoices &initial) override;

    std::deque<std::optional<QString>> fileAnswers;
    std::deque<QMessageBox::StandardButton> messageAnswers;
    std::vector<FileDialogRequest> fileRequests;
    std::vector<RecordedMessage> messages;
    std::deque<std::optional<QStringList>> filesAnswers;
    std::deque<std::optional<DemFilesChoices>> demFilesAnswers;
    std::vector<DemFilesChoices> demFilesRequests;
};

} // namespace orvanta
