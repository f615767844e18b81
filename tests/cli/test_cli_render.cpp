// orvanta-batch render: the project's terrain drawn headless into a PNG,
// the picture the drawing code gives for the same view in this process;
// its refusals, and a machine without OpenGL.
#include <gtest/gtest.h>

#include <QImage>

#include <cerrno>
#include <cmath>
#include <cstring>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "terrain/raster/raster_cells.h"
#include "tests/support/batch_run.h"
#include "tests/support/project_builder.h"
#include "view3d/headless_gl.h"
#include "view3d/terrain_renderer.h"

namespace orvanta {
namespace {

using test::BatchSandbox;
using test::ProjectBuilder;

// A ridge and a pit on land, with sea along the south: 90 x 60 cells of
// 3 arc-seconds at 47 degrees north.
::testing::AssertionResult writeProject(const std::string &path) {
    return ProjectBuilder()
        .north(47, 12)
        .east(11, 0)
        .size(4.5, 3)
        .cells(90, 60, 3)
        .elevations([](int x, int y) -> std::int64_t {
            if (y > 52)
                return 0;
            return 800 + static_cast<std::int64_t>(600 * std::exp(-std::pow((x - 45) / 12.0, 2))) -
                   (std::hypot(x - 20, y - 20) < 6 ? 900 : 0);
        })
        .write(path);
}

TEST(CliRender, DrawsTheViewTheDrawingCodeDraws) {
    BatchSandbox box;
    const std::string project = box.path("alps.tpr");
    ASSERT_TRUE(writeProject(project));
    // clang-format off
    const struct Case {
        std::vector<std::string> options;
        SceneView view;
        int w, h;
    } cases[] = {
        {{}, SceneView{}, 1600, 1000},
        {{"--size", "320x200", "--azimuth", "90", "--elevation", "50", "--distance", "9000", "--exaggeration", "3",
          "--look", "elevation", "--sun-azimuth", "200", "--sun-altitude", "30"},
         SceneView{90, 50, 9000, 3, SceneLook::ElevationColours, 200, 30}, 320, 200},
        {{"--size", "300x300", "--look", "stored", "--elevation", "-10", "--quiet", "--threads", "2"},
         SceneView{0, -10, 0, 1, SceneLook::StoredColours}, 300, 300},
    };
    // clang-format on
    std::string why;
    const std::unique_ptr<HeadlessGl> gl = HeadlessGl::create(&why);
    ASSERT_TRUE(gl) << why;
    const RasterCells cells = readRasterCells(box.path("alps.bmp"), {.cols = 90, .rows = 60});
    ASSERT_TRUE(cells.ok()) << cells.reason;
    gl->renderer().setTerrain(cells.picture(), ReliefScale{47.2, 3});
    int n = 0;
    for (const Case &c : cases) {
        const std::string out = box.path("view" + std::to_string(n++) + ".png");
        std::vector<std::string> args{"render", project, out};
        args.insert(args.end(), c.options.begin(), c.options.end());
        const test::BatchResult r = box.run(args);
        ASSERT_EQ(r.status, 0) << r.err;
        EXPECT_EQ(r.err, "");
        const QImage written = QImage(QString::fromStdString(out)).convertToFormat(QImage::Format_RGB888);
        ASSERT_EQ(written.size(), QSize(c.w, c.h));
        EXPECT_EQ(written, gl->render(c.view, c.w, c.h, &why)) << out;
    }
}

TEST(CliRender, RefusesWhatItCannotDraw) {
    BatchSandbox box;
    const std::string project = box.path("alps.tpr");
    ASSERT_TRUE(writeProject(project));
    // clang-format off
    const struct { std::vector<std::string> options; std::string message; } cases[] = {
        {{"--size", "0x10"}, "--size 0x10: not WIDTHxHEIGHT, each 1 to 16384 pixels"},
        {{"--size", "800"}, "--size 800: not WIDTHxHEIGHT, each 1 to 16384 pixels"},
        {{"--exaggeration", "11"}, "--exaggeration 11: above the maximum 10"},
        {{"--exaggeration", "0.5"}, "--exaggeration 0.5: below the minimum 1"},
        {{"--look", "wire"}, "--look wire: not stored, shaded or elevation"},
        {{"--sun-altitude", "-5"}, "--sun-altitude -5: below the minimum 0"},
    };
    // clang-format on
    for (const auto &c : cases) {
        std::vector<std::string> args{"render", project, box.path("out.png")};
        args.insert(args.end(), c.options.begin(), c.options.end());
        const test::BatchResult r = box.run(args);
        EXPECT_EQ(r.status, 2) << c.message;
        EXPECT_EQ(r.err, "orvanta-batch: render: " + c.message + "\n");
        EXPECT_FALSE(std::filesystem::exists(box.path("out.png")));
    }
    // The companion is no picture to overwrite.
    const test::BatchResult r = box.run({"render", project, box.path("alps.bmp")});
    EXPECT_EQ(r.status, 2) << r.err;
}

TEST(CliRender, AWriteThatFailsSaysWhyInTheSystemsWords) {
    BatchSandbox box;
    const std::string project = box.path("alps.tpr");
    ASSERT_TRUE(writeProject(project));
    // A device written in place: the PNG's bytes meet a full disk as they
    // are handed over or when they are flushed.
    const test::BatchResult full = box.run({"render", project, "/dev/full", "--size", "64x64"});
    EXPECT_EQ(full.status, 1);
    EXPECT_EQ(full.err,
              "orvanta-batch: render: cannot write '/dev/full': " + std::string(std::strerror(ENOSPC)) + "\n");
    // A folder that does not exist.
    const test::BatchResult nowhere = box.run({"render", project, box.path("no/such/out.png")});
    EXPECT_EQ(nowhere.status, 1);
    EXPECT_EQ(nowhere.err, "orvanta-batch: render: cannot write '" + box.path("no/such/out.png") +
                               "': " + std::strerror(ENOENT) + "\n");
}

TEST(CliRender, WithoutOpenGLSaysSoAndWritesNothing) {
    BatchSandbox box;
    const std::string project = box.path("alps.tpr");
    ASSERT_TRUE(writeProject(project));
    // clang-format off
    const struct { const char *variable; const char *reason; } machines[] = {
        {"__EGL_VENDOR_LIBRARY_FILENAMES=/nonexistent/vendor.json", "EGL"}, // no EGL driver at all
        {"LIBGL_DRIVERS_PATH=/nonexistent", "EGL"},                         // a driver without its renderer
    };
    // clang-format on
    for (const auto &m : machines) {
        box.environment = {"TMPDIR=" + box.path("tmp"), m.variable};
        const test::BatchResult r = box.run({"render", project, box.path("out.png")});
        EXPECT_EQ(r.status, 1) << m.variable;
        EXPECT_EQ(r.err.rfind("orvanta-batch: render: no OpenGL context can be made: ", 0), 0u) << r.err;
        EXPECT_NE(r.err.find(m.reason), std::string::npos) << r.err;
        EXPECT_FALSE(std::filesystem::exists(box.path("out.png")));
    }
}

} // namespace
} // namespace orvanta
