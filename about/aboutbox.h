// TAboutForm, the About box. Created once at program start, hidden; its
// pages come with the About box itself.
#pragma once

#include <QDialog>
#include <QString>

class TAboutForm : public QDialog {
    Q_OBJECT
public:
    explicit TAboutForm(QWidget *parent = nullptr);

    QString AboutText; // set by the caller before the box is shown
};
