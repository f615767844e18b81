// The terrain's files as the program writes them, for the tests that start
// from a raster or a project: a raster of elevations, and a project file
// with its companion bitmap.
#pragma once

#include <cstdint>
#include <filesystem>
#include <fstream>
#include <functional>
#include <gtest/gtest.h>
#include <string>

#include "store/project_file.h"
#include "terrain/raster/cell.h"
#include "terrain/raster/raster_layout.h"

namespace orvanta::test {

// The elevation of the picture cell in column x, row y (row 0 = north).
using Elevations = std::function<std::int64_t(int x, int y)>;

// A raster of cols x rows cells whose picture cell (x, y) holds
// elevation(x, y); false when it could not be written.
inline bool writeElevations(const std::string &path, int cols, int rows, const Elevations &elevation) {
    return writeRaster(path, {.cols = cols, .rows = rows}, [&](std::int32_t y, std::uint8_t *cells) {
        for (int x = 0; x < cols; ++x)
            encodeCell(cells + 3 * x, elevation(x, y));
    });
}

// A project as a save leaves it: the text as projectText writes it, and
// beside it, under companionBitmapName, the raster of the project's cells.
// Every value not set is the file's 0 (north, east, automatic level, no
// compression); the elevations are 0 unless given.
//
//   ASSERT_TRUE(ProjectBuilder().north(50, 30).west(5, 15).size(60, 60).cells(4, 3, 30)
//                   .elevations([](int x, int y) { return 1000 + 10 * y + x; })
//                   .write(path));
class ProjectBuilder {
public:
    // The north-west corner, in degrees and minutes.
    ProjectBuilder &north(double degrees, double minutes) { return latitude(0, degrees, minutes); }
    ProjectBuilder &south(double degrees, double minutes) { return latitude(1, degrees, minutes); }
    ProjectBuilder &east(double degrees, double minutes) { return longitude(0, degrees, minutes); }
    ProjectBuilder &west(double degrees, double minutes) { return longitude(1, degrees, minutes); }
    // The area typed, in minutes.
    ProjectBuilder &size(double widthMinutes, double heightMinutes) {
        values_.widthMinutes = widthMinutes;
        values_.heightMinutes = heightMinutes;
        return *this;
    }
    // The raster: cols x rows cells of cellSize arc-seconds.
    ProjectBuilder &cells(std::int32_t cols, std::int32_t rows, double cellSize) {
        values_.cols = cols;
        values_.rows = rows;
        values_.cellSize = cellSize;
        return *this;
    }
    ProjectBuilder &elevations(Elevations elevation) {
        elevation_ = std::move(elevation);
        return *this;
    }
    // The level list's index: 0 Auto, n + 1 for level n.
    ProjectBuilder &levelOfDetail(std::int32_t index) {
        values_.levelOfDetail = index;
        return *this;
    }
    // "Use Compression ": 1 ticked, 0 not.
    ProjectBuilder &compression(std::int32_t ticked) {
        values_.compression = ticked;
        return *this;
    }
    ProjectBuilder &baseElevation(double metres) {
        values_.baseElevation = metres;
        return *this;
    }
    // A companion cut short: only its first storedRows rows as the file
    // stores them (the southern ones, the file running south to north) are
    // written after a header that still claims every row.
    ProjectBuilder &companionCutAfter(std::int32_t storedRows) {
        storedRows_ = storedRows;
        return *this;
    }

    const ProjectValues &values() const { return values_; }

    // Writes the project to projectPath and its companion beside it.
    ::testing::AssertionResult write(const std::string &projectPath) const {
        std::ofstream(projectPath, std::ios::binary) << projectText(values_);
        if (!std::filesystem::exists(projectPath))
            return ::testing::AssertionFailure() << "cannot write " << projectPath;
        const std::string companion = companionBitmapName(projectPath);
        if (!writeElevations(companion, values_.cols, values_.rows, elevation_))
            return ::testing::AssertionFailure() << "cannot write " << companion;
        if (storedRows_ >= 0) {
            std::filesystem::resize_file(
                companion, static_cast<std::uintmax_t>(rasterFileSize({.cols = values_.cols, .rows = storedRows_})));
        }
        return ::testing::AssertionSuccess();
    }

private:
    ProjectBuilder &latitude(std::int32_t hemisphere, double degrees, double minutes) {
        values_.latitudeHemisphere = hemisphere;
        values_.latitudeDegrees = degrees;
        values_.latitudeMinutes = minutes;
        return *this;
    }
    ProjectBuilder &longitude(std::int32_t hemisphere, double degrees, double minutes) {
        values_.longitudeHemisphere = hemisphere;
        values_.longitudeDegrees = degrees;
        values_.longitudeMinutes = minutes;
        return *this;
    }

    ProjectValues values_;
    Elevations elevation_ = [](int, int) { return 0; };
    std::int32_t storedRows_ = -1;
};

} // namespace orvanta::test
