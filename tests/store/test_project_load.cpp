// Loading a project's values the way the main window's fields and lists take
// them, shared by Load Project and orvanta-batch.
#include <gtest/gtest.h>

#include <cmath>

#include "store/project_load.h"
#include "tests/support/project_load_refusals.h"
#include "tests/support/temp_dir.h"

using namespace orvanta;

TEST(ProjectAsLoaded, FieldsClampAndRoundListsDropUnknownIndexes) {
    ProjectValues read;
    read.latitudeHemisphere = 5;  // no such item
    read.longitudeHemisphere = 1; // W
    read.levelOfDetail = 17;      // one past "15"
    read.latitudeDegrees = 30.7;  // no decimals: rounds
    read.latitudeMinutes = 59.5;  // decimals, Max 59
    read.longitudeDegrees = -5;   // Min is -1000: kept, as the field keeps it
    read.longitudeMinutes = 12.25;
    read.widthMinutes = 700;           // Max 600
    read.heightMinutes = std::nan(""); // lands on the minimum
    read.rows = -7;                    // the terrain state is taken as read
    read.cols = 3;
    read.minAlt = -20;
    read.maxAlt = 70000;
    read.altBand = 9;
    read.cellSize = 3.75;
    read.compression = 5;      // ticked
    read.baseElevation = -2.5; // rounds half up

    const ProjectValues v = projectAsLoaded(read);
    EXPECT_EQ(v.latitudeHemisphere, -1);
    EXPECT_EQ(v.longitudeHemisphere, 1);
    EXPECT_EQ(v.levelOfDetail, -1);
    EXPECT_EQ(v.latitudeDegrees, 31);
    EXPECT_EQ(v.latitudeMinutes, 59);
    EXPECT_EQ(v.longitudeDegrees, -5);
    EXPECT_EQ(v.longitudeMinutes, 12.25);
    EXPECT_EQ(v.widthMinutes, 600);
    EXPECT_EQ(v.heightMinutes, 1);
    EXPECT_EQ(v.compression, 1);
    EXPECT_EQ(v.baseElevation, -2);
    EXPECT_EQ(v.rows, -7);
    EXPECT_EQ(v.maxAlt, 70000);
    EXPECT_EQ(v.altBand, 9);
    EXPECT_EQ(v.cellSize, 3.75);

    read.levelOfDetail = 16;
    read.latitudeHemisphere = -3;
    read.compression = 0;
    const ProjectValues w = projectAsLoaded(read);
    EXPECT_EQ(w.levelOfDetail, 16);
    EXPECT_EQ(w.latitudeHemisphere, -1);
    EXPECT_EQ(w.compression, 0);
}

TEST(ProjectTextProblem, SixteenNumberedLinesWithPositiveSizesMakeAProject) {
    for (const char *end : {"\n", "\r\n"}) {
        std::string text;
        for (int i = 1; i <= 16; ++i)
            text += (i == 10 || i == 11 ? " 12" : "1") + std::string(end);
        EXPECT_EQ(projectTextProblem(text), std::nullopt) << text;
        EXPECT_EQ(projectTextProblem(text + "0.000000" + end), std::nullopt);
    }
    // A line of 300 digits is two reads of the reader, and so two lines.
    std::string longLine = std::string(300, '7') + "\n";
    for (int i = 3; i <= 16; ++i)
        longLine += "1\n";
    EXPECT_EQ(projectTextProblem(longLine), std::nullopt);
}

// The one load check both front ends make, on their table of cases: what
// the project file alone refuses comes from checkProjectFile, what its
// companion refuses from checkProjectCompanion once the file is accepted,
// and checkProjectLoad gives the first refusal of the two, in the window's
// words.
TEST(CheckProjectLoad, RefusesTheFileFirstThenItsCompanion) {
    const test::TempDir dir;
    for (const test::LoadRefusalCase &c : test::kLoadRefusalCases) {
        SCOPED_TRACE(c.name);
        const std::string path = dir.file(c.name);
        ASSERT_TRUE(test::makeLoadRefusal(c.make, path));
        const ProjectLoadCheck whole = checkProjectLoad(path);
        EXPECT_EQ(whole.outcome, c.outcome);
        EXPECT_FALSE(whole.ok());
        if (c.window) {
            EXPECT_NE(whole.reason.find(c.window), std::string::npos) << whole.reason;
        }

        const ProjectLoadCheck file = checkProjectFile(path);
        const bool fileRefused =
            c.outcome == ProjectLoadOutcome::Unreadable || c.outcome == ProjectLoadOutcome::NotAProject;
        EXPECT_EQ(file.ok(), !fileRefused);
        if (fileRefused) {
            EXPECT_EQ(file.outcome, c.outcome);
            continue;
        }
        const ProjectLoadCheck companion =
            checkProjectCompanion(path, {.cols = file.values.cols, .rows = file.values.rows});
        EXPECT_EQ(companion.outcome, c.outcome);
        EXPECT_EQ(companion.kind, whole.kind);
        EXPECT_EQ(companion.companion, companionBitmapName(path));
        EXPECT_FALSE(companion.detail.empty());
    }
    // A companion cut short is a file cut short; one of other columns is
    // refused.
    EXPECT_EQ(checkProjectLoad(dir.file("cut.tpr")).kind, OutcomeKind::FileFailure);
    EXPECT_EQ(checkProjectLoad(dir.file("wrong.tpr")).kind, OutcomeKind::Refused);

    // A sound pair loads with the values its file holds.
    const std::string sound = dir.file("sound.tpr");
    ASSERT_TRUE(test::loadRefusalProject().write(sound));
    const ProjectLoadCheck loaded = checkProjectLoad(sound);
    EXPECT_TRUE(loaded.ok()) << loaded.reason;
    EXPECT_EQ(loaded.outcome, ProjectLoadOutcome::Loadable);
    EXPECT_EQ(loaded.values.cols, 4);
    EXPECT_EQ(loaded.values.rows, 2);
    EXPECT_EQ(loaded.values.levelOfDetail, 9);
}
