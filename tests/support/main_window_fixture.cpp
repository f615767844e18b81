/*
 * Opens main windows over throwaway working folders. seams() gathers the sandbox's parts, open()
 * builds a window from them, and SetUp() keeps one in form unless the test opens its own, in which
 * case form must be set before showTerrain() is called.
 */
#include "tests/support/main_window_fixture.h"

#include <stdexcept>

#include "zeveruveze/zeveruveze.h"

namespace orvanta::test {

GraphicsRoutines graphicsLibrary() { return {&_anytobmps, &_anytogrey}; }

FormSeams MainWindowSandbox::seams(SettingsBackend *settings) {
    // root is an empty path when the temporary folder was not made, so this check comes before
    // root is used.
    if (!temp_.made())
        throw std::runtime_error("no temporary folder for the window was made");
    auto folder = WorkingFolder::create(root.string());
    if (!folder)
        throw std::runtime_error("no working folder could be made under " + root.string());
    return FormSeams{dialogs, launcher, *numbers, std::move(*folder), graphics, settings};
}

std::unique_ptr<TForm1> MainWindowSandbox::open(SettingsBackend *settings) {
    auto form = std::make_unique<TForm1>(seams(settings));
    if (shown)
        form->show();
    return form;
}

void MainWindowFixture::SetUp() {
    if (!opensAtSetUp)
        return;
    form = open();
    dir = form->workingFolder().dir();
}

void MainWindowFixture::TearDown() { form.reset(); }

void MainWindowFixture::showTerrain(int cols, int rows, double cellSize, std::int32_t maxAlt,
                                    const Elevations &elevation) {
    // A failed assertion returns only from showTerrain(), with the state left as it was; the
    // calling test runs on.
    ASSERT_TRUE(writeElevations(form->workingPath(WorkingFile::Raster), cols, rows, elevation));
    TerrainState &s = form->state();
    s.cols = cols;
    s.rows = rows;
    s.cellSize = cellSize;
    s.maxAlt = maxAlt;
    form->ReloadImage();
}

} // namespace orvanta::test
