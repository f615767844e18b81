// Every text of the main window, the import dialog and the About box fits
// its control at the desktop's font and at 1.5 times its size: the fixed
// layouts grow with the font rather than cut the texts.
#include <gtest/gtest.h>

#include <QApplication>
#include <QCheckBox>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QScrollBar>
#include <QTabBar>
#include <QTabWidget>
#include <QTextBlock>
#include <QTextDocument>
#include <QTextEdit>
#include <QTextLayout>
#include <filesystem>

#include "about/ui/aboutbox.h"
#include "app/main.h"
#include "controls/exebuttn.h"
#include "controls/numedit.h"
#include "import/ui/Unit5.h"
#include "import/tile_name.h"
#include "tests/support/main_window_fixture.h"
#include "tests/support/recording_desktop.h"

using namespace orvanta;
namespace fs = std::filesystem;

namespace {

// Whether the label's text, as it shows it, lies within it.
::testing::AssertionResult fits(QLabel *label) {
    const QFontMetrics fm(label->font());
    const QRect room = label->contentsRect();
    QRect need;
    if (label->wordWrap()) {
        need = fm.boundingRect(QRect(0, 0, room.width(), 100000), Qt::TextWordWrap | label->alignment(), label->text());
    } else {
        int widest = 0;
        const QStringList lines = label->text().split('\n');
        for (const QString &line : lines)
            widest = std::max(widest, fm.horizontalAdvance(line));
        need = QRect(0, 0, widest, fm.lineSpacing() * (lines.size() - 1) + fm.height());
    }
    // The label is drawn as it is laid out.
    if (label->grab().size() != label->size())
        return ::testing::AssertionFailure() << "not drawn";
    if (need.width() > room.width() || need.height() > room.height())
        return ::testing::AssertionFailure()
               << label->objectName().toStdString() << " \"" << label->text().toStdString() << "\" needs "
               << need.width() << " x " << need.height() << ", has " << room.width() << " x " << room.height();
    return ::testing::AssertionSuccess();
}

::testing::AssertionResult fits(const QAbstractButton *b, int indicator) {
    const int need = QFontMetrics(b->font()).horizontalAdvance(b->text()) + indicator;
    if (need > b->width())
        return ::testing::AssertionFailure() << b->text().toStdString() << " needs " << need << ", has " << b->width();
    return ::testing::AssertionSuccess();
}

class FontTest : public test::ScaledFontWindowFixture {};

} // namespace

TEST_P(FontTest, EveryTextOfTheMainWindowFits) {
    // The widest statistics the program shows.
    TerrainState &s = form->state();
    s.cols = 12000;
    s.rows = 12000;
    s.cellSize = 3.75;
    s.maxAlt = 32767;
    s.minAlt = -32768;
    form->ShowStatistics();
    form->GroupBox1->show();
    const QStringList statuses{"[65535m]     [215003ft]", "This step cannot be undone", "Interpolating 3 Sec"};
    for (const QString &status : statuses) {
        form->SetStatus(status);
        for (QLabel *label : form->findChildren<QLabel *>()) {
            if (label != form->Panel3) {
                EXPECT_TRUE(fits(label));
            }
        }
    }
    for (const QPushButton *b : form->findChildren<QPushButton *>())
        EXPECT_TRUE(fits(b, 8));
    for (const QCheckBox *c : form->findChildren<QCheckBox *>())
        EXPECT_TRUE(fits(c, 18));
    // Grown with the font, in one proportion.
    const double panels = form->findChild<QWidget *>("Panel1")->width() / 129.0;
    EXPECT_GE(panels, 1.0);
    EXPECT_NEAR(form->findChild<QWidget *>("Panel2")->width() / 76.0, panels, 0.02);
}

TEST_P(FontTest, EveryTextOfTheImportDialogFits) {
    TForm5 dialog(dialogs, (root / "import.ppm").string());
    // The widest location and tile extent the dialog shows.
    dialog.Label2->setText(QString::fromStdString(layoutLocationText(-89.999999, -179.999999)));
    dialog.Label3->setText(QString::fromStdString(tileExtentText(-90, -180, TileExtent{40, 60})));
    for (QLabel *label : dialog.findChildren<QLabel *>())
        EXPECT_TRUE(fits(label));
    for (const QPushButton *b : dialog.findChildren<QPushButton *>())
        EXPECT_TRUE(fits(b, 8));
}

TEST_P(FontTest, EveryTextOfTheAboutBoxFits) {
    RecordingDesktop desktop;
    TAboutForm box(desktop);
    box.AboutText = TAboutForm::ProgramText;
    box.show(); // the version line, the about text and the library rows as shown
    // In the application's font, as the other forms are, not a fixed small face.
    EXPECT_EQ(box.Label1->font(), QApplication::font());
    for (int i = 0; i < box.PageControl1->count(); ++i) {
        box.PageControl1->setCurrentIndex(i);
        for (QLabel *label : box.PageControl1->widget(i)->findChildren<QLabel *>())
            EXPECT_TRUE(fits(label));
    }
    EXPECT_TRUE(fits(box.Button1, 8));
    for (const QLineEdit *e : box.findChildren<QLineEdit *>()) {
        const QFontMetrics fm(e->font());
        EXPECT_LE(fm.horizontalAdvance(e->text()) + 8, e->width()) << e->objectName().toStdString();
        EXPECT_LE(fm.height() + 4, e->height()) << e->objectName().toStdString();
    }
    // The tabs side by side, the maker's ten lines each on one line and
    // without scrolling, the launch button's title whole.
    EXPECT_LE(box.PageControl1->tabBar()->sizeHint().width(), box.PageControl1->width());
    box.PageControl1->setCurrentWidget(box.TabSheet2);
    QTextDocument *maker = box.Memo3->document();
    for (QTextBlock b = maker->begin(); b.isValid(); b = b.next())
        EXPECT_EQ(b.layout()->lineCount(), 1) << b.text().toStdString();
    EXPECT_EQ(box.Memo3->verticalScrollBar()->maximum(), 0);
    EXPECT_EQ(box.ExeButton1->labelText(), "Orvanta");
    // Grown with the font, in one proportion.
    const double grown = box.width() / 407.0;
    EXPECT_GE(grown, 1.0);
    EXPECT_NEAR(box.height() / 271.0, grown, 0.01);
    EXPECT_NEAR(box.Label1->width() / 225.0, grown, 0.02);
}

INSTANTIATE_TEST_SUITE_P(Sizes, FontTest, ::testing::Values(1.0, 1.5));
