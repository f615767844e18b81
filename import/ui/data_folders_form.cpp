/*
 * Lets the user edit an ordered list of folders. The list widget is the only store: the
 * constructor fills it, the click handlers change it in place, and folders() reads it back. OK and
 * Cancel only set the dialog's result, so folders() returns the edited list after a Cancel too,
 * and the caller has to look at the result before using it.
 */
#include "import/ui/data_folders_form.h"

#include <QDialogButtonBox>
#include <QHBoxLayout>
#include <QListWidget>
#include <QPushButton>
#include <QVBoxLayout>

#include "seams/dialogs.h"

using namespace orvanta;

// Keeps a reference to dialogs, which must outlive the form.
TDataFoldersForm::TDataFoldersForm(const QStringList &folders, Dialogs &dialogs, QWidget *parent)
    : QDialog(parent), dialogs_(dialogs) {
    setObjectName("DataFoldersForm");
    setWindowTitle("Elevation Data Folders");
    auto *layout = new QVBoxLayout(this);
    auto *row = new QHBoxLayout;
    ListBox1 = new QListWidget(this);
    ListBox1->setObjectName("ListBox1");
    ListBox1->addItems(folders);
    row->addWidget(ListBox1);
    auto *buttons = new QVBoxLayout;
    auto button = [&](QPushButton *&b, const char *name, const char *caption) {
        b = new QPushButton(caption, this);
        b->setObjectName(name);
        // Push buttons in a QDialog are auto-default unless told otherwise, and Enter could then
        // press one of these instead of OK.
        b->setAutoDefault(false);
        buttons->addWidget(b);
    };
    button(AddButton, "AddButton", "Add...");
    button(RemoveButton, "RemoveButton", "Remove");
    button(UpButton, "UpButton", "Up");
    button(DownButton, "DownButton", "Down");
    buttons->addStretch();
    row->addLayout(buttons);
    layout->addLayout(row);
    auto *box = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, this);
    layout->addWidget(box);
    connect(box, &QDialogButtonBox::accepted, this, &QDialog::accept);
    connect(box, &QDialogButtonBox::rejected, this, &QDialog::reject);
    connect(AddButton, &QPushButton::clicked, this, [this] { addClick(); });
    connect(RemoveButton, &QPushButton::clicked, this, [this] { removeClick(); });
    connect(UpButton, &QPushButton::clicked, this, [this] { moveClick(-1); });
    connect(DownButton, &QPushButton::clicked, this, [this] { moveClick(1); });
}

QStringList TDataFoldersForm::folders() const {
    QStringList list;
    for (int i = 0; i < ListBox1->count(); ++i)
        list << ListBox1->item(i)->text();
    return list;
}

void TDataFoldersForm::addClick() {
    FileDialogRequest request;
    request.folder = true;
    if (ListBox1->count() > 0)
        request.initialDir = ListBox1->item(ListBox1->count() - 1)->text();
    const std::optional<QString> chosen = dialogs_.chooseFile(this, request);
    // Duplicates are matched by exact text, so "/a" and "/a/" count as two folders.
    if (!chosen || chosen->isEmpty() || folders().contains(*chosen))
        return;
    ListBox1->addItem(*chosen);
    ListBox1->setCurrentRow(ListBox1->count() - 1);
}

void TDataFoldersForm::removeClick() {
    const int row = ListBox1->currentRow();
    if (row < 0)
        return;
    // takeItem hands ownership to the caller, so the item must be deleted here.
    delete ListBox1->takeItem(row);
}

void TDataFoldersForm::moveClick(int by) {
    const int row = ListBox1->currentRow();
    const int to = row + by;
    // The test of row is needed besides that of to: with nothing selected row is -1, and Down
    // would give a valid-looking 0.
    if (row < 0 || to < 0 || to >= ListBox1->count())
        return;
    // The target needs no adjustment after the removal: moving A down in A, B, C leaves B, C, and
    // inserting at 1 gives B, A, C.
    QListWidgetItem *item = ListBox1->takeItem(row);
    ListBox1->insertItem(to, item);
    // Selects the moved folder again, so repeated clicks keep moving the same one.
    ListBox1->setCurrentRow(to);
}
