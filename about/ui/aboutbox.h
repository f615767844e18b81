// TAboutForm, the About box: the program's name, purpose and version, the
// versions of the maker's graphics libraries found on this system, links to
// the maker's website and contact address, and the copyright and licence
// terms. Created once at program start, hidden; shown modally by the main
// window's About command, which sets AboutText first.
#pragma once

#include <QDialog>
#include <QString>
#include <array>

class QLabel;
class QLineEdit;
class QPlainTextEdit;
class QPushButton;
class QTabWidget;
class QTextEdit;
class TExeButton;
class TMButton;

namespace orvanta {
class Desktop;
}

class TAboutForm : public QDialog {
    Q_OBJECT
public:
    // The links open through the desktop, which must outlive the form.
    explicit TAboutForm(orvanta::Desktop &desktop, QWidget *parent = nullptr);

    QString AboutText; // set by the caller before the box is shown

    // The about text the main window's About command sets; the layout
    // leaves room for it.
    static const QString ProgramText;

    // The two links' addresses.
    static const QString WebAddress;
    static const QString MailAddress;

    // Controls, named as on the form.
    QTabWidget *PageControl1;
    QWidget *TabSheet1, *TabSheet2, *TabSheet4, *TabSheet3;
    TMButton *MButton1, *MButton2, *MButton3, *MButton4;
    QPushButton *Button1;
    TExeButton *ExeButton1;
    QLabel *Label1, *Label2, *Label11, *Label12;
    std::array<QLabel *, 5> LibraryLabels; // beside Edit1 to Edit5
    QLineEdit *Edit1, *Edit2, *Edit3, *Edit4, *Edit5;
    QTextEdit *Memo3;
    QPlainTextEdit *Memo2;

public slots:
    // Each time the box is shown: the program's version, the about text and
    // the library versions, all read again.
    void FormShow();
    void Button1Click();  // "Close"
    void Button2Click();  // the website (MButton3, MButton4)
    void MButton2Click(); // a new mail to the contact address

protected:
    void showEvent(QShowEvent *event) override;

private:
    void buildProgramPage();
    void buildMakerPage();
    void buildLibraryPage();
    void buildCopyrightPage();
    void fitToFont();

    orvanta::Desktop &desktop_;
};
