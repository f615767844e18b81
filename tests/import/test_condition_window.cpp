// Tools > Condition Terrain...: the dialog answered from a script, its work
// against what orvanta-batch condition writes for the same steps, and its
// undo.
#include <gtest/gtest.h>

#include <QComboBox>
#include <QDoubleSpinBox>
#include <QLabel>
#include <QLineEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QTest>
#include <string>
#include <vector>

#include "app/main.h"
#include "controls/anyimage.h"
#include "import/ui/condition_form.h"
#include "terrain/raster/cell.h"
#include "terrain/raster/raster_layout.h"
#include "tests/support/batch_run.h"
#include "tests/support/file_bytes.h"
#include "tests/support/main_window_fixture.h"
#include "tests/support/terrain_limits.h"

using namespace orvanta;
using orvanta::test::readAll;
using orvanta::test::writeText;

namespace {

constexpr double kCell = 3.0 / 3600.0;

// A square of whole cells, columns [c0, c1) and rows [r0, r1), of a grid
// whose north-west corner is 0 N 0 E, as a GeoJSON polygon.
std::string squareJson(int c0, int r0, int c1, int r1) {
    auto p = [](int c, int r) { return "[" + std::to_string(c * kCell) + "," + std::to_string(-r * kCell) + "]"; };
    return "{\"type\":\"Polygon\",\"coordinates\":[[" + p(c0, r0) + "," + p(c1, r0) + "," + p(c1, r1) + "," +
           p(c0, r1) + "," + p(c0, r0) + "]]}";
}

std::string oneFeature(const std::string &properties, const std::string &geometry) {
    return "{\"type\":\"FeatureCollection\",\"features\":[{\"type\":\"Feature\",\"properties\":{" + properties +
           "},\"geometry\":" + geometry + "}]}";
}

class ConditionWindowTest : public test::MainWindowFixture {
protected:
    void SetUp() override {
        MainWindowFixture::SetUp();
        raster = form->workingPath(WorkingFile::Raster);
        for (const char *name : {"window.tpr", "batch.tpr"})
            ASSERT_TRUE(test::ProjectBuilder()
                            .north(0, 0)
                            .east(0, 0)
                            .size(1, 0.4)
                            .cells(20, 8, 3)
                            .elevations([](int x, int y) { return 100 + (7 * x + 13 * y) % 23; })
                            .write(box.path(name)));
        writeText(box.path("field.geojson"), oneFeature("\"z\":250", squareJson(2, 2, 6, 6)));
        writeText(box.path("lake.geojson"), oneFeature("\"name\":\"pond\"", squareJson(12, 3, 16, 6)));
        dialogs.fileAnswers = {QString::fromStdString(box.path("window.tpr"))};
        form->loadClick();
        ASSERT_EQ(form->state().cols, 20);
        before = readAll(raster);
    }

    int viewElevation(int x, int y) {
        const QRgb c = form->view().bitmap().pixel(x, y);
        return qGreen(c) + 256 * qRed(c);
    }

public:
    test::BatchSandbox box;
    std::string raster;
    std::vector<std::uint8_t> before;
};

TEST_F(ConditionWindowTest, WritesWhatTheBatchWritesAsOneStepThatUndoes) {
    dialogs.dialogAnswers.push_back([&](QDialog &d) {
        auto &f = dynamic_cast<TConditionForm &>(d);
        f.Edit1->setText(QString::fromStdString(box.path("field.geojson")));
        f.ComboBox2->setCurrentIndex(4); // a field
        f.Edit4->setText("z");
        f.SpinEdit1->setValue(200);
        f.addStepClick();
        f.ComboBox1->setCurrentIndex(1); // water
        f.Edit1->setText(QString::fromStdString(box.path("lake.geojson")));
        f.addStepClick();
        return static_cast<int>(QDialog::Accepted);
    });
    form->ConditionTerrain1Click();
    const test::BatchResult batch =
        box.run({"condition", box.path("batch.tpr"), "--flatten", box.path("field.geojson"), "--level-field", "z",
                 "--blend", "200", "--water", box.path("lake.geojson")});
    ASSERT_EQ(batch.status, 0) << batch.err;
    EXPECT_TRUE(dialogs.messages.empty());
    const std::vector<std::uint8_t> after = readAll(raster);
    EXPECT_NE(after, before);
    EXPECT_EQ(after, readAll(box.path("batch.bmp")));
    // The status line counts what the command's note counts: in the line,
    // or in its tooltip when the line is too narrow for all of it.
    const std::string prefix = "orvanta-batch: condition: ";
    ASSERT_EQ(batch.err.rfind(prefix, 0), 0u) << batch.err;
    const QString counts = form->Label10->toolTip().isEmpty() ? form->Label10->text() : form->Label10->toolTip();
    EXPECT_EQ(counts.toStdString() + "\n", batch.err.substr(prefix.size()));
    EXPECT_EQ(counts.left(11), "2 features,");
    // The view shows the new terrain at once.
    EXPECT_EQ(viewElevation(3, 3), 250);

    const std::size_t steps = form->history().undoCount();
    form->undoClick();
    EXPECT_EQ(form->history().undoCount(), steps - 1) << "both steps undo as one";
    EXPECT_EQ(readAll(raster), before);
    EXPECT_EQ(viewElevation(3, 3), 100 + (7 * 3 + 13 * 3) % 23);
    form->redoClick();
    EXPECT_EQ(readAll(raster), after);
}

// A terrain no raster holds is refused with orvanta-batch's reason before
// the raster is read: nothing written, no step in the history.
TEST_F(ConditionWindowTest, ATerrainNoRasterHoldsIsRefusedFirst) {
    const std::size_t steps = form->history().undoCount();
    for (const test::TerrainLimitCase &k : test::kTerrainLimitCases) {
        SCOPED_TRACE(k.why);
        form->state().cols = k.cols;
        form->state().rows = k.rows;
        dialogs.messages.clear();
        dialogs.dialogAnswers.push_back([&](QDialog &d) {
            dynamic_cast<TConditionForm &>(d).Edit1->setText(QString::fromStdString(box.path("field.geojson")));
            return static_cast<int>(QDialog::Accepted);
        });
        dialogs.messageAnswers = {QMessageBox::Ok};
        form->ConditionTerrain1Click();
        ASSERT_EQ(dialogs.messages.size(), 1u);
        EXPECT_EQ(dialogs.messages[0].text, test::kTerrainLimitReason);
        EXPECT_EQ(dialogs.messages[0].title, "Orvanta");
        EXPECT_FALSE(dialogs.messages[0].busy) << "shown where the user cannot answer it";
        EXPECT_EQ(readAll(raster), before);
        EXPECT_EQ(form->history().undoCount(), steps);
    }
}

TEST_F(ConditionWindowTest, PendingStrokesAreCommittedFirstAndACancelChangesNothing) {
    const std::size_t steps = form->history().undoCount();
    dialogs.dialogAnswers.push_back([](QDialog &) { return static_cast<int>(QDialog::Rejected); });
    form->ConditionTerrain1Click();
    EXPECT_EQ(readAll(raster), before);
    EXPECT_EQ(form->history().undoCount(), steps);
    // A source that is not there: said in a message, and nothing changed.
    dialogs.dialogAnswers.push_back([&](QDialog &d) {
        dynamic_cast<TConditionForm &>(d).Edit1->setText(QString::fromStdString(box.path("none.geojson")));
        return static_cast<int>(QDialog::Accepted);
    });
    dialogs.messageAnswers = {QMessageBox::Ok};
    form->ConditionTerrain1Click();
    ASSERT_EQ(dialogs.messages.size(), 1u);
    EXPECT_NE(dialogs.messages[0].text.toStdString().find("none.geojson': No such file or directory"),
              std::string::npos);
    EXPECT_EQ(readAll(raster), before);
    EXPECT_EQ(form->history().undoCount(), steps);

    // A stroke not yet committed: the north-west cell painted to 5000.
    form->AnyImage1->setPixel(0, 0, qRgb(5000 >> 8, 5000 & 255, 0));
    form->state().pictureEdited = true;
    dialogs.dialogAnswers.push_back([&](QDialog &d) {
        auto &f = dynamic_cast<TConditionForm &>(d);
        // The fields alone are the one step.
        f.Edit1->setText(QString::fromStdString(box.path("field.geojson")));
        f.ComboBox2->setCurrentIndex(2); // min
        f.SpinEdit1->setValue(0);
        return static_cast<int>(QDialog::Accepted);
    });
    form->ConditionTerrain1Click();
    EXPECT_FALSE(form->state().pictureEdited);
    const std::vector<std::uint8_t> after = readAll(raster);
    auto elevation = [&](const std::vector<std::uint8_t> &bytes, int x, int y) {
        return cellElevation(&bytes.at(static_cast<std::size_t>(cellOffset(storedRowOfPictureRow(y, 8), x, 20))));
    };
    EXPECT_EQ(elevation(after, 0, 0), 5000u);
    std::uint32_t lowest = 1u << 30;
    for (int y = 2; y < 6; ++y)
        for (int x = 2; x < 6; ++x)
            lowest = std::min(lowest, elevation(before, x, y));
    for (int y = 2; y < 6; ++y)
        for (int x = 2; x < 6; ++x)
            EXPECT_EQ(elevation(after, x, y), lowest);
    EXPECT_EQ(form->Label10->text(), "1 feature, 16 cells changed");
    EXPECT_EQ(form->history().undoCount(), steps + 1);
}

// The window shown, as the user sees it: the Cancel button is visible while
// the steps run.
class ConditionProgressTest : public ConditionWindowTest {
public:
    ConditionProgressTest() { shown = true; }
};

TEST_F(ConditionProgressTest, TheBarFillsStepByStepAndCancelLeavesTheTerrain) {
    auto twoSteps = [&](QDialog &d) {
        auto &f = dynamic_cast<TConditionForm &>(d);
        f.Edit1->setText(QString::fromStdString(box.path("field.geojson")));
        f.addStepClick();
        f.ComboBox1->setCurrentIndex(1); // water
        f.Edit1->setText(QString::fromStdString(box.path("lake.geojson")));
        f.addStepClick();
        return static_cast<int>(QDialog::Accepted);
    };
    std::vector<int> shown;
    bool cancelShown = false, cancel = false, barBesideCancel = true;
    // The panel is laid out to the font: the bar makes room for Cancel in
    // its own row while a run lasts, and is back as it was after.
    const QRect bar = form->ProgressBar1->geometry();
    const QMetaObject::Connection connection =
        QObject::connect(form->ProgressBar1, &QProgressBar::valueChanged, [&](int v) {
            shown.push_back(v);
            cancelShown = cancelShown || form->Cancel1->isVisible();
            const QRect now = form->ProgressBar1->geometry(), button = form->Cancel1->geometry();
            barBesideCancel = barBesideCancel && now.y() == bar.y() && now.height() == bar.height() &&
                              now.x() == bar.x() && now.right() < button.left() && button.top() <= now.top();
            // The first step's one feature read: the user stops the run.
            if (cancel && v == 50)
                QTest::mouseClick(form->Cancel1, Qt::LeftButton);
        });
    const std::size_t steps = form->history().undoCount();
    cancel = true;
    dialogs.dialogAnswers.push_back(twoSteps);
    form->ConditionTerrain1Click();
    EXPECT_EQ(shown, (std::vector<int>{50})) << "the second step never reported";
    EXPECT_TRUE(cancelShown);
    EXPECT_FALSE(form->Cancel1->isVisible());
    EXPECT_TRUE(dialogs.messages.empty());
    EXPECT_EQ(form->Label10->text(), "Cancelled");
    EXPECT_TRUE(barBesideCancel);
    EXPECT_EQ(form->ProgressBar1->geometry(), bar);
    EXPECT_EQ(readAll(raster), before);
    EXPECT_EQ(form->history().undoCount(), steps);

    // Not stopped: each step's one feature fills half the bar.
    cancel = false;
    shown.clear();
    form->ProgressBar1->setValue(0);
    shown.clear();
    dialogs.dialogAnswers.push_back(twoSteps);
    form->ConditionTerrain1Click();
    QObject::disconnect(connection);
    EXPECT_EQ(shown, (std::vector<int>{50, 100}));
    EXPECT_NE(readAll(raster), before);
    EXPECT_EQ(form->history().undoCount(), steps + 1);
    EXPECT_EQ(form->Label10->text().left(11), "2 features,");
}

} // namespace
