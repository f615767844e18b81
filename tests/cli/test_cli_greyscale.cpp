// orvanta-batch greyscale, run as a process on pictures the test writes: the
// new project and its raster, the minutes from the picture, the defaults, and
// every refusal with its exit status and an existing project left alone.
#include <gtest/gtest.h>

#include <QImage>

#include <algorithm>
#include <fcntl.h>
#include <filesystem>
#include <thread>
#include <unistd.h>
#include <sstream>
#include <string>
#include <vector>

#include "store/project_file.h"
#include "terrain/raster/cell.h"
#include "terrain/files/install_layout.h"
#include "terrain/raster/raster_layout.h"
#include "tests/support/batch_run.h"
#include "tests/support/file_bytes.h"
#include "tests/support/import_limits.h"

using namespace orvanta;
using namespace orvanta::test;
namespace fs = std::filesystem;

namespace {

class GreyscaleBatchTest : public ::testing::Test {
protected:
    // A picture of w x h whose pixel (x, y) has grey level (x + y) % 256.
    std::string writePicture(const std::string &name, int w, int h, const char *format) {
        QImage img(w, h, QImage::Format_RGB32);
        for (int y = 0; y < h; ++y)
            for (int x = 0; x < w; ++x) {
                const int g = (x + y) % 256;
                img.setPixel(x, y, qRgb(g, g, g));
            }
        EXPECT_TRUE(img.save(QString::fromStdString(box.path(name)), format));
        return box.path(name);
    }

    // greyscale with its standard input a pipe fed `input`, run in the
    // sandbox's folder; the status and standard error.
    std::pair<int, std::string> greyscaleFromPipe(const std::string &input, const std::string &project) {
        int ends[2];
        EXPECT_EQ(::pipe2(ends, O_CLOEXEC), 0);
        // Fed in pieces from a thread, as a pipe from another program is.
        std::thread feeder([&] {
            for (std::size_t at = 0; at < input.size();) {
                const ssize_t n = ::write(ends[1], input.data() + at, std::min<std::size_t>(4096, input.size() - at));
                if (n <= 0)
                    break;
                at += static_cast<std::size_t>(n);
            }
            ::close(ends[1]);
        });
        RunOptions options;
        options.stdinFd = ends[0];
        options.folder = box.root().string();
        const BatchResult r = box.run({"greyscale", "-", project, "--black", "0", "--white", "1000"}, options);
        ::close(ends[0]);
        feeder.join();
        return {r.status, r.err};
    }

public:
    BatchSandbox box;
};

} // namespace

TEST_F(GreyscaleBatchTest, DashIsThePictureOnStandardInput) {
    for (const char *format : {"PNG", "BMP"}) {
        SCOPED_TRACE(format);
        const std::string picture = writePicture(std::string("pic.") + format, 37, 23, format);
        const BatchResult named =
            box.run({"greyscale", picture, box.path("named.tpr"), "--black", "0", "--white", "1000"});
        ASSERT_EQ(named.status, 0) << named.err;
        const auto [status, err] = greyscaleFromPipe(readText(picture), box.path("piped.tpr"));
        ASSERT_EQ(status, 0) << err;
        EXPECT_EQ(readAll(box.path("piped.bmp")), readAll(box.path("named.bmp")));
        EXPECT_EQ(box.run({"info", box.path("piped.tpr")}).out, box.run({"info", box.path("named.tpr")}).out);
        EXPECT_FALSE(fs::exists(box.path("-")));
        EXPECT_TRUE(fs::is_empty(box.path("tmp")));
    }
    // What is no picture is refused as a file would be, named as what it is.
    fs::remove(box.path("piped.tpr"));
    fs::remove(box.path("piped.bmp"));
    const auto [status, err] = greyscaleFromPipe("not a picture at all", box.path("piped.tpr"));
    EXPECT_EQ(status, 2);
    EXPECT_NE(err.find("standard input"), std::string::npos) << err;
    EXPECT_EQ(err.find(box.path("tmp")), std::string::npos) << "no working file is named: " << err;
    EXPECT_FALSE(fs::exists(box.path("piped.tpr")));
    EXPECT_TRUE(fs::is_empty(box.path("tmp")));
}

TEST_F(GreyscaleBatchTest, PictureToProjectThatInfoReads) {
    struct Case {
        const char *picture, *format;
        int w, h;
        std::vector<std::string> options;
        std::vector<std::string> expected; // the project's 17 lines
        std::vector<std::string> info;
    } cases[] = {
        // The defaults: 30 arc-seconds at 0:0N 0:0E; 50.5 and 1.5 minutes
        // round up as the width and height fields round them.
        {"wide.png",
         "PNG",
         101,
         3,
         {"--black", "0", "--white", "1000"},
         {"0", "0", "0", "0.000000", "0.000000", "0.000000", "0.000000", "51.000000", "2.000000", "3", "101", "0",
          "306", "0", "30.000000", "1", "0.000000"},
         {"Image Width 101", "Image Height 3", "Resolution 30 ArcSec", "Max Alt. 306 (1003 ft)", "Min Alt. 0 (0 ft)"}},
        {"square.bmp",
         "BMP",
         100,
         100,
         {"--black", "-1000", "--white", "255", "--resolution", "3", "--lat", "51:30N", "--lon", "-1.25", "--lod", "5",
          "--base", "-30"},
         {"0", "1", "6", "51.000000", "30.000000", "1.000000", "15.000000", "5.000000", "5.000000", "100", "100",
          "-1000", "-208", "0", "3.000000", "1", "-30.000000"},
         {"Image Width 100", "Image Height 100", "Resolution 3 ArcSec", "Max Alt. -208 (-682 ft)",
          "Min Alt. -1000 (-3280 ft)"}},
        // Inverted levels; the width of 1250 minutes clamps to 600.
        {"huge.png",
         "PNG",
         2500,
         2,
         {"--black", "4500", "--white", "1000", "--resolution", "30.0"},
         {"0", "0", "0", "0.000000", "0.000000", "0.000000", "0.000000", "600.000000", "1.000000", "2", "2500", "1000",
          "4500", "0", "30.000000", "1", "0.000000"},
         {"Image Width 2500", "Image Height 2", "Resolution 30 ArcSec", "Max Alt. 4500 (14763 ft)",
          "Min Alt. 1000 (3280 ft)"}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.picture);
        const std::string picture = writePicture(c.picture, c.w, c.h, c.format);
        std::vector<std::string> args{"greyscale", picture, box.path("P.tpr")};
        args.insert(args.end(), c.options.begin(), c.options.end());
        const BatchResult r = box.run(args);
        ASSERT_EQ(r.status, 0) << r.err;
        EXPECT_EQ(r.err, "");
        EXPECT_EQ(lines(readText(box.path("P.tpr"))), c.expected);

        // The companion bitmap is the raster: black + g x step, zero flag 0.
        const std::vector<std::uint8_t> bmp = readAll(box.path("P.bmp"));
        ASSERT_EQ(bmp.size(), static_cast<std::size_t>(rasterFileSize({.cols = c.w, .rows = c.h})));
        const std::uint8_t *nw = bmp.data() + cellOffset(storedRowOfPictureRow(0, c.h), 0, c.w);
        const std::uint8_t *ne = bmp.data() + cellOffset(storedRowOfPictureRow(0, c.h), c.w - 1, c.w);
        const int black = std::stoi(c.options[1]), white = std::stoi(c.options[3]);
        EXPECT_EQ(cellElevation(nw), static_cast<std::uint32_t>(black & 0xffff));
        EXPECT_EQ(nw[0], 0);
        EXPECT_EQ(cellElevation(ne),
                  static_cast<std::uint32_t>((black + (c.w - 1) % 256 * ((white - black) / 256)) & 0xffff));

        const BatchResult info = box.run({"info", box.path("P.tpr")});
        ASSERT_EQ(info.status, 0) << info.err;
        std::string expectedInfo;
        for (const std::string &line : c.info)
            expectedInfo += line + "\n";
        EXPECT_EQ(info.out, expectedInfo);
    }
}

TEST_F(GreyscaleBatchTest, RefusalsLeaveAnExistingProject) {
    const std::string picture = writePicture("p.png", 8, 4, "PNG");
    writeText(box.path("notes.txt"), "not a picture");
    writeText(box.path("empty.png"), "");
    ProjectValues earlier;
    earlier.rows = 1;
    earlier.cols = 1;
    const std::string earlierText = projectText(earlier);
    writeText(box.path("P.tpr"), earlierText);
    writeText(box.path("P.bmp"), "its bitmap");
    const std::vector<std::string> before = box.files();
    const std::string project = box.path("P.tpr");

    struct Case {
        std::vector<std::string> args;
        int status;
        std::string part;
    } cases[] = {
        {{picture, project, "--white", "1000"}, 2, "--black is required"},
        {{picture, project, "--black", "0"}, 2, "--white is required"},
        {{picture, project, "--black", "-1001", "--white", "1000"}, 2, "--black -1001: below the minimum -1000"},
        {{picture, project, "--black", "4501", "--white", "1000"}, 2, "--black 4501: above the maximum 4500"},
        {{picture, project, "--black", "0", "--white", "254"}, 2, "--white 254: below the minimum 255"},
        {{picture, project, "--black", "0", "--white", "10001"}, 2, "--white 10001: above the maximum 10000"},
        {{picture, project, "--black", "0.5", "--white", "1000"}, 2, "--black 0.5: not a whole number"},
        {{picture, project, "--black", "0", "--white", "1000", "--resolution", "60"},
         2,
         "--resolution 60: not one of 30, 15, 7.5, 3.75, 3"},
        {{picture, project, "--black", "0", "--white", "1000", "--lat", "90"}, 2, "--lat 90"},
        {{picture, project, "--black", "0", "--white", "1000", "--width", "10"}, 2, "width"},
        {{box.path("notes.txt"), project, "--black", "0", "--white", "1000"}, 2, "is not a picture"},
        {{box.path("empty.png"), project, "--black", "0", "--white", "1000"}, 2, "is not a picture"},
        {{box.path("missing.png"), project, "--black", "0", "--white", "1000"}, 1, "cannot read"},
        {{picture, box.path("no-folder/Q.tpr"), "--black", "0", "--white", "1000"}, 1, "cannot write the project"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.part);
        std::vector<std::string> args{"greyscale"};
        args.insert(args.end(), c.args.begin(), c.args.end());
        const BatchResult r = box.run(args);
        EXPECT_EQ(r.status, c.status) << r.err;
        EXPECT_EQ(r.err.rfind("orvanta-batch: greyscale: ", 0), 0u) << r.err;
        EXPECT_NE(r.err.find(c.part), std::string::npos) << r.err;
        EXPECT_EQ(r.err.find('\n'), r.err.size() - 1) << r.err;
        EXPECT_EQ(box.files(), before);
        EXPECT_EQ(readText(box.path("P.tpr")), earlierText);
        EXPECT_EQ(readText(box.path("P.bmp")), "its bitmap");
    }
}

// A PPM or BMP larger than the largest terrain is refused as the window
// refuses it (its test has the same table), though the engine reads it
// without the graphics library; nothing is written.
TEST_F(GreyscaleBatchTest, APictureLargerThanTheLargestTerrainIsRefusedAsTheWindowRefusesIt) {
    for (const test::GreyPictureSize &k : test::kGreyTooLargeCases) {
        SCOPED_TRACE(std::to_string(k.cols) + " x " + std::to_string(k.rows));
        const std::string picture = box.path("big.ppm");
        writeFile(picture, test::blackPpm(k));
        const std::vector<std::string> before = box.files();
        const BatchResult r = box.run({"greyscale", picture, box.path("B.tpr"), "--black", "0", "--white", "1000"});
        EXPECT_EQ(r.status, 2);
        EXPECT_EQ(r.err, "orvanta-batch: greyscale: " + test::greyTooLargeReason(picture, k) + "\n");
        EXPECT_EQ(box.files(), before);
    }
}

// The graphics library opens the picture by its path's bytes: a name or a
// folder that is not UTF-8 gives the project the same picture under an
// ordinary name gives, and a failure shows the name's bytes escaped.
TEST_F(GreyscaleBatchTest, PicturesWhoseNamesAreNotUtf8AreRead) {
    const std::string picture = writePicture("p.png", 9, 4, "PNG");
    const std::vector<std::string> levels{"--black", "0", "--white", "1000"};
    auto greyscale = [&](const std::string &from, const std::string &to) {
        std::vector<std::string> args{"greyscale", from, to};
        args.insert(args.end(), levels.begin(), levels.end());
        return box.run(args);
    };
    ASSERT_EQ(greyscale(picture, box.path("plain.tpr")).status, 0);
    const std::vector<std::uint8_t> plain = readAll(box.path("plain.bmp"));
    fs::create_directory(box.path("d\xff"));
    fs::copy_file(picture, box.path("g\xe9.png"));
    fs::copy_file(picture, box.path("d\xff/p.png"));
    for (const std::string name : {"g\xe9.png", "d\xff/p.png"}) {
        SCOPED_TRACE(name);
        const BatchResult r = greyscale(box.path(name), box.path("d\xff/n.tpr"));
        EXPECT_EQ(r.status, 0) << r.err;
        EXPECT_EQ(readAll(box.path("d\xff/n.bmp")), plain);
    }
    // Not a picture: the refusal names it with its bytes escaped.
    writeText(box.path("d\xff/x\xe9.png"), "not a picture");
    const BatchResult r = greyscale(box.path("d\xff/x\xe9.png"), box.path("q.tpr"));
    EXPECT_EQ(r.status, 2);
    EXPECT_EQ(r.err.rfind("orvanta-batch: greyscale: '" + box.path("d\\xff/x\\xe9.png") + "' is not a picture", 0), 0u)
        << r.err;
}

// The graphics library, and Qt's GUI module with it, is loaded by greyscale
// alone, from the program's private library folder, and only for a picture
// the engine's own reader does not read (a PPM or BMP is read as the library
// reads it); the tile import, which converts only its own PPM, and every
// other command do without them.
TEST_F(GreyscaleBatchTest, OnlyGreyscaleLoadsTheGraphicsLibrary) {
    box.environment.push_back("LD_DEBUG=libs");
    const std::string library = privateLibraryPath("libzeveruveze.so");
    // A library the loader initialised: a line "calling init: PATH".
    auto loaded = [](const BatchResult &r, const std::string &name) {
        std::istringstream lines(r.err);
        for (std::string line; std::getline(lines, line);)
            if (line.find("calling init: ") != std::string::npos && line.find(name) != std::string::npos)
                return true;
        return false;
    };
    const std::string tile = box.path("W020N40.DEM");
    writeGtopo30Tile(tile, 20, [](int r, int c) { return 100 + r + c % 50; });
    const BatchResult import = box.run(
        {"gtopo30", tile, box.path("t.tpr"), "--lat", "39:55N", "--lon", "19:30W", "--width", "4", "--height", "4"});
    ASSERT_EQ(import.status, 0);
    const BatchResult info = box.run({"info", box.path("t.tpr")});
    ASSERT_EQ(info.status, 0);
    const BatchResult bmp = box.run(
        {"greyscale", writePicture("picture.bmp", 4, 4, "BMP"), box.path("b.tpr"), "--black", "0", "--white", "1000"});
    ASSERT_EQ(bmp.status, 0);
    for (const BatchResult *r : {&import, &info, &bmp}) {
        EXPECT_TRUE(loaded(*r, "libQt6Core")) << "LD_DEBUG said nothing: " << r->err.substr(0, 200);
        EXPECT_FALSE(loaded(*r, "libzeveruveze")) << r->out;
        EXPECT_FALSE(loaded(*r, "libQt6Gui")) << r->out;
    }

    const BatchResult grey = box.run(
        {"greyscale", writePicture("g.png", 4, 4, "PNG"), box.path("g.tpr"), "--black", "0", "--white", "1000"});
    ASSERT_EQ(grey.status, 0);
    EXPECT_TRUE(loaded(grey, fs::weakly_canonical(library).string())) << library;
    EXPECT_TRUE(loaded(grey, "libQt6Gui"));
}
