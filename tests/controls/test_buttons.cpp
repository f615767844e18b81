// The picture button TMButton and the launch button TExeButton as a user
// meets them: real mouse events on the offscreen platform, and their frames,
// pictures and labels read back from what they paint.
#include <gtest/gtest.h>

#include <QApplication>
#include <QFileInfo>
#include <QMenu>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>
#include <array>
#include <fstream>
#include <functional>

#include "controls/exebuttn.h"
#include "controls/mbutton.h"
#include "tests/support/recording_desktop.h"

using namespace orvanta;

namespace {

// Light, dark, face and picture differ strongly, so a sampled pixel tells which part of the
// painting put it there.
const QColor kLight(255, 0, 0), kDark(0, 0, 255), kFace(255, 255, 255), kPicture(0, 200, 0);

QPixmap solid(int w, int h, const QColor &colour) {
    QPixmap p(w, h);
    p.fill(colour);
    return p;
}

// A shown window holding one button, so that the pointer can enter and
// leave it.
template <typename Button> class ButtonWindow : public ::testing::Test {
protected:
    // The button is a child of the window, which deletes it, so the fixture holds only a plain
    // pointer. It is placed before the window is shown, and appears together with it.
    void SetUp() override {
        window.resize(200, 150);
        button = new Button(&window);
        // The offset of 20 links the two coordinate systems used in the tests: (30, 30) in the
        // window is (10, 10) on the button, and (150, 120) is well outside it.
        button->setGeometry(20, 20, 40, 30);
        window.show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
    }
    // Paints the button anew at each call, so the value reflects its state at that moment.
    QColor pixel(int x, int y) const { return button->grab().toImage().pixelColor(x, y); }

public:
    QWidget window;
    Button *button = nullptr;
};

// One sample pixel of each of the frame's eight strokes on a 40 x 30
// button: left side lower and upper half, top left and right half, right
// side upper and lower half, bottom right and left half.
constexpr std::array<QPoint, 8> kStrokes = {QPoint(0, 20), QPoint(0, 5),   QPoint(10, 0),  QPoint(30, 0),
                                            QPoint(39, 5), QPoint(39, 20), QPoint(30, 29), QPoint(10, 29)};

} // namespace

using MButton = ButtonWindow<TMButton>;

TEST_F(MButton, PropertiesAndTheirDefaults) {
    // The properties are read by their published names through Qt's property system, so a renamed
    // or unregistered one fails here too: it gives an invalid value.
    const std::pair<const char *, QVariant> defaults[] = {
        {"Latch", false},  {"Highlight", true}, {"Down", false},     {"Border", true},
        {"Stretch", true}, {"RockerLR", false}, {"RockerUD", false}, {"ClickLeft", false},
    };
    for (const auto &[name, value] : defaults)
        EXPECT_EQ(button->property(name), value) << name;
    EXPECT_EQ(button->dropDownMenu(), nullptr);
    EXPECT_TRUE(button->bitmap().isNull());
    // The frame's colours come from the palette until they are set. The tests of painting
    // therefore set their own, as palette colours may be too close to tell apart.
    EXPECT_EQ(button->colorDark(), button->palette().color(QPalette::Shadow));
    EXPECT_EQ(button->colorLight(), button->palette().color(QPalette::Midlight));
    EXPECT_EQ(button->color(), window.palette().color(QPalette::Window)); // the parent's
    // ClickLeft is read only.
    EXPECT_FALSE(button->setProperty("ClickLeft", true));
}

// Checks the state between press and release as well as after, because the two modes differ there.
// A latching button changes on the press, and the release only reports the click.
TEST_F(MButton, NonLatchingIsDownOnlyWhilePressedLatchingToggles) {
    QSignalSpy clicks(button, &TMButton::clicked);
    QTest::mousePress(button, Qt::LeftButton, {}, QPoint(10, 10));
    EXPECT_TRUE(button->down());
    QTest::mouseRelease(button, Qt::LeftButton, {}, QPoint(10, 10));
    EXPECT_FALSE(button->down());
    EXPECT_EQ(clicks.count(), 1);

    // Latching: down from the first press until the second.
    button->setLatch(true);
    QTest::mousePress(button, Qt::LeftButton, {}, QPoint(10, 10));
    EXPECT_TRUE(button->down());
    QTest::mouseRelease(button, Qt::LeftButton, {}, QPoint(10, 10));
    EXPECT_TRUE(button->down());
    QTest::mousePress(button, Qt::LeftButton, {}, QPoint(10, 10));
    EXPECT_FALSE(button->down());
    QTest::mouseRelease(button, Qt::LeftButton, {}, QPoint(10, 10));
    EXPECT_FALSE(button->down());
    // One click from the plain button and two from the latching one: the press that lets the
    // button up counts as a click too.
    EXPECT_EQ(clicks.count(), 3);

    // The right button neither presses nor clicks.
    QTest::mousePress(button, Qt::RightButton, {}, QPoint(10, 10));
    QTest::mouseRelease(button, Qt::RightButton, {}, QPoint(10, 10));
    EXPECT_FALSE(button->down());
    EXPECT_EQ(clicks.count(), 3);
}

// x 60 is beyond the width of 40. The release is still delivered to the button, which comes up but
// reports nothing.
TEST_F(MButton, ReleaseOutsideIsNoClick) {
    QSignalSpy clicks(button, &TMButton::clicked);
    QTest::mousePress(button, Qt::LeftButton, {}, QPoint(10, 10));
    QTest::mouseRelease(button, Qt::LeftButton, {}, QPoint(60, 10));
    EXPECT_FALSE(button->down());
    EXPECT_EQ(clicks.count(), 0);
}

// The boundary is tested from both sides, at 19 and 20. The last press goes back to the left half
// after two on the right, so a value that stuck at false would be noticed.
TEST_F(MButton, RockerReportsTheHalfPressed) {
    button->setRockerLR(true);
    // Width 40: the left half is x 0..19.
    for (const auto &[x, left] :
         {std::pair{0, true}, std::pair{19, true}, std::pair{20, false}, std::pair{39, false}, std::pair{5, true}}) {
        QTest::mousePress(button, Qt::LeftButton, {}, QPoint(x, 10));
        EXPECT_EQ(button->clickLeft(), left) << x;
        QTest::mouseRelease(button, Qt::LeftButton, {}, QPoint(x, 10));
        EXPECT_EQ(button->clickLeft(), left) << x; // still readable in the click handler
    }
}

// Each state is painted, sampled at the eight points of kStrokes and then undone before the next.
// Light on the left and top with dark on the right and bottom looks raised; the reverse looks
// sunken.
TEST_F(MButton, FrameColoursOfEachState) {
    button->setColorLight(kLight);
    button->setColorDark(kDark);
    button->setColor(kFace);
    // Short names keep a row of eight strokes on one line, so that the table can be read as a
    // picture of the frame.
    const QColor L = kLight, D = kDark, B = kFace;
    struct Case {
        const char *state;
        bool border, rocker;
        int pressX; // -1: not pressed
        bool hover;
        std::array<QColor, 8> strokes;
    };
    // In the rocker rows the halves are drawn apart. With the left half down its sides and top are
    // dark and its bottom light, while the right half keeps the raised colours: light on top, dark
    // at the right and bottom.
    const Case cases[] = {
        {"raised", true, false, -1, false, {L, L, L, L, D, D, D, D}},
        {"sunken", true, false, 10, false, {D, D, D, D, L, L, L, L}},
        {"rocker, left half down", true, true, 10, false, {D, D, D, L, D, D, D, L}},
        {"rocker, right half down", true, true, 30, false, {L, L, L, D, L, L, L, D}},
        {"borderless", false, false, -1, false, {B, B, B, B, B, B, B, B}},
        {"borderless, pointer over it", false, false, -1, true, {L, L, L, L, D, D, D, D}},
        {"borderless, pressed", false, false, 10, false, {D, D, D, D, L, L, L, L}},
    };
    for (const auto &c : cases) {
        button->setBorder(c.border);
        button->setRockerLR(c.rocker);
        // The move goes to the window, at the point that is (10, 10) on the button, so the button
        // sees the pointer enter as it would for a user.
        if (c.hover)
            QTest::mouseMove(&window, QPoint(30, 30));
        if (c.pressX >= 0)
            QTest::mousePress(button, Qt::LeftButton, {}, QPoint(c.pressX, 10));
        // Taken between press and release, since these buttons do not latch and come up again on
        // the release.
        const QImage image = button->grab().toImage();
        for (int i = 0; i < 8; ++i)
            EXPECT_EQ(image.pixelColor(kStrokes[i]), c.strokes[i]) << c.state << ", stroke " << i;
        EXPECT_EQ(image.pixelColor(20, 15), B) << c.state; // the face inside
        if (c.pressX >= 0)
            QTest::mouseRelease(button, Qt::LeftButton, {}, QPoint(c.pressX, 10));
        // Takes the pointer off the button; a hover left over would give the next borderless case
        // a frame.
        QTest::mouseMove(&window, QPoint(150, 120));
    }
    // The corners belong to the strokes that start there.
    const QImage raised = button->grab().toImage();
    // The last case left the button without a border and the pointer is away, so the corner shows
    // the face. It is the comparison for the framed corners that follow.
    EXPECT_EQ(raised.pixelColor(0, 29), B);
    button->setBorder(true);
    const QImage framed = button->grab().toImage();
    // The left side runs down to the bottom row and the right side up to the top row, so (0, 29)
    // is light and (39, 0) dark, not the colours of the bottom and top strokes.
    EXPECT_EQ(framed.pixelColor(0, 29), L);
    EXPECT_EQ(framed.pixelColor(39, 0), D);
    EXPECT_EQ(framed.pixelColor(0, 0), L);
    EXPECT_EQ(framed.pixelColor(39, 29), D);
}

// The border is off, so a light pixel on the left edge can come only from the pointer being over
// the button.
TEST_F(MButton, HoverFrameFollowsThePointerAndNeedsHighlight) {
    button->setColorLight(kLight);
    button->setColorDark(kDark);
    button->setColor(kFace);
    button->setBorder(false);
    QTest::mouseMove(&window, QPoint(30, 30)); // (10, 10) on the button
    EXPECT_TRUE(button->hovered());
    EXPECT_EQ(pixel(0, 5), kLight);
    // A click keeps the frame while the pointer stays on the button.
    QTest::mouseClick(button, Qt::LeftButton, {}, QPoint(10, 10));
    EXPECT_EQ(pixel(0, 5), kLight);
    QTest::mouseMove(&window, QPoint(150, 120));
    EXPECT_FALSE(button->hovered());
    EXPECT_EQ(pixel(0, 5), kFace);

    // With Highlight off even hovered() stays false, so the flag stops the tracking and not just
    // the painting.
    button->setHighlight(false);
    QTest::mouseMove(&window, QPoint(30, 30));
    EXPECT_FALSE(button->hovered());
    EXPECT_EQ(pixel(0, 5), kFace);
}

// Samples the pixels on both sides of the picture's edges. Stretching ignores both the picture's
// shape and the button's width: 10 x 6 fills a square on a button of 60 x 40.
TEST_F(MButton, PictureStretchedIntoTheSquareOrCentredAtItsSize) {
    button->setColor(kFace);
    button->resize(60, 40);
    button->setBitmap(solid(10, 6, kPicture));
    // Stretched: (2, 2) to (H - 4, H - 4), exclusive, from the height alone.
    QImage image = button->grab().toImage();
    // With a height of 40 the square ends before 40 - 4 = 36, so 35 is its last pixel and 36
    // already shows the face, to the right and below.
    EXPECT_EQ(image.pixelColor(2, 2), kPicture);
    EXPECT_EQ(image.pixelColor(35, 35), kPicture);
    EXPECT_EQ(image.pixelColor(36, 20), kFace);
    EXPECT_EQ(image.pixelColor(20, 36), kFace);
    EXPECT_EQ(image.pixelColor(1, 1), kFace);

    button->setStretch(false);
    image = button->grab().toImage();
    // 10 x 6 at ((60 - 10) / 2, (40 - 6) / 2) = (25, 17).
    EXPECT_EQ(image.pixelColor(25, 17), kPicture);
    // The last pixel is 25 + 10 - 1 = 34 across and 17 + 6 - 1 = 22 down; the points at 24, 35 and
    // 23 are one step outside.
    EXPECT_EQ(image.pixelColor(34, 22), kPicture);
    EXPECT_EQ(image.pixelColor(24, 17), kFace);
    EXPECT_EQ(image.pixelColor(35, 22), kFace);
    EXPECT_EQ(image.pixelColor(25, 23), kFace);

    // The picture is a copy: painting over the original changes nothing.
    QPixmap original = solid(10, 6, kPicture);
    button->setBitmap(original);
    original.fill(Qt::black);
    EXPECT_EQ(pixel(25, 17), kPicture);
}

// An open menu runs its own event loop inside the press, so the test cannot look at it from the
// next line. A timer queued beforehand looks from within that loop.
TEST_F(MButton, DropDownMenuOpensBelowWhileDownThenLetsGo) {
    QMenu menu;
    menu.addAction("First");
    button->setDropDownMenu(&menu);
    bool opened = false, downWhileOpen = false;
    QPoint at;
    // Has to be set before the press. It captures locals by reference, which is fine as it runs
    // while the press is still in progress.
    QTimer::singleShot(0, [&] {
        if (QWidget *popup = QApplication::activePopupWidget()) {
            opened = true;
            at = popup->pos();
            downWhileOpen = button->down();
            // Ends the menu's loop. Without it the press would not return and the test would hang.
            popup->close();
        }
    });
    QTest::mousePress(button, Qt::LeftButton, {}, QPoint(10, 10));
    EXPECT_TRUE(opened);
    EXPECT_TRUE(downWhileOpen);
    // The menu's corner is the button's lower left corner in screen coordinates, so the menu hangs
    // directly below.
    EXPECT_EQ(at, button->mapToGlobal(QPoint(0, button->height())));
    EXPECT_FALSE(button->down());

    // A latched button that a press lets up opens nothing.
    button->setLatch(true);
    // Latched and already down, so the coming press lets the button up, the one direction that
    // must not open the menu.
    button->setDown(true);
    opened = false;
    bool looked = false;
    // Here no menu loop is expected to run the timer within the press, so the test waits for
    // looked afterwards; otherwise a timer that had not fired yet would pass for a menu that did
    // not open.
    QTimer look;
    look.setSingleShot(true);
    QObject::connect(&look, &QTimer::timeout, [&] {
        looked = true;
        if (QWidget *popup = QApplication::activePopupWidget()) {
            opened = true;
            popup->close();
        }
    });
    look.start(0);
    QTest::mousePress(button, Qt::LeftButton, {}, QPoint(10, 10));
    // The look comes within the menu's own loop had the press opened it, else
    // at the next turn of the events.
    ASSERT_TRUE(QTest::qWaitFor([&] { return looked; }));
    EXPECT_FALSE(opened);
    EXPECT_FALSE(button->down());
}

// --- TExeButton --------------------------------------------------------------

using ExeButton = ButtonWindow<TExeButton>;

TEST_F(ExeButton, PropertiesAndTheirDefaults) {
    const std::pair<const char *, QVariant> defaults[] = {
        {"FileName", QString()}, {"FilePath", QString()}, {"FileExt", QString()}, {"Caption", QString()},
        {"Latch", false},        {"Down", false},         {"Auto", false},        {"AutoRun", false},
        {"ShowIcon", true},      {"ShowLabel", true},     {"LargeIcon", true},    {"Border", true},
    };
    for (const auto &[name, value] : defaults)
        EXPECT_EQ(button->property(name), value) << name;
    // Without a file name there is no icon, but the size reserved for one is already that of the
    // large icon.
    EXPECT_TRUE(button->icon().isNull());
    EXPECT_EQ(button->iconSize(), 32);
    EXPECT_FALSE(button->setProperty("FilePath", "/tmp/"));
    EXPECT_EQ(button->size(), QSize(40, 30)); // no Auto: the size stays as set
}

// The height is the icon plus 8: 40 for 32 pixels and 24 for 16. A label adds 64 beside the large
// icon and 48 beside the small one. In the third case the icon is hidden and the width is 72 all
// the same, so its room stays.
TEST_F(ExeButton, AutoSizesToIconAndLabelWheneverAFlagIsSet) {
    struct Case {
        bool largeIcon, showIcon, showLabel;
        QSize size;
    };
    for (const auto &c : {Case{true, true, true, {104, 40}}, Case{true, true, false, {40, 40}},
                          Case{false, false, true, {72, 24}}, Case{false, true, false, {24, 24}}}) {
        // Auto is off while the other flags change, so the size is worked out once, from the
        // complete set, when it is turned on again.
        button->setAuto(false);
        button->setLargeIcon(c.largeIcon);
        button->setShowIcon(c.showIcon);
        button->setShowLabel(c.showLabel);
        button->setAuto(true);
        EXPECT_EQ(button->size(), c.size) << c.largeIcon << c.showIcon << c.showLabel;
        EXPECT_EQ(button->iconSize(), c.largeIcon ? 32 : 16);
    }
    // Setting a flag to the value it has applies the rule again.
    button->setLargeIcon(true);
    button->setShowIcon(true);
    button->setShowLabel(true);
    const std::pair<const char *, std::function<void()>> sameValue[] = {
        {"Border", [&] { button->setBorder(true); }},       {"Down", [&] { button->setDown(false); }},
        {"AutoRun", [&] { button->setAutoRun(false); }},    {"Auto", [&] { button->setAuto(true); }},
        {"ShowLabel", [&] { button->setShowLabel(true); }},
    };
    for (const auto &[flag, set] : sameValue) {
        // Puts a wrong size in place first. The writer is then given the value it already has, and
        // the return to 104 x 40 shows that the rule ran anyway.
        button->resize(10, 10);
        set();
        EXPECT_EQ(button->size(), QSize(104, 40)) << flag;
    }
    // Without Auto only the icon size follows.
    button->setAuto(false);
    button->resize(50, 50);
    button->setLargeIcon(false);
    EXPECT_EQ(button->size(), QSize(50, 50));
    EXPECT_EQ(button->iconSize(), 16);
}

// The name has a space and mixed case: the extension is put in capitals with its dot, the caption
// keeps its case and loses the extension, and the folder ends in a slash.
TEST_F(ExeButton, FileNameGivesExtensionCaptionFolderAndIcon) {
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const QString name = dir.filePath("Mesh Tool.Sh");
    // The unnamed stream is destroyed at the end of the statement, so the file is written and
    // closed before the button is given its name.
    std::ofstream(name.toStdString()) << "#!/bin/sh\n";
    button->setAuto(true);
    button->setFileName(name);
    EXPECT_EQ(button->fileExt(), ".SH");
    EXPECT_EQ(button->caption(), "Mesh Tool");
    EXPECT_EQ(button->filePath(), dir.path() + "/");
    EXPECT_FALSE(button->icon().isNull());
    EXPECT_EQ(button->size(), QSize(104, 40));

    // Only a different name derives again.
    button->setCaption("Own caption");
    // The same name again, to show that a caption set by hand is not overwritten by it.
    button->setFileName(name);
    EXPECT_EQ(button->caption(), "Own caption");
    // No such file is created: caption and extension come from the name alone.
    button->setFileName(dir.filePath("Other.txt"));
    EXPECT_EQ(button->caption(), "Other");
    EXPECT_EQ(button->fileExt(), ".TXT");
}

// The cut is measured in pixels, not in characters, so the checks are made with the button's own
// font and hold for whatever font the platform supplies.
TEST_F(ExeButton, LongLabelIsCutToTheRoomWithTwoDots) {
    button->setAuto(true); // 104 x 40: 104 - 8 - 32 = 64 pixels for the label
    const QFontMetrics metrics = button->fontMetrics();
    const int room = 104 - 8 - 32;

    // Short enough to fit, so it is centred in the room right of the icon. A label 20 pixels wide
    // would start at (64 - 20) / 2 + 4 + 32 = 58.
    button->setCaption("Ab");
    EXPECT_EQ(button->labelText(), "Ab");
    EXPECT_EQ(button->labelPosition(),
              QPoint((room - metrics.horizontalAdvance("Ab")) / 2 + 4 + 32, (40 - metrics.height()) / 2));

    // Names of any length: a name far beyond 255 characters, and one whose
    // characters need two 16-bit units each.
    const QString longName = "/tmp/" + QString(600, 'W') + ".exe";
    QString wide;
    for (int i = 0; i < 40; ++i)
        wide += QString::fromUcs4(U"\U0001D504", 1);
    // A caption of ordinary length, a very long one and one of 40 characters that take 80 units,
    // all wider than 64 pixels.
    for (const QString &caption : {QString("Terrain Mesh Workshop"), QString(600, 'W'), wide}) {
        button->setCaption(caption);
        const QString shown = button->labelText();
        EXPECT_TRUE(shown.endsWith("..")) << shown.toStdString();
        EXPECT_LE(metrics.horizontalAdvance(shown), room) << shown.toStdString();
        // Without its two dots the label must be a plain beginning of the caption, so nothing is
        // dropped from the middle or altered.
        EXPECT_TRUE(caption.startsWith(shown.chopped(2))) << shown.toStdString();
        EXPECT_EQ(button->labelPosition().x(), 4 + 32); // cut labels start at the left
        EXPECT_EQ(button->caption(), caption);          // the caption itself stays whole
    }
    EXPECT_FALSE(wide.isEmpty());
    button->setFileName(longName);
    EXPECT_EQ(button->caption(), QString(600, 'W'));
    EXPECT_EQ(button->filePath(), "/tmp/");

    // Turning the label off empties the shown text; the caption itself is a separate value.
    button->setShowLabel(false);
    EXPECT_EQ(button->labelText(), "");
}

// The desktop is replaced by one that records, so the test sees what would be opened and starts
// nothing. The files need not exist either.
TEST_F(ExeButton, ReleaseInsideWithAutoRunOpensTheFileThroughTheDesktop) {
    RecordingDesktop desktop;
    button->setDesktop(&desktop);
    const QString longName = "/tmp/" + QString(600, 'n') + ".txt";
    struct Case {
        const char *what;
        QString fileName;
        bool autoRun;
        // Where the button is let go, in its own coordinates. The table treats x 0 and y 0 as
        // outside, as it does x 40, which is one past the last column.
        QPoint release;
        bool opens;
    };
    const Case cases[] = {
        {"inside", "/tmp/readme.txt", true, {10, 10}, true},
        {"a name longer than 255 characters", longName, true, {10, 10}, true},
        {"without AutoRun", "/tmp/readme.txt", false, {10, 10}, false},
        {"on the left edge", "/tmp/readme.txt", true, {0, 10}, false},
        {"on the top edge", "/tmp/readme.txt", true, {10, 0}, false},
        {"outside", "/tmp/readme.txt", true, {40, 10}, false},
        {"a shortcut", "/tmp/Game.LNK", true, {10, 10}, false},
        {"a shortcut in small letters", "/tmp/game.lnk", true, {10, 10}, false},
        {"no file", "", true, {10, 10}, false},
    };
    for (const auto &c : cases) {
        desktop.opened.clear();
        button->setFileName(c.fileName);
        button->setAutoRun(c.autoRun);
        // Brings the button back to 40 x 30 in case a setter changed it, so that the release
        // points lie where the table says.
        button->resize(40, 30);
        QTest::mousePress(button, Qt::LeftButton, {}, QPoint(10, 10));
        QTest::mouseRelease(button, Qt::LeftButton, {}, c.release);
        // An ASSERT with an exact count: it rejects a second launch, and it protects the access to
        // the first entry below.
        ASSERT_EQ(desktop.opened.size(), c.opens ? 1u : 0u) << c.what;
        if (c.opens) {
            EXPECT_EQ(desktop.opened[0], QUrl::fromLocalFile(c.fileName)) << c.what;
        }
    }
    // The right button never launches.
    desktop.opened.clear();
    // AutoRun is still on from the last case, so with a valid name only the choice of mouse button
    // can prevent the launch.
    button->setFileName("/tmp/readme.txt");
    QTest::mousePress(button, Qt::RightButton, {}, QPoint(10, 10));
    QTest::mouseRelease(button, Qt::RightButton, {}, QPoint(10, 10));
    EXPECT_TRUE(desktop.opened.empty());
}

// After a complete click the latching button keeps its new state, while the plain one is down only
// between press and release.
TEST_F(ExeButton, LatchingTogglesNonLatchingIsDownWhilePressed) {
    QTest::mousePress(button, Qt::LeftButton, {}, QPoint(10, 10));
    EXPECT_TRUE(button->down());
    QTest::mouseRelease(button, Qt::LeftButton, {}, QPoint(10, 10));
    EXPECT_FALSE(button->down());
    button->setLatch(true);
    QTest::mouseClick(button, Qt::LeftButton, {}, QPoint(10, 10));
    EXPECT_TRUE(button->down());
    QTest::mouseClick(button, Qt::LeftButton, {}, QPoint(10, 10));
    EXPECT_FALSE(button->down());
}

// With Auto and the large icon the button is 104 x 40, and the sample points follow from that: the
// icon covers 4 to 35 in both directions and the label starts to the right of it.
TEST_F(ExeButton, PaintsFrameIconAndLabel) {
    button->setColor(kFace);
    button->setIcon(QIcon(solid(32, 32, kPicture)));
    button->setCaption("Orvanta");
    button->setAuto(true);
    // The frame takes the palette's 3D light and dark shadow colours.
    QPalette palette = button->palette();
    // Unlike TMButton this button is given its frame colours through the palette, so the two roles
    // are replaced there.
    palette.setColor(QPalette::Midlight, kLight);
    palette.setColor(QPalette::Shadow, kDark);
    button->setPalette(palette);
    const QColor light = kLight, dark = kDark;

    QImage image = button->grab().toImage();
    EXPECT_EQ(image.pixelColor(0, 20), light);
    EXPECT_EQ(image.pixelColor(50, 0), light);
    EXPECT_EQ(image.pixelColor(103, 20), dark);
    EXPECT_EQ(image.pixelColor(50, 39), dark);
    EXPECT_EQ(image.pixelColor(0, 39), light); // the left side reaches the bottom corner
    EXPECT_EQ(image.pixelColor(4, 4), kPicture);
    EXPECT_EQ(image.pixelColor(35, 35), kPicture);
    EXPECT_EQ(image.pixelColor(36, 36), kFace);
    // Some ink in the label's area, none below it.
    const auto inkIn = [&](QRect area) {
        // Counts the pixels that differ from the face. The shapes of letters depend on the font,
        // so the test asks only whether something was drawn in an area.
        int ink = 0;
        for (int y = area.top(); y <= area.bottom(); ++y)
            for (int x = area.left(); x <= area.right(); ++x)
                ink += image.pixelColor(x, y) != kFace;
        return ink;
    };
    // The area starts at x 40, right of the icon, and stops before the frame, so neither can be
    // counted as ink of the label.
    EXPECT_GT(inkIn(QRect(40, 10, 60, 20)), 10);
    // The strip from y 33 to 37 lies between the label and the frame's bottom row at 39. Ink here
    // would mean that the text is placed too low.
    EXPECT_EQ(inkIn(QRect(40, 33, 60, 5)), 0);

    // Down: sunken, the colours swapped.
    button->setDown(true);
    image = button->grab().toImage();
    // The opposite of the colour sampled at the same point above; the right side changes likewise.
    EXPECT_EQ(image.pixelColor(0, 20), dark);
    EXPECT_EQ(image.pixelColor(103, 20), light);
    // Neither Border nor Down: no frame.
    button->setDown(false);
    button->setBorder(false);
    image = button->grab().toImage();
    EXPECT_EQ(image.pixelColor(0, 20), kFace);
    // The small icon is a 16 x 16 copy.
    button->setLargeIcon(false);
    // The 16 pixels start at 4 like the large icon, so 19 is the last one covered and 20 shows the
    // face again.
    EXPECT_EQ(button->smallPixmap().size(), QSize(16, 16));
    image = button->grab().toImage();
    EXPECT_EQ(image.pixelColor(19, 19), kPicture);
    EXPECT_EQ(image.pixelColor(20, 20), kFace);
}
