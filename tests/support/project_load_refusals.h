// The projects that cannot be loaded, refused alike by the main window's Load
// Project and by every orvanta-batch command that reads a project, through
// the one load check (checkProjectFile, then checkProjectCompanion): each
// case makes its files at a path of the test's and says what the window's
// message box and orvanta-batch's report hold.
#pragma once

#include <cstdint>
#include <filesystem>
#include <fstream>
#include <gtest/gtest.h>
#include <string>

#include "store/project_file.h"
#include "store/project_load.h"
#include "tests/support/file_bytes.h"
#include "tests/support/project_builder.h"

namespace orvanta::test {

enum class LoadRefusal {
    Missing,           // no project file at all
    NotAProject,       // a text of another kind, a sound companion beside it
    TooShort,          // four lines of a project
    NoCompanion,       // the companion deleted
    CompanionFolder,   // a folder at the companion's name
    OtherSize,         // a companion of other columns than the project's
    CutShort,          // a companion that ends after its first row
    CompanionIsALink,  // the companion's name a link to the project file
    NamedLikeCompanion // a project named "x.bmp", its own companion
};

struct LoadRefusalCase {
    const char *name; // the project's file name
    LoadRefusal make;
    ProjectLoadOutcome outcome; // checkProjectLoad's
    // Part of the window's message after "The project was not loaded: ";
    // nullptr: the window passes the file over without a word.
    const char *window;
    int batchStatus;   // orvanta-batch's exit status
    const char *batch; // part of its report
};

inline const LoadRefusalCase kLoadRefusalCases[] = {
    {"missing.tpr", LoadRefusal::Missing, ProjectLoadOutcome::Unreadable, nullptr, 1, "cannot read the project '"},
    {"notes.tpr", LoadRefusal::NotAProject, ProjectLoadOutcome::NotAProject,
     "is not a project file: line 1 does not begin with a number", 2,
     "is not a project file: line 1 does not begin with a number"},
    {"short.tpr", LoadRefusal::TooShort, ProjectLoadOutcome::NotAProject, "is not a project file: it has only 4 lines",
     2, "is not a project file: it has only 4 lines"},
    {"lost.tpr", LoadRefusal::NoCompanion, ProjectLoadOutcome::NoCompanion,
     "lost.bmp' cannot be read: No such file or directory", 1, "cannot read the companion bitmap '"},
    {"folder.tpr", LoadRefusal::CompanionFolder, ProjectLoadOutcome::NoCompanion, "folder.bmp' cannot be read: ", 1,
     "cannot read the companion bitmap '"},
    {"wrong.tpr", LoadRefusal::OtherSize, ProjectLoadOutcome::CompanionDisagrees,
     "wrong.bmp' does not hold its terrain: its header says 6 columns and 2 rows, the project 4 and 2", 2,
     "wrong.bmp' is not the terrain of '"},
    {"cut.tpr", LoadRefusal::CutShort, ProjectLoadOutcome::CompanionDisagrees,
     "cut.bmp' does not hold its terrain: it holds ", 1, "cut.bmp' is not the terrain of '"},
    {"link.tpr", LoadRefusal::CompanionIsALink, ProjectLoadOutcome::OwnCompanion,
     "link.tpr' would be its own companion bitmap, so it has none", 1, "link.tpr' has no companion bitmap: '"},
    // orvanta-batch refuses the name before it reads the file.
    {"self.bmp", LoadRefusal::NamedLikeCompanion, ProjectLoadOutcome::OwnCompanion,
     "self.bmp' would be its own companion bitmap, so it has none", 2,
     "self.bmp' ends in \"bmp\" and would be its own companion bitmap"},
};

// A project of 4 x 2 cells, its numbers unlike any other test's.
inline ProjectBuilder loadRefusalProject() {
    return ProjectBuilder().south(12, 0).east(40, 0).size(20, 30).cells(4, 2, 15).levelOfDetail(9).compression(0);
}

// Makes the case's files at path (the project's); false when they cannot be.
inline ::testing::AssertionResult makeLoadRefusal(LoadRefusal make, const std::filesystem::path &path) {
    namespace fs = std::filesystem;
    const std::string companion = companionBitmapName(path.string());
    switch (make) {
    case LoadRefusal::Missing:
        return ::testing::AssertionSuccess();
    case LoadRefusal::NamedLikeCompanion:
        std::ofstream(path, std::ios::binary) << projectText(loadRefusalProject().values());
        return ::testing::AssertionSuccess();
    case LoadRefusal::CutShort:
        return loadRefusalProject().companionCutAfter(1).write(path.string());
    default:
        break;
    }
    if (::testing::AssertionResult made = loadRefusalProject().write(path.string()); !made)
        return made;
    switch (make) {
    case LoadRefusal::NotAProject:
        writeText(path, "Notes on the terrain\r\nto be made next week\r\n");
        break;
    case LoadRefusal::TooShort:
        writeText(path, "0\r\n1\r\n0\r\n12\r\n");
        break;
    case LoadRefusal::NoCompanion:
        fs::remove(companion);
        break;
    case LoadRefusal::CompanionFolder:
        fs::remove(companion);
        fs::create_directory(companion);
        break;
    case LoadRefusal::OtherSize:
        if (!writeElevations(companion, 6, 2, [](int, int) { return 9; }))
            return ::testing::AssertionFailure() << "cannot write " << companion;
        break;
    case LoadRefusal::CompanionIsALink:
        fs::remove(companion);
        fs::create_symlink(path.filename(), companion);
        break;
    default:
        break;
    }
    return ::testing::AssertionSuccess();
}

} // namespace orvanta::test
