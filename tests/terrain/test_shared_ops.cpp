// The texts and numbers behind the main window's shared operations.
#include <gtest/gtest.h>

#include "terrain/raster/shared_ops.h"
#include "terrain/raster/brushes.h"
#include "terrain/raster/cell.h"
#include "terrain/text/units.h"

using namespace orvanta;

TEST(Statistics, LabelTexts) {
    TerrainState s;
    s.cols = 240;
    s.rows = 120;
    s.cellSize = 7.5;
    s.maxAlt = 1000;
    s.minAlt = 0;
    StatisticsTexts t = statisticsTexts(s);
    EXPECT_EQ(t.imageWidth, "Image Width 240");
    EXPECT_EQ(t.imageHeight, "Image Height 120");
    EXPECT_EQ(t.resolution, "Resolution 7.5 ArcSec");
    EXPECT_EQ(t.maxAlt, "Max Alt. 1000 (3280 ft)");
    EXPECT_EQ(t.minAlt, "Min Alt. 0 (0 ft)");

    s.maxAlt = 381; // exactly 1250 ft, a hair below with the factor used
    s.minAlt = -10;
    t = statisticsTexts(s);
    EXPECT_EQ(t.maxAlt, "Max Alt. 381 (1249 ft)");
    EXPECT_EQ(t.minAlt, "Min Alt. -10 (-32 ft)"); // truncated toward zero

    for (auto [size, text] : {std::pair{30.0, "Resolution 30 ArcSec"},
                              {3.75, "Resolution 3.75 ArcSec"},
                              {15.0, "Resolution 15 ArcSec"},
                              {3.0, "Resolution 3 ArcSec"},
                              {0.0, "Resolution 0 ArcSec"}}) {
        s.cellSize = size;
        EXPECT_EQ(statisticsTexts(s).resolution, text);
    }
}

TEST(Statistics, FeetTruncateTowardZero) {
    EXPECT_EQ(feetOf(1000), 3280);
    EXPECT_EQ(feetOf(381), 1249);
    EXPECT_EQ(feetOf(-381), -1249);
    EXPECT_EQ(feetOf(8848), 29028);
    EXPECT_EQ(feetOf(65535), 215009); // 215009.84
}

// Metre counts whose exact foot value is a whole number: the factor lies a
// hair below 1 / 0.3048, so each reads one foot less. The double nearest
// 1 / 0.3048 lies above it and reads the whole number for all but 381.
TEST(Statistics, FeetOfExactMultiplesInLabelsAndReadout) {
    const struct {
        std::int32_t metres;
        const char *feet;
    } cases[] = {{381, "1249"}, {10287, "33749"}, {20193, "66249"}, {20574, "67499"}, {40005, "131249"}};
    for (const auto &c : cases) {
        TerrainState s;
        s.maxAlt = c.metres;
        s.minAlt = c.metres;
        const StatisticsTexts t = statisticsTexts(s);
        const std::string m = std::to_string(c.metres);
        EXPECT_EQ(t.maxAlt, "Max Alt. " + m + " (" + c.feet + " ft)");
        EXPECT_EQ(t.minAlt, "Min Alt. " + m + " (" + c.feet + " ft)");
        const Readout r = readout(elevationColour(static_cast<std::uint32_t>(c.metres), 0), {.cellSize = 30});
        EXPECT_EQ(r.status, "[" + m + "m]     [" + c.feet + "ft]");
    }
}

TEST(Location, SignedDegrees) {
    EXPECT_DOUBLE_EQ(signedDegrees(51, 30, 0), 51.5);
    EXPECT_DOUBLE_EQ(signedDegrees(51, 30, 1), -51.5);
    EXPECT_DOUBLE_EQ(signedDegrees(0, 15, 1), -0.25);
    EXPECT_DOUBLE_EQ(signedDegrees(10, 0, -1), -10.0); // no selection
    EXPECT_DOUBLE_EQ(signedDegrees(0, 0, 0), 0.0);
}

TEST(Progress, IntegerPercent) {
    EXPECT_EQ(progressPosition(1, 3), 33);
    EXPECT_EQ(progressPosition(2, 3), 66);
    EXPECT_EQ(progressPosition(3, 3), 100);
    EXPECT_EQ(progressPosition(0, 12000), 0);
    EXPECT_EQ(progressPosition(11999, 12000), 99);
    EXPECT_FALSE(progressPosition(5, 0).has_value());
    EXPECT_EQ(progressPosition(2000000000LL, 2000000000LL), 100); // no overflow
}
