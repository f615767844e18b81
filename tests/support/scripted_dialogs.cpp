/*
 * Answers each dialog from queues that a test fills beforehand. With an empty queue a method
 * records a test failure and returns at once with a cancel or no button; otherwise it removes the
 * front entry and answers with it. File requests and messages are recorded before that check, so
 * an unexpected one can still be inspected afterwards.
 */
#include "tests/support/scripted_dialogs.h"

#include <gtest/gtest.h>

#include <QDialog>

#include "seams/busy_input.h"

namespace orvanta {

std::optional<QString> ScriptedDialogs::chooseFile(QWidget *, const FileDialogRequest &request) {
    fileRequests.push_back(request);
    if (fileAnswers.empty()) {
        ADD_FAILURE() << "a file dialog was shown that the test did not expect";
        return std::nullopt;
    }
    // A cancelled dialog and a chosen name apart: g++ 12 at -O2 wrongly
    // reports the moved-from optional as used uninitialised otherwise.
    const bool cancelled = !fileAnswers.front().has_value();
    // The name is moved out while the entry still exists; pop_front destroys it.
    QString name = cancelled ? QString() : std::move(*fileAnswers.front());
    fileAnswers.pop_front();
    if (cancelled)
        return std::nullopt;
    return name;
}

QMessageBox::StandardButton ScriptedDialogs::message(QWidget *, const QString &text, const QString &title,
                                                     QMessageBox::StandardButtons buttons, QMessageBox::Icon icon) {
    // Whether an operation is running is asked now, as it may be over when the test reads the
    // record.
    messages.push_back({text, title, buttons, icon, BusyInput::current() != nullptr});
    if (messageAnswers.empty()) {
        ADD_FAILURE() << "unexpected message box: " << title.toStdString() << ": " << text.toStdString();
        return QMessageBox::NoButton;
    }
    const auto answer = messageAnswers.front();
    messageAnswers.pop_front();
    return answer;
}

std::optional<QStringList> ScriptedDialogs::chooseFiles(QWidget *, const FileDialogRequest &request) {
    fileRequests.push_back(request);
    if (filesAnswers.empty()) {
        ADD_FAILURE() << "a file dialog for several files was shown that the test did not expect";
        return std::nullopt;
    }
    // As in chooseFile: copying the optional whole draws the same false
    // uninitialised-use warning from g++ 12 at -O2.
    const bool cancelled = !filesAnswers.front().has_value();
    QStringList names = cancelled ? QStringList() : std::move(*filesAnswers.front());
    filesAnswers.pop_front();
    if (cancelled)
        return std::nullopt;
    return names;
}

int ScriptedDialogs::execDialog(QDialog &dialog) {
    if (dialogAnswers.empty()) {
        ADD_FAILURE() << "a dialog was shown that the test did not expect: " << dialog.objectName().toStdString();
        return QDialog::Rejected;
    }
    // Taken off the queue before it runs, so an answer that leads to another dialog finds the next
    // entry at the front.
    const auto answer = std::move(dialogAnswers.front());
    dialogAnswers.pop_front();
    return answer(dialog);
}

} // namespace orvanta
