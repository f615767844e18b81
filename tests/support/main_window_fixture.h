// The main window for the widget tests, over a working folder of its own.
//
// MainWindowSandbox holds what a window is opened with: a temporary folder
// (root) that holds the working folders, scripted dialogs, a recording
// process launcher, a random source and the graphics library's conversions.
// MainWindowFixture is the gtest fixture on it: SetUp opens one window
// (form) over a working folder (dir), TearDown closes it; the temporary
// folder goes with the fixture.
//
// A test sets the few knobs it needs in its fixture's constructor:
// `graphics` (none, so every conversion fails, unless graphicsLibrary()),
// `numbers` (a random source of its own; by default one that has no number
// to give, so a command that draws one fails the test), `shown` (the window
// shown once opened), `opensAtSetUp` (false: the test opens its windows
// itself with open() or seams()), and `launcher.forwardTo(...)` to run the
// tools for real.
#pragma once

#include <QApplication>
#include <QFont>

#include <filesystem>
#include <gtest/gtest.h>
#include <memory>
#include <string>

#include "app/main.h"
#include "terrain/raster/random_source.h"
#include "tests/support/project_builder.h"
#include "tests/support/recording_launcher.h"
#include "tests/support/scripted_dialogs.h"
#include "tests/support/temp_dir.h"

namespace orvanta::test {

// The graphics library's two conversions, for the tests that read pictures.
GraphicsRoutines graphicsLibrary();

// Numbers that make the Flatten brush paint every cell of its block.
class EveryCell : public RandomSource {
public:
    int next() override { return 9; }
};

class MainWindowSandbox {
public:
    MainWindowSandbox() = default;
    MainWindowSandbox(const MainWindowSandbox &) = delete;
    MainWindowSandbox &operator=(const MainWindowSandbox &) = delete;

    // A new window's seams: a new working folder under root, with the
    // sandbox's dialogs, launcher, numbers and graphics. Throws when the
    // folder cannot be made.
    FormSeams seams(SettingsBackend *settings = nullptr);
    // A new window on seams(settings), shown when `shown` is set. settings:
    // the settings store, the platform's when null.
    std::unique_ptr<TForm1> open(SettingsBackend *settings = nullptr);

    GraphicsRoutines graphics{};         // none: every conversion fails
    RandomSource *numbers = &noNumbers_; // the brushes' numbers
    bool shown = false;                  // a window is shown once opened

private:
    TempDir temp_;
    ScriptedRandomSource noNumbers_{{}};

public:
    const std::filesystem::path root = temp_.dir();
    ScriptedDialogs dialogs;
    RecordingProcessLauncher launcher;
};

class MainWindowFixture : public ::testing::Test, public MainWindowSandbox {
protected:
    void SetUp() override;
    void TearDown() override;

    // Writes form's working raster, cols x rows cells of cellSize
    // arc-seconds whose picture cell (x, y) holds elevation(x, y), the
    // highest maxAlt, and shows it.
    void showTerrain(int cols, int rows, double cellSize, std::int32_t maxAlt, const Elevations &elevation);

public:
    bool opensAtSetUp = true;
    std::unique_ptr<TForm1> form;
    std::string dir; // form's working folder
};

// The main window shown at the application's font scaled by the test's
// parameter, the font put back afterwards: the checks that every text fits
// at the font in use.
class ScaledFontWindowFixture : public MainWindowFixture, public ::testing::WithParamInterface<double> {
protected:
    ScaledFontWindowFixture() { shown = true; }
    void SetUp() override {
        original = QApplication::font();
        QFont f = original;
        f.setPointSizeF(original.pointSizeF() * GetParam());
        QApplication::setFont(f);
        MainWindowFixture::SetUp();
    }
    void TearDown() override {
        MainWindowFixture::TearDown();
        QApplication::setFont(original);
    }

    QFont original;
};

} // namespace orvanta::test
