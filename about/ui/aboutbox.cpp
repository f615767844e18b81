/*
 * Builds the whole dialog once in its constructor and refreshes its changing texts each time it is
 * shown. The constructor makes the tab widget and its sheets first, since the page builders parent
 * their controls to those sheets, and enlarges the layout last, when there are controls to
 * measure. A show event centres the box and runs FormShow, which reads the program's own version
 * record, copies AboutText and looks up the graphics libraries. The link buttons hand an address
 * to the desktop object, which the form only refers to, and then close the box.
 */
#include "about/ui/aboutbox.h"

#include <QApplication>
#include <QFontMetrics>
#include <QFile>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QScreen>
#include <QTabBar>
#include <QTabWidget>
#include <QTextEdit>

#include <algorithm>

#include "about/ui/about_pictures.h"
#include "about/library_search.h"
#include "about/version_record.h"
#include "seams/desktop.h"
#include "controls/exebuttn.h"
#include "controls/font_fit.h"
#include "controls/mbutton.h"

const QString TAboutForm::WebAddress = QStringLiteral("https://brannoc.example.com/");
const QString TAboutForm::MailAddress = QStringLiteral("mailto:contact@brannoc.example.com");
const QString TAboutForm::ProgramText = QStringLiteral(
    "\nOrvanta\n\nProgram to assist in the use of GTOPO30 DEM Data with the MS Terrain SDK Tools in the creation of "
    "Enhanced Mesh for FS2000 and CFS2");

namespace {

// The program's name as the About box's launch button shows it.
const QString kProgramTitle = QStringLiteral("Orvanta");

// The right-hand column lies over every page, so the pages keep their
// contents left of it.
constexpr int kColumnLeft = 254;

// Broken into lines by hand: fitToFont measures each of them, so one longer line here can enlarge
// the whole box.
const char *const kMakerText = "Brannoc Graphics\n"
                               "\n"
                               "makes small tools for people who build\n"
                               "worlds for flight simulators:\n"
                               "picture converters, texture painters,\n"
                               "elevation and landclass helpers.\n"
                               "\n"
                               "Most of them are free to use.\n"
                               "See our website for the whole range\n"
                               "and for the newest versions.";

const char *const kLicenceText = "Orvanta\n"
                                 "Copyright (C) Brannoc Graphics. All rights reserved.\n"
                                 "\n"
                                 "Orvanta is free of charge for personal and non-commercial use. You may "
                                 "copy it and give it to others, provided that you pass it on whole, "
                                 "unchanged and without asking for payment.\n"
                                 "\n"
                                 "Scenery that you make with Orvanta is yours: you may publish, give away "
                                 "or sell it as you wish. The elevation data you start from may carry "
                                 "terms of its own; follow them.\n"
                                 "\n"
                                 "The program is provided as it is, without warranty of any kind, express "
                                 "or implied, including any warranty of fitness for a particular purpose. "
                                 "Brannoc Graphics is not liable for any loss or damage arising from its "
                                 "use, including the loss of data, time or scenery files.\n"
                                 "\n"
                                 "The graphics libraries listed on the DLLs page are covered by their own "
                                 "licences. The terrain tools that Orvanta runs belong to their makers and "
                                 "are not part of this program.\n"
                                 "\n"
                                 "Names of other products mentioned in this program may be trademarks of "
                                 "their owners.";

const char *const kLibrariesIntro = "Many Brannoc Graphics programs require the brannocgfx system Dlls in order to "
                                    "function. Your system has the following Versions installed";
const char *const kLibrariesOutro =
    "Visit the Brannoc Graphics Website to obtain the latest versions of the system Dlls";
const char *const kWebsiteHint = "Visit the Brannoc Graphics Website";

// The button belongs to its parent, which deletes it. Callers give a geometry 8 pixels larger than
// the picture each way, such as 48 for a picture of 40.
TMButton *pictureButton(QWidget *parent, const char *name, const QPixmap &picture, QRect geometry) {
    auto *button = new TMButton(parent);
    button->setObjectName(name);
    button->setBorder(false);
    button->setStretch(false);
    button->setBitmap(picture);
    button->setGeometry(geometry);
    return button;
}

} // namespace

TAboutForm::TAboutForm(orvanta::Desktop &desktop, QWidget *parent) : QDialog(parent), desktop_(desktop) {
    setObjectName("AboutForm");
    setWindowTitle("About ");
    setWindowIcon(orvanta::programIcon());
    setFixedSize(407, 271);

    PageControl1 = new QTabWidget(this);
    PageControl1->setObjectName("PageControl1");
    PageControl1->setGeometry(rect());
    // Takes the member pointer by reference so that it can fill it in. The sheet needs no parent,
    // as addTab gives it to the tab widget; the order of the calls is the order of the tabs.
    const auto page = [this](QWidget *&sheet, const char *name, const char *caption) {
        sheet = new QWidget;
        sheet->setObjectName(name);
        PageControl1->addTab(sheet, caption);
    };
    page(TabSheet1, "TabSheet1", "Program");
    page(TabSheet2, "TabSheet2", "Brannoc Graphics");
    page(TabSheet4, "TabSheet4", "DLLs");
    page(TabSheet3, "TabSheet3", "Copyrights");

    // The emblem and Close, on the form over the pages.
    MButton1 = pictureButton(this, "MButton1", orvanta::emblemPicture(137), QRect(kColumnLeft, 26, 145, 145));
    // Made after the tab widget and with the same parent, so it is stacked above the pages, like
    // the emblem.
    Button1 = new QPushButton("Close", this);
    Button1->setObjectName("Button1");
    // 35 is (145 - 75) / 2, which centres the button under the 145-pixel emblem button.
    Button1->setGeometry(kColumnLeft + 35, 182, 75, 25);
    connect(Button1, &QPushButton::clicked, this, &TAboutForm::Button1Click);

    buildProgramPage();
    buildMakerPage();
    buildLibraryPage();
    buildCopyrightPage();
    fitToFont();
}

// The pages place their controls at fixed pixel positions, laid out for a
// small face: every position and size grows by the least factor at which
// each text fits at the font in use (the about text and a long version line
// included), the tabs' captions lie side by side across the box, and the
// maker's ten lines show without scrolling. The pictures keep their size;
// the launch button grows with the rest, so that its title is not cut.
void TAboutForm::fitToFont() {
    const QList<QWidget *> pages{TabSheet1, TabSheet2, TabSheet4, TabSheet3};
    // Both labels are still empty here and get their text in FormShow, so the texts to make room
    // for are passed in.
    double scale = orvanta::layoutScale(pages + QList<QWidget *>{this},
                                        {{Label2, "Version 9999.00.99999"}, {Label1, ProgramText}});
    const QFontMetrics fm(font());
    // Each factor is the room needed over the unscaled size, and the largest wins: tabs 450 pixels
    // wide need 458 / 407, about 1.13. All must be taken before scaleLayout changes the sizes they
    // divide by.
    scale = std::max(scale, (PageControl1->tabBar()->sizeHint().width() + 8.0) / width());
    const QStringList lines = Memo3->toPlainText().split('\n');
    int widest = 0;
    for (const QString &line : lines)
        widest = std::max(widest, fm.horizontalAdvance(line));
    // Space the text cannot use, plus 2 pixels to spare. With a document margin of 4 and no frame
    // this is 10, so ten lines of 15 pixels need 160 where the height is 150, a factor of about
    // 1.07.
    const double margins = 2 * (Memo3->document()->documentMargin() + Memo3->frameWidth()) + 2;
    scale = std::max(scale, (widest + margins) / Memo3->width());
    scale = std::max(scale, (fm.lineSpacing() * lines.size() + margins) / Memo3->height());
    // A control's position is relative to its parent, so the form and each page are scaled
    // separately, by the same factor to stay aligned.
    orvanta::scaleLayout(this, scale, {MButton1});
    for (QWidget *page : pages)
        orvanta::scaleLayout(page, scale, {MButton2, MButton3, MButton4});
}

void TAboutForm::buildProgramPage() {
    ExeButton1 = new TExeButton(TabSheet1);
    ExeButton1->setObjectName("ExeButton1");
    ExeButton1->move(8, 8);
    ExeButton1->resize(104, 40);
    ExeButton1->setAuto(true);
    ExeButton1->setDown(true);
    const QIcon appIcon = QApplication::windowIcon();
    ExeButton1->setIcon(appIcon.isNull() ? orvanta::programIcon() : appIcon);
    ExeButton1->setCaption(kProgramTitle);

    Label2 = new QLabel(TabSheet1);
    Label2->setObjectName("Label2");
    Label2->setGeometry(120, 20, 120, 16);

    Label1 = new QLabel(TabSheet1);
    Label1->setObjectName("Label1");
    Label1->setGeometry(8, 56, 225, 153);
    Label1->setWordWrap(true);
    Label1->setAlignment(Qt::AlignLeft | Qt::AlignTop);
}

void TAboutForm::buildMakerPage() {
    Memo3 = new QTextEdit(TabSheet2);
    Memo3->setObjectName("Memo3");
    Memo3->setGeometry(4, 4, 240, 150);
    Memo3->setFrameShape(QFrame::NoFrame);
    Memo3->setReadOnly(true);
    // Centres each paragraph through the document's default, so the plain text needs no formatting
    // of its own.
    Memo3->document()->setDefaultTextOption(QTextOption(Qt::AlignHCenter));
    Memo3->setPlainText(kMakerText);

    MButton3 = pictureButton(TabSheet2, "MButton3", orvanta::globePicture(40), QRect(60, 160, 48, 48));
    MButton3->setToolTip(kWebsiteHint);
    connect(MButton3, &TMButton::clicked, this, &TAboutForm::Button2Click);
    MButton2 = pictureButton(TabSheet2, "MButton2", orvanta::letterPicture(40), QRect(140, 160, 48, 48));
    MButton2->setToolTip("Contact");
    connect(MButton2, &TMButton::clicked, this, &TAboutForm::MButton2Click);
}

void TAboutForm::buildLibraryPage() {
    Label11 = new QLabel(kLibrariesIntro, TabSheet4);
    Label11->setObjectName("Label11");
    Label11->setGeometry(8, 4, 236, 56);
    Label11->setWordWrap(true);
    Label11->setAlignment(Qt::AlignLeft | Qt::AlignTop);

    // Addresses of the members, so the loop can set Edit1 to Edit5 in the order of
    // kGraphicsLibraries. This list, LibraryLabels and the one in FormShow hold five entries and
    // must grow with that array.
    QLineEdit **edits[] = {&Edit1, &Edit2, &Edit3, &Edit4, &Edit5};
    for (std::size_t i = 0; i < orvanta::kGraphicsLibraries.size(); ++i) {
        // Rows start at 62, 84, 106, 128 and 150; the last ends at 170, just above Label12 at 176.
        const int y = 62 + static_cast<int>(i) * 22;
        const auto &name = orvanta::kGraphicsLibraries[i];
        auto *label = new QLabel(QString::fromUtf8(name.data(), static_cast<qsizetype>(name.size())), TabSheet4);
        label->setObjectName(QString("Label%1").arg(3 + i));
        label->setGeometry(8, y + 2, 110, 16);
        label->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
        LibraryLabels[i] = label;
        auto *edit = new QLineEdit(QString::fromUtf8(orvanta::kNotFound.data(), orvanta::kNotFound.size()), TabSheet4);
        edit->setObjectName(QString("Edit%1").arg(i + 1));
        edit->setGeometry(124, y, 110, 20);
        edit->setReadOnly(true);
        *edits[i] = edit;
    }

    Label12 = new QLabel(kLibrariesOutro, TabSheet4);
    Label12->setObjectName("Label12");
    Label12->setGeometry(8, 176, 180, 44);
    Label12->setWordWrap(true);
    MButton4 = pictureButton(TabSheet4, "MButton4", orvanta::globePicture(40), QRect(194, 174, 48, 48));
    MButton4->setToolTip(kWebsiteHint);
    connect(MButton4, &TMButton::clicked, this, &TAboutForm::Button2Click);
}

void TAboutForm::buildCopyrightPage() {
    Memo2 = new QPlainTextEdit(TabSheet3);
    Memo2->setObjectName("Memo2");
    Memo2->setGeometry(4, 4, 240, 212);
    Memo2->setReadOnly(true);
    // A bar that is always there keeps the wrapping width the same whatever the length of the
    // text.
    Memo2->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    Memo2->setPlainText(kLicenceText);
}

// Runs at every show, so a box that was moved returns to the centre and the versions are read
// afresh. The available area leaves out panels and docks.
void TAboutForm::showEvent(QShowEvent *event) {
    // Centred on the screen rather than over the main window.
    if (const QScreen *s = screen())
        move(s->availableGeometry().center() - QPoint(width() / 2, height() / 2));
    FormShow();
    QDialog::showEvent(event);
}

void TAboutForm::FormShow() {
    // encodeName turns the path into the bytes the file system uses. Without a record Label2 keeps
    // the text it had, which is empty until a record has been read.
    if (const auto version =
            orvanta::readVersionRecord(QFile::encodeName(QCoreApplication::applicationFilePath()).toStdString()))
        Label2->setText("Version " + QString::fromStdString(orvanta::versionText(*version)));
    Label1->setText(AboutText);

    // One search serves all five rows, so the loader is asked only once per showing. Every row is
    // overwritten, with "Not Found" where no version turns up, so no old value stays.
    const orvanta::LibrarySearch search = orvanta::loaderSearch();
    QLineEdit *const edits[] = {Edit1, Edit2, Edit3, Edit4, Edit5};
    for (std::size_t i = 0; i < orvanta::kGraphicsLibraries.size(); ++i) {
        edits[i]->setText(QString::fromStdString(orvanta::libraryVersionText(orvanta::kGraphicsLibraries[i], search)));
    }
}

// close() hides the form but does not delete it, since the class leaves Qt's delete-on-close
// attribute unset; it can be shown again.
void TAboutForm::Button1Click() { close(); }

void TAboutForm::Button2Click() {
    desktop_.openUrl(QUrl(WebAddress));
    close();
}

void TAboutForm::MButton2Click() {
    desktop_.openUrl(QUrl(MailAddress));
    close();
}
