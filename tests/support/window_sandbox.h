// A main window for the widget tests of the view and the history: a folder
// of its own under the temporary folder holding the window's working
// folder, the graphics library's conversions, and the seams the test
// gives. The window goes first, then the folder.
#pragma once

#include <filesystem>
#include <memory>
#include <string>
#include <unistd.h>

#include "app/main.h"
#include "terrain/random_source.h"
#include "zeveruveze/zeveruveze.h"

namespace orvanta::test {

class WindowSandbox {
public:
    WindowSandbox(const std::string &name, Dialogs &dialogs, ProcessLauncher &launcher, RandomSource &random)
        : root(std::filesystem::temp_directory_path() / (name + "-" + std::to_string(::getpid()))) {
        std::filesystem::remove_all(root);
        std::filesystem::create_directories(root);
        auto folder = WorkingFolder::create(root.string());
        dir = folder->dir();
        GraphicsRoutines graphics{&_anytobmps, &_anytogrey};
        form = std::make_unique<TForm1>(FormSeams{dialogs, launcher, random, std::move(*folder), graphics});
    }
    ~WindowSandbox() {
        form.reset();
        std::filesystem::remove_all(root);
    }
    WindowSandbox(const WindowSandbox &) = delete;
    WindowSandbox &operator=(const WindowSandbox &) = delete;

    std::filesystem::path root;
    std::string dir; // the working folder
    std::unique_ptr<TForm1> form;
};

// Numbers that make the Flatten brush paint every cell of its block.
class EveryCell : public RandomSource {
public:
    int next() override { return 9; }
};

} // namespace orvanta::test
