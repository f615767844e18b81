// The About box: its pages and controls, the versions it reads each time it
// is shown (its own program's record and the maker's libraries found on the
// loader's search path), its links, and the main window's About command.
#include <gtest/gtest.h>

#include <QApplication>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QScreen>
#include <QTabWidget>
#include <QTest>
#include <QTextEdit>
#include <QTimer>
#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <unistd.h>

#include "about/ui/aboutbox.h"
#include "about/version_record.h"
#include "app/main.h"
#include "controls/exebuttn.h"
#include "controls/mbutton.h"
#include "tests/support/main_window_fixture.h"
#include "tests/support/recording_desktop.h"
#include "tests/support/recording_settings.h"

using namespace orvanta;
namespace fs = std::filesystem;

namespace {

// Gives each test a box of its own that has not been shown yet, and a desktop that records the
// links opened. TearDown destroys the form while the desktop it was given still exists.
class AboutBox : public ::testing::Test {
protected:
    void SetUp() override { form = std::make_unique<TAboutForm>(desktop); }
    void TearDown() override { form.reset(); }

    // In the order of LibraryLabels, so that index i names a library and its version field alike.
    std::vector<QLineEdit *> edits() const { return {form->Edit1, form->Edit2, form->Edit3, form->Edit4, form->Edit5}; }
    QStringList editTexts() const {
        QStringList texts;
        for (auto *e : edits())
            texts << e->text();
        return texts;
    }

public:
    RecordingDesktop desktop;
    std::unique_ptr<TAboutForm> form;
};

} // namespace

TEST_F(AboutBox, FormPagesInOrderAndTheirControls) {
    EXPECT_EQ(form->windowTitle(), "About ");
    // The 407 x 271 box laid out for a small face, grown with the font in
    // one proportion, and every size below with it.
    const double grown = form->width() / 407.0;
    EXPECT_GE(grown, 1.0);
    // Scales an expected size by the one factor: at a form width of 814 it is 2, and a 104 x 40
    // button must measure 208 x 80.
    const auto grownSize = [grown](int w, int h) {
        return QSize(static_cast<int>(std::lround(w * grown)), static_cast<int>(std::lround(h * grown)));
    };
    // Rounding in the form may differ from the rounding here, so each side may be off by one
    // pixel.
    const auto near = [](QSize a, QSize b) {
        return std::abs(a.width() - b.width()) <= 1 && std::abs(a.height() - b.height()) <= 1;
    };
    EXPECT_PRED2(near, form->size(), grownSize(407, 271));
    EXPECT_EQ(form->PageControl1->geometry(), form->rect());

    // TabSheet4 stands before TabSheet3: the order of the tabs is not that of the numbers.
    const std::pair<QWidget *, const char *> pages[] = {
        {form->TabSheet1, "Program"},
        {form->TabSheet2, "Brannoc Graphics"},
        {form->TabSheet4, "DLLs"},
        {form->TabSheet3, "Copyrights"},
    };
    ASSERT_EQ(form->PageControl1->count(), 4);
    for (int i = 0; i < 4; ++i) {
        EXPECT_EQ(form->PageControl1->widget(i), pages[i].first) << i;
        EXPECT_EQ(form->PageControl1->tabText(i), pages[i].second) << i;
    }

    // The emblem keeps its fixed size while the rest of the box grows, as the picture is not
    // stretched.
    EXPECT_EQ(form->MButton1->size(), QSize(145, 145));
    EXPECT_FALSE(form->MButton1->border());
    EXPECT_FALSE(form->MButton1->stretch());
    EXPECT_FALSE(form->MButton1->bitmap().isNull());
    EXPECT_EQ(form->Button1->text(), "Close");
    EXPECT_GT(form->Button1->y(), form->MButton1->geometry().bottom());
    for (TMButton *b : {form->MButton2, form->MButton3, form->MButton4}) {
        EXPECT_FALSE(b->border()) << b->objectName().toStdString();
        EXPECT_FALSE(b->stretch()) << b->objectName().toStdString();
        EXPECT_FALSE(b->bitmap().isNull()) << b->objectName().toStdString();
    }
    EXPECT_EQ(form->MButton3->toolTip(), "Visit the Brannoc Graphics Website");
    EXPECT_EQ(form->MButton4->toolTip(), "Visit the Brannoc Graphics Website");
    EXPECT_EQ(form->MButton2->toolTip(), "Contact");

    // The program's icon and title on a launch button that launches nothing.
    EXPECT_PRED2(near, form->ExeButton1->size(), grownSize(104, 40));
    EXPECT_TRUE(form->ExeButton1->isAuto());
    EXPECT_TRUE(form->ExeButton1->down());
    EXPECT_EQ(form->ExeButton1->caption(), "Orvanta");
    EXPECT_FALSE(form->ExeButton1->icon().isNull());
    EXPECT_TRUE(form->ExeButton1->fileName().isEmpty());
    EXPECT_PRED2(near, form->Label1->size(), grownSize(225, 153));
    EXPECT_TRUE(form->Label1->wordWrap());
    EXPECT_EQ(form->Label2->text(), "");

    EXPECT_EQ(form->Label11->text(), "Many Brannoc Graphics programs require the brannocgfx system Dlls in order to "
                                     "function. Your system has the following Versions installed");
    EXPECT_EQ(form->Label12->text(),
              "Visit the Brannoc Graphics Website to obtain the latest versions of the system Dlls");
    const char *rows[] = {"zeveruveze.dll", "zeveruveze24.dll", "brannocpng.dll", "brannoctiff.dll", "brannocdds.dll"};
    for (int i = 0; i < 5; ++i) {
        EXPECT_EQ(form->LibraryLabels[i]->text(), rows[i]);
        EXPECT_TRUE(form->LibraryLabels[i]->alignment() & Qt::AlignRight);
        // The form has not been shown in this test, so no version has been looked up yet.
        EXPECT_EQ(edits()[i]->text(), "Not Found");
        EXPECT_EQ(form->LibraryLabels[i]->y(), edits()[i]->y() + 2); // each label beside its field
        if (i > 0) {
            EXPECT_GT(edits()[i]->y(), edits()[i - 1]->geometry().bottom());
        }
    }

    EXPECT_EQ(form->Memo3->toPlainText().split('\n').size(), 10);
    EXPECT_EQ(form->Memo3->frameShape(), QFrame::NoFrame);
    EXPECT_EQ(form->Memo3->document()->defaultTextOption().alignment(), Qt::AlignHCenter);
    EXPECT_TRUE(form->Memo2->toPlainText().contains("Copyright"));
    EXPECT_EQ(form->Memo2->verticalScrollBarPolicy(), Qt::ScrollBarAlwaysOn);

    // The emblem and Close lie over every page: the pages keep clear of them.
    for (QWidget *page : {form->TabSheet1, form->TabSheet2, form->TabSheet4, form->TabSheet3})
        for (QWidget *w : page->findChildren<QWidget *>(Qt::FindDirectChildrenOnly)) {
            // A child's position is relative to its page, so it is mapped to the form before it is
            // compared with the emblem.
            const QRect onForm(w->mapTo(form.get(), QPoint(0, 0)), w->size());
            EXPECT_LT(onForm.right(), form->MButton1->x()) << w->objectName().toStdString();
        }
}

// Shows one form three times with the set of libraries changed in between: the tiff library
// absent, present, and absent again. A version remembered from an earlier showing would fail the
// second or the third.
TEST_F(AboutBox, EachShowingReadsTheVersionsAgain) {
    // The libraries: libzeveruveze.so beside this test's build; in the
    // stand-ins' folder libzeveruveze24.so without a record,
    // libbrannocpng.so 2.1.0.7 and libbrannocdds.so 1.0.1.0; libbrannoctiff.so
    // nowhere until the test drops it into the second folder of the run path.
    const fs::path dropped = fs::path(ABOUT_DROP_FOLDER) / "libbrannoctiff.so";
    // A run that broke off may have left the file behind; it would spoil the first showing and
    // make copy_file throw, since that refuses an existing target.
    fs::remove(dropped);
    const auto ours = readVersionRecord(ZEVERUVEZE_LIBRARY);
    ASSERT_TRUE(ours);
    const QString zeveruveze = QString::fromStdString(versionText(*ours));

    form->AboutText = "\nFirst";
    form->show();
    EXPECT_EQ(form->Label2->text(), "Version 3.00.12"); // this program's own record
    EXPECT_EQ(form->Label1->text(), "\nFirst");
    EXPECT_EQ(editTexts(), (QStringList{zeveruveze, "Not Found", "2.00.7", "Not Found", "1.00.65536"}));
    form->close();

    fs::copy_file(STANDIN_LIBRARY_2_1_0_7, dropped);
    form->AboutText = "\nSecond";
    form->show();
    EXPECT_EQ(form->Label1->text(), "\nSecond");
    EXPECT_EQ(editTexts(), (QStringList{zeveruveze, "Not Found", "2.00.7", "2.00.7", "1.00.65536"}));
    form->close();

    fs::remove(dropped);
    form->show();
    EXPECT_EQ(form->Edit4->text(), "Not Found");
    form->close();
}

TEST_F(AboutBox, CentredOnTheScreenNotOverItsOwner) {
    QWidget owner;
    // In the corner and small: a box centred over this owner would have its centre near (100, 50),
    // far from the middle of a screen of ordinary size.
    owner.setGeometry(0, 0, 200, 100);
    owner.show();
    RecordingDesktop ownDesktop;
    TAboutForm box(ownDesktop, &owner);
    box.show();
    // The window system may still move the box until it is exposed, so its position is read only
    // after that.
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&box));
    // Within the window frame's few pixels of the centre.
    EXPECT_LE((box.geometry().center() - box.screen()->availableGeometry().center()).manhattanLength(), 10);
}

TEST_F(AboutBox, LinksOpenTheWebsiteOrAMailThenClose) {
    const QUrl web(TAboutForm::WebAddress), mail(TAboutForm::MailAddress);
    EXPECT_TRUE(web.host().endsWith("example.com"));
    EXPECT_EQ(mail.scheme(), "mailto");
    EXPECT_TRUE(mail.path().endsWith("example.com"));

    struct Case {
        QWidget *page;
        QWidget *button;
        // Expected links in order; empty for Close, which opens nothing.
        std::vector<QUrl> opened;
    };
    const Case cases[] = {
        {form->TabSheet2, form->MButton3, {web}},
        {form->TabSheet4, form->MButton4, {web}},
        {form->TabSheet2, form->MButton2, {mail}},
        {form->TabSheet1, form->Button1, {}},
    };
    for (const auto &c : cases) {
        // The recorder and the form are shared by the cases, so each starts from an empty list and
        // a fresh showing.
        desktop.opened.clear();
        form->show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(form.get()));
        // A button on a page that is not in front is hidden, so its page is brought up before the
        // click.
        form->PageControl1->setCurrentWidget(c.page);
        QTest::mouseClick(c.button, Qt::LeftButton, {}, QPoint(10, 10));
        EXPECT_EQ(desktop.opened, c.opened) << c.button->objectName().toStdString();
        // The links close the box just as the Close button does.
        EXPECT_FALSE(form->isVisible()) << c.button->objectName().toStdString();
    }
}

TEST(AboutCommand, SetsTheAboutTextAndShowsTheBoxModally) {
    test::MainWindowSandbox window;
    test::RecordingSettings settings;
    {
        TForm1 main(window.seams(&settings));
        // Without an About box the command does nothing.
        main.About1Click();

        RecordingDesktop desktop;
        TAboutForm about(desktop, &main);
        main.setForms(nullptr, &about);
        const QString expected = "\nOrvanta\n\nProgram to assist in the use of GTOPO30 DEM Data with the MS Terrain "
                                 "SDK Tools in the creation of Enhanced Mesh for FS2000 and CFS2";
        // Stays false if the timer's function never runs, which the check after About1Click
        // reports.
        bool shown = false;
        // About1Click does not return until the modal box is closed, so the checks are queued
        // beforehand and run inside the box's own event loop. The click at the end closes the box;
        // without it the test would hang.
        QTimer::singleShot(0, [&] {
            shown = about.isVisible() && about.isModal() && QApplication::activeModalWidget() == &about;
            EXPECT_EQ(about.Label1->text(), expected);
            about.Button1->click();
        });
        main.About1Click();
        EXPECT_TRUE(shown);
        EXPECT_EQ(about.AboutText, expected);
        EXPECT_FALSE(about.isVisible());
    }
}
