// The names a project cannot be saved under, refused alike by the main
// window's Save Project and by orvanta-batch's commands that make a new
// project, before anything is written: both ask projectNameProblem and
// whose the companion's name is.
#pragma once

namespace orvanta::test {

struct SaveNameCase {
    const char *name;   // the project's file name, in a folder of the test's
    bool companionLink; // the companion's name a link to the project's
    const char *reason; // part of both front ends' messages
};

inline constexpr SaveNameCase kSaveNameCases[] = {
    {"picture.bmp", false, "ends in \"bmp\" and would be its own companion bitmap"},
    {"ab", false, "has no name with an extension of three characters (such as NAME.tpr)"},
    {"L.tpr", true, "would be its own companion bitmap"},
};

} // namespace orvanta::test
