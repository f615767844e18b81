// TAnyImage, the picture control: the FileName rule, loading through the
// graphics library by name (the real libzeveruveze.so, linked into this
// test, and stand-in libraries that record their calls or lack routines),
// the writers and their reloads, the proportional fit and centring, the
// temporary bitmap, and the picture it holds for the brushes.
#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QImage>
#include <QRegularExpression>
#include <QSet>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>

#include <algorithm>
#include <memory>
#include <optional>
#include <vector>

#include "controls/anyimage.h"
#include "terrain/bitmap/picinfo.h"
#include "terrain/raster/cell.h"
#include "terrain/raster/raster_layout.h"
#include "tests/support/file_bytes.h"
#include "tests/support/scripted_dialogs.h"

using namespace orvanta;

namespace {

// The channels sit at 220 and 20, well clear of the limits 150 and 100 in the helpers below, so
// the small colour shifts of JPEG compression do not change a verdict.
const QRgb kRed = qRgb(220, 20, 20);
const QRgb kBlue = qRgb(20, 20, 220);
const QRgb kGreen = qRgb(20, 220, 20);

// Each helper looks at two channels only. That is enough to tell the three solid colours apart:
// kBlue and kGreen fail here because their red is 20.
bool reddish(QRgb c) { return qRed(c) > 150 && qBlue(c) < 100; }
bool bluish(QRgb c) { return qBlue(c) > 150 && qRed(c) < 100; }
bool greenish(QRgb c) { return qGreen(c) > 150 && qRed(c) < 100; }

// An environment variable set (or unset) for the life of the object.
class ScopedEnv {
public:
    // Members are initialised in the order they are declared, before the body runs, so the old
    // state is read while the variable is still untouched. wasSet_ is needed beside old_ because
    // qgetenv returns an empty array both for an unset variable and for an empty one.
    ScopedEnv(const char *name, const std::optional<QByteArray> &value)
        : name_(name), wasSet_(qEnvironmentVariableIsSet(name)), old_(qgetenv(name)) {
        // No value removes the variable; a value that is present but empty is still handed to
        // qputenv, which lets a test tell the two states apart.
        if (value)
            qputenv(name, *value);
        else
            qunsetenv(name);
    }
    // Puts back what the constructor found. Objects for the same variable may be nested, as the
    // tests do over the fixture's TMPDIR, as long as the inner one goes first, which scoping
    // ensures.
    ~ScopedEnv() {
        if (wasSet_)
            qputenv(name_, old_);
        else
            qunsetenv(name_);
    }

private:
    // Only the pointer is kept, so the text must outlive the object; the callers here pass string
    // literals.
    const char *name_;
    bool wasSet_;
    QByteArray old_;
};

// One line of the stand-in library's log.
struct Call {
    // The order of the fields is the order of the columns in the log: calls() fills the struct by
    // position, so a field added or moved here must be matched there.
    QString routine, source, destination;
    int pcd = 0, jpeg = 0, progress = 0;
};

// A plain function pointer carries no state of its own, so the count lives at namespace scope. It
// survives from test to test and has to be set to 0 before counting.
int progressCalls = 0;
extern "C" void countProgress(std::int32_t, std::int32_t) { ++progressCalls; }

// Googletest builds a new fixture for each test, so the folders, the log and the recorded dialogs
// start fresh. The library name does not: it is static in TAnyImage, hence the reset in TearDown.
class AnyImageTest : public ::testing::Test {
protected:
    // The folder must exist before TMPDIR names it. dir itself was created when the fixture was
    // constructed, under the environment of the test run, so it does not depend on the variable
    // set here.
    void SetUp() override {
        ASSERT_TRUE(dir.isValid());
        tmp = dir.filePath("tmp");
        ASSERT_TRUE(QDir().mkpath(tmp));
        temp = std::make_unique<ScopedEnv>("TMPDIR", QFile::encodeName(tmp));
        log = dir.filePath("calls.log");
        // Names the file that calls() reads back. It is set before a test body can load the
        // recording library.
        logEnv = std::make_unique<ScopedEnv>("ANYIMAGE_RECORDER_LOG", QFile::encodeName(log));
    }
    // A library name set by one test would otherwise be used by the next one in the same process.
    // The two resets restore the environment while the folder still exists, since dir is destroyed
    // later with the fixture.
    void TearDown() override {
        TAnyImage::setLibraryName("");
        logEnv.reset();
        temp.reset();
    }

    QString path(const QString &name) const { return dir.filePath(name); }

    // The ASSERT leaves only this helper, not the calling test: after a failed save the failure is
    // recorded and the test goes on. A quality of -1 is Qt's default setting.
    void save(const QString &name, const QImage &image, const char *format, int quality = -1) {
        ASSERT_TRUE(image.save(path(name), format, quality)) << name.toStdString();
    }
    // Quality 95 keeps a JPEG of one colour close to that colour, which is what reddish() and its
    // companions count on.
    void saveSolid(const QString &name, int w, int h, QRgb colour, const char *format = "BMP") {
        QImage image(w, h, QImage::Format_RGB32);
        image.fill(colour);
        save(name, image, format, 95);
    }
    // Writes content that is no picture, or is a broken one. The QFile is closed by its destructor
    // on return, so the bytes are on disk before the test loads them.
    void saveBytes(const QString &name, const QByteArray &bytes) {
        QFile f(path(name));
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(bytes);
    }

    // With the scripted dialogs in place a message box is recorded instead of stopping the test.
    // The caller owns the control even when it has a parent: the tests declare the parent first,
    // so the control is deleted first and leaves the parent's list of children.
    std::unique_ptr<TAnyImage> makeImage(QWidget *parent = nullptr) {
        auto image = std::make_unique<TAnyImage>(parent);
        image->setDialogs(&dialogs);
        return image;
    }

    // Reads the whole log from its start, so the result grows through a test and earlier calls
    // keep their index. A log that cannot be opened, as before the first call, counts as no calls.
    std::vector<Call> calls() const {
        std::vector<Call> out;
        QFile f(log);
        if (!f.open(QIODevice::ReadOnly))
            return out;
        while (!f.atEnd()) {
            // chopped(1) takes off the newline. split keeps empty parts, so a call with an empty
            // path still yields six columns, which the test of the empty name needs.
            const QStringList p = QString::fromLocal8Bit(f.readLine()).chopped(1).split('\t');
            // A line with another number of columns is skipped, so it shows up as a missing call
            // in the tests that compare the count.
            if (p.size() == 6)
                out.push_back({p[0], p[1], p[2], p[3].toInt(), p[4].toInt(), p[5].toInt()});
        }
        return out;
    }

    // Hidden and System are included so that a leftover would be seen even if it had a leading dot
    // or were a dangling link; a plain listing would leave those out.
    QStringList tmpEntries() const {
        return QDir(tmp).entryList(QDir::AllEntries | QDir::System | QDir::Hidden | QDir::NoDotAndDotDot);
    }

public:
    // Declared first and so destroyed last: the folder is removed, with everything in it, after
    // the other members are gone.
    QTemporaryDir dir;
    QString tmp;
    QString log;
    std::unique_ptr<ScopedEnv> temp, logEnv;
    // Tests queue replies in messageAnswers and look at messages afterwards. The controls hold a
    // pointer to this object; they are locals of the test bodies, so they are gone before it is.
    ScriptedDialogs dialogs;
};

// Pins the state of a new control. The later tests lean on it, above all on Proportional,
// CenterOnParent and AutoFlush being on, and switch off what would disturb their own measurement.
TEST_F(AnyImageTest, StartsEmptyWithTheDefaults) {
    auto image = makeImage();
    EXPECT_TRUE(image->bitmap().isNull());
    EXPECT_EQ(image->fileName(), "");
    EXPECT_EQ(image->jpegScale(), TAnyImage::jsFull);
    EXPECT_EQ(image->pcdSize(), TAnyImage::p768x512);
    EXPECT_TRUE(image->truColor());
    EXPECT_TRUE(image->autoFlush());
    EXPECT_TRUE(image->centerOnParent());
    EXPECT_TRUE(image->proportional());
    // Set without the Proportional writer: AutoSize and Stretch stay off.
    EXPECT_FALSE(image->autoSize());
    EXPECT_FALSE(image->stretch());
    EXPECT_FALSE(image->libraryLoaded());
    EXPECT_EQ(image->progressHook(), nullptr);
    // Without tracking, Qt delivers move events only while a button is held, and mouseMove would
    // be silent when the pointer merely passes over.
    EXPECT_TRUE(image->hasMouseTracking());
    // The block handed to the library starts as zeros, so no stale hook or selector is in it
    // before the first conversion.
    const PicInfo &info = image->info();
    EXPECT_TRUE(std::all_of(std::begin(info.bytes), std::end(info.bytes), [](std::uint8_t b) { return b == 0; }));
    // The published properties, by name.
    EXPECT_EQ(image->property("PCDSize").toInt(), TAnyImage::p768x512);
    EXPECT_TRUE(image->setProperty("JpegScale", 5)); // clamped by the writer
    EXPECT_EQ(image->jpegScale(), TAnyImage::jsQuarter);
    EXPECT_TRUE(dialogs.messages.empty());
}

// Walks down the order of precedence, one variable removed or emptied at a time. The expected
// paths all end in one slash: "/data/t" gains one and "/data/t/" does not get a second.
TEST_F(AnyImageTest, TemporaryFolderIsTmpdirThenTempThenTmpThenTheSystemOne) {
    const std::optional<QByteArray> unset;
    struct Case {
        std::optional<QByteArray> tmpdir, temp, tmpVar;
        QString expected;
    } cases[] = {
        {"/data/t", "/data/a", "/data/b", "/data/t/"},
        {"/data/t/", unset, unset, "/data/t/"},
        {unset, "/data/a", "/data/b", "/data/a/"},
        {"", "/data/a/", "/data/b", "/data/a/"}, // an empty variable counts as unset
        {unset, unset, "/data/b", "/data/b/"},
        {"", "", "/data/b", "/data/b/"},
        {unset, unset, unset, "/tmp/"},
        {"", "", "", "/tmp/"},
    };
    for (const Case &c : cases) {
        // The three guards end with each turn of the loop, so a case starts from the fixture's
        // environment and not from what the case before it left.
        ScopedEnv d("TMPDIR", c.tmpdir), t("TEMP", c.temp), m("TMP", c.tmpVar);
        // Makes the failure message show an empty variable as nothing and an absent one as
        // (unset); the table has both.
        const auto shown = [](const std::optional<QByteArray> &v) { return v ? v->toStdString() : "(unset)"; };
        // A new control is made after the variables are set, so the check holds whether the folder
        // is read at construction or at the call.
        EXPECT_EQ(TAnyImage().tempDir(), c.expected)
            << "TMPDIR=" << shown(c.tmpdir) << " TEMP=" << shown(c.temp) << " TMP=" << shown(c.tmpVar);
    }
}

// The file on disk is replaced by one of another size, so the size of the picture tells whether a
// load took place: 4 x 3 is the old file, 5 x 2 the new one.
TEST_F(AnyImageTest, OnlyAChangedFileNameLoads) {
    auto image = makeImage();
    saveSolid("terrain.bmp", 4, 3, kRed);
    image->setFileName(path("terrain.bmp"));
    ASSERT_TRUE(image->lastLoadSucceeded());
    EXPECT_EQ(image->bitmap().size(), QSize(4, 3));

    saveSolid("terrain.bmp", 5, 2, kBlue); // the file changes on disk
    image->setFileName(path("terrain.bmp"));
    EXPECT_EQ(image->bitmap().size(), QSize(4, 3)) << "the same name loads nothing";

    image->setFileName(""); // through the library as an empty path: refused, the picture stays
    EXPECT_EQ(image->fileName(), "");
    EXPECT_FALSE(image->lastLoadSucceeded());
    EXPECT_EQ(image->bitmap().size(), QSize(4, 3));

    // The stored name is now empty, so the same path counts as a change again and the new file is
    // read. Other tests use this detour through the empty name to force a load.
    image->setFileName(path("terrain.bmp"));
    EXPECT_EQ(image->bitmap().size(), QSize(5, 2));
    EXPECT_EQ(image->bitmap().pixel(0, 0), kBlue);
    EXPECT_TRUE(dialogs.messages.empty());
}

// The library name is one that cannot be found, so a picture that still loads did so without it.
// The two icon names differ only in case, to show that the extension is compared without regard to
// it.
TEST_F(AnyImageTest, IconsLoadWithoutTheLibraryEverythingElseNeedsIt) {
    TAnyImage::setLibraryName("orvanta-no-such-graphics-library");
    QImage icon(16, 16, QImage::Format_ARGB32);
    icon.fill(kRed);
    save("picture.ico", icon, "ICO");
    save("PICTURE.ICO", icon, "ICO");
    saveSolid("picture.bmp", 8, 8, kBlue);
    saveBytes("drawing.wmf", QByteArray(64, '\1'));

    // loads and missingLibrary are separate because a load can fail without a message: the .wmf
    // case has both false.
    struct Case {
        const char *name;
        bool loads;
        bool missingLibrary;
    } cases[] = {
        {"picture.ico", true, false},
        {"PICTURE.ICO", true, false},
        {"drawing.wmf", false, false}, // read directly, but no reader exists for it here
        {"picture.bmp", false, true},  // bitmaps go through the library too
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        // A new control for each case starts without a picture, so a failed load shows as the null
        // image's size of 0 x 0.
        auto image = makeImage();
        // The dialogs belong to the fixture and outlast the case, so the message of the case
        // before must be cleared before the next count.
        dialogs.messages.clear();
        if (c.missingLibrary)
            dialogs.messageAnswers.push_back(QMessageBox::Ok);
        image->setFileName(path(c.name));
        EXPECT_EQ(image->lastLoadSucceeded(), c.loads);
        EXPECT_EQ(image->bitmap().size(), c.loads ? QSize(16, 16) : QSize(0, 0));
        if (c.missingLibrary) {
            // An ASSERT, because the lines after it index the first message and must not run on an
            // empty list.
            ASSERT_EQ(dialogs.messages.size(), 1u);
            // The text is fixed: it does not follow the name given to setLibraryName.
            EXPECT_EQ(dialogs.messages[0].text, "Cannot find zeveruveze.dll");
            EXPECT_EQ(dialogs.messages[0].title, "AnyImage");
            EXPECT_EQ(dialogs.messages[0].buttons, QMessageBox::Ok);
            EXPECT_EQ(dialogs.messages[0].icon, QMessageBox::Critical);
        } else {
            EXPECT_TRUE(dialogs.messages.empty());
        }
    }
}

// A failed search for the library is not remembered: two loads give two boxes, and the picture
// from before stays through both.
TEST_F(AnyImageTest, MissingLibraryKeepsThePictureAndAsksAtEveryLoad) {
    auto image = makeImage();
    saveSolid("a.bmp", 4, 3, kRed);
    saveSolid("b.bmp", 6, 6, kBlue);
    image->setFileName(path("a.bmp"));
    ASSERT_EQ(image->bitmap().size(), QSize(4, 3));

    // The first load has already let the library go, since AutoFlush is on by default, so the next
    // load has to look it up under the new name.
    TAnyImage::setLibraryName(dir.filePath("libnothing-here.so"));
    dialogs.messageAnswers = {QMessageBox::Ok, QMessageBox::Ok};
    image->setFileName(path("b.bmp"));
    // b.bmp became the current name although its load failed, so going back to a.bmp is a change
    // and tries again. That is where the second message comes from.
    image->setFileName(path("a.bmp"));
    EXPECT_EQ(dialogs.messages.size(), 2u);
    EXPECT_EQ(image->bitmap().size(), QSize(4, 3));
    EXPECT_FALSE(image->lastLoadSucceeded());
    EXPECT_FALSE(image->libraryLoaded());
}

TEST_F(AnyImageTest, MissingRoutineIsReportedAndTheLibraryLetGo) {
    saveSolid("picture.bmp", 3, 2, kRed);
    struct Case {
        const char *library;
        bool truColor;
        bool found;
    } cases[] = {
        {PICTURE_LIBRARY_NO_VALID, true, false},
        {PICTURE_LIBRARY_NO_VALID, false, false},
        {PICTURE_LIBRARY_NO_256, true, true}, // only the routine of the colour depth asked for counts
        {PICTURE_LIBRARY_NO_256, false, false},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(std::string(c.library) + (c.truColor ? " true colour" : " 256 colours"));
        TAnyImage::setLibraryName("");
        auto image = makeImage();
        image->setTruColor(c.truColor); // reloads the empty name, through the real library
        TAnyImage::setLibraryName(c.library);
        dialogs.messages.clear();
        if (!c.found)
            dialogs.messageAnswers.push_back(QMessageBox::Ok);
        image->setFileName(path("picture.bmp"));
        EXPECT_EQ(image->lastLoadSucceeded(), c.found);
        EXPECT_EQ(image->bitmap().size(), c.found ? QSize(3, 2) : QSize(0, 0));
        // Holds for the failed cases too: a library that was opened but lacked the routine is not
        // left loaded.
        EXPECT_FALSE(image->libraryLoaded()); // AutoFlush
        if (!c.found) {
            ASSERT_EQ(dialogs.messages.size(), 1u);
            EXPECT_EQ(dialogs.messages[0].text, "Cannot find Routine");
            // The title differs from the "AnyImage" of a library that is not found at all, so the
            // two failures can be told apart.
            EXPECT_EQ(dialogs.messages[0].title, "ZeveruvEze");
            EXPECT_EQ(dialogs.messages[0].buttons, QMessageBox::Ok);
            EXPECT_EQ(dialogs.messages[0].icon, QMessageBox::Critical);
        } else {
            EXPECT_TRUE(dialogs.messages.empty());
        }
    }
}

// Follows the recorder's log through one control. The list only grows: a load that converts adds
// two calls, the check and the conversion, and a refused one adds just the check.
TEST_F(AnyImageTest, LibraryReceivesThePathsTheSelectorsAndTheProgressHook) {
    TAnyImage::setLibraryName(PICTURE_LIBRARY_RECORDER);
    auto image = makeImage();
    image->setPcdSize(TAnyImage::p384x256); // no picture yet: nothing reloads
    image->setJpegScale(TAnyImage::jsHalf);
    ASSERT_TRUE(calls().empty());

    saveSolid("W020N40.gif", 6, 4, kRed, "BMP"); // the stand-in copies whatever it is given
    const QString source = path("W020N40.gif");
    image->setFileName(source);
    auto c = calls();
    ASSERT_EQ(c.size(), 2u);
    EXPECT_EQ(c[0].routine, "_Pic_Valid");
    EXPECT_EQ(c[0].source, source);
    EXPECT_EQ(c[1].routine, "_anytobmps");
    EXPECT_EQ(c[1].source, source);
    // p384x256 has the value 1, so 2 arrives. The JPEG selector below is passed without such a
    // shift: jsHalf is 1 and 1 arrives.
    EXPECT_EQ(c[1].pcd, 2) << "the PCD selector is PCDSize + 1";
    EXPECT_EQ(c[1].jpeg, 1);
    EXPECT_EQ(c[1].progress, 0) << "no progress hook is set";
    // A fresh temporary bitmap in the temporary folder, gone after the load.
    const QRegularExpression form("^" + QRegularExpression::escape(tmp) + "/xW020N40-[A-Za-z0-9]{6}\\.bmp$");
    EXPECT_TRUE(form.match(c[1].destination).hasMatch()) << c[1].destination.toStdString();
    // The path can still be asked for after the file is deleted; the tests use this to check that
    // the file is gone.
    EXPECT_EQ(image->tempBitmap(), c[1].destination);
    EXPECT_FALSE(QFileInfo::exists(c[1].destination));
    EXPECT_EQ(image->bitmap().size(), QSize(6, 4));
    EXPECT_EQ(image->extension(), ".GIF");

    // The hook goes into the control's own PicInfo before each conversion.
    progressCalls = 0;
    image->setProgressHook(&countProgress);
    // The name has not changed, yet the picture is read again: calls 2 and 3 are a new check and
    // the conversion through the other routine.
    image->setTruColor(false); // reloads through the 256-colour routine
    c = calls();
    ASSERT_EQ(c.size(), 4u);
    EXPECT_EQ(c[3].routine, "_anyto256");
    EXPECT_EQ(c[3].progress, 1);
    EXPECT_EQ(progressCalls, 1);
    // Reads the pointer back out of the control's block, which shows that the hook was stored
    // there and not only passed along.
    EXPECT_EQ(picInfoProgress(image->info()), &countProgress);

    // An empty name is passed as an empty path; the refusal (0x100: only the
    // lowest byte counts) converts nothing and keeps the picture.
    image->setFileName("");
    c = calls();
    // Only one call is added. The conversion would have been number six, so a refusal stops the
    // load before a temporary bitmap is written.
    ASSERT_EQ(c.size(), 5u);
    EXPECT_EQ(c[4].routine, "_Pic_Valid");
    EXPECT_EQ(c[4].source, "");
    EXPECT_EQ(image->bitmap().size(), QSize(6, 4));
    EXPECT_FALSE(image->lastLoadSucceeded());
    EXPECT_TRUE(tmpEntries().isEmpty());
    EXPECT_TRUE(dialogs.messages.empty());
}

// Only the last dot of the last path part counts: "/data.d/picture" has no extension, and
// "archive.tar.gz" gives .GZ with "archive.tar" as base. Both kinds of slash separate folders, and
// the extension is put in capitals.
TEST_F(AnyImageTest, ExtensionAndTemporaryNameComeFromTheFilePart) {
    TAnyImage::setLibraryName(PICTURE_LIBRARY_RECORDER);
    struct Case {
        QString name, extension, base;
    } cases[] = {
        {"/data/W020N40.gif", ".GIF", "W020N40"},
        {"/data.d/picture", "", "picture"},
        {"C:\\data\\W020N40.Gif", ".GIF", "W020N40"},
        {"/data/archive.tar.gz", ".GZ", "archive.tar"},
        // ":" is an ordinary character of a name and splits nothing.
        {"/shots/take:2.gif", ".GIF", "take:2"},
        {"/shots/v1.png:old", ".PNG:OLD", "v1"},
        {"", "", ""},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name.toStdString());
        auto image = makeImage();
        // Called directly because setFileName ignores a name equal to the current one: a new
        // control already has the empty name, so the last case would load nothing.
        image->LoadPicture(c.name);
        EXPECT_EQ(image->extension(), c.extension);
        // The base is followed by a hyphen and a varying part, so only the beginning is compared.
        // For the empty name that beginning is just "x-".
        EXPECT_TRUE(image->tempBitmap().startsWith(tmp + "/x" + c.base + "-")) << image->tempBitmap().toStdString();
        EXPECT_FALSE(QFileInfo::exists(image->tempBitmap()));
    }
}

// A writer of JpegScale or PCDSize, the file type it reloads, and the case.
struct ScaleCase {
    // start is the value in force before the write, written the raw argument, expected the stored
    // result, and reloads whether the write makes the file be read again.
    int start, written, expected;
    bool reloads;
};

// The file is loaded in red and then replaced by a blue one, so the colour after the write tells
// whether the file was read again.
TEST_F(AnyImageTest, JpegScaleIsClampedAndReloadsAJpeg) {
    const ScaleCase cases[] = {
        {TAnyImage::jsFull, 5, TAnyImage::jsQuarter, true},
        {TAnyImage::jsQuarter, -1, TAnyImage::jsFull, true},
        {TAnyImage::jsQuarter, 5, TAnyImage::jsQuarter, true}, // compared before it is clamped
        {TAnyImage::jsHalf, TAnyImage::jsHalf, TAnyImage::jsHalf, false},
    };
    for (const ScaleCase &c : cases) {
        SCOPED_TRACE(testing::Message() << c.start << " then " << c.written);
        auto image = makeImage();
        // Written while there is no picture yet, so the scale is in place for the first load and
        // causes none of its own.
        image->setJpegScale(c.start);
        saveSolid("photo.JPG", 64, 48, kRed, "JPEG");
        image->setFileName(path("photo.JPG"));
        // The enum value is the number of halvings: jsQuarter is 2, and 64 >> 2 gives 16. An
        // unexpected width here would make the comparison after the second write meaningless.
        ASSERT_EQ(image->bitmap().width(), 64 >> c.start);
        saveSolid("photo.JPG", 64, 48, kBlue, "JPEG");
        image->setJpegScale(c.written);
        EXPECT_EQ(image->jpegScale(), c.expected);
        // In the third case the stored scale is jsQuarter, 5 differs from it, and so the file is
        // reloaded although clamping ends at jsQuarter again. Writing jsHalf over jsHalf is the
        // one case that keeps the red picture.
        EXPECT_EQ(bluish(image->bitmap().pixel(0, 0)), c.reloads);
        // The library decodes at the scale now set: 1/1, 1/2 or 1/4.
        EXPECT_EQ(image->bitmap().width(), 64 >> (c.reloads ? c.expected : c.start));
    }
}

// The same red and blue exchange as for JPEG. The starting value is not written, since p768x512 is
// the default of a new control; start serves only the trace message.
TEST_F(AnyImageTest, PcdSizeIsClampedAndReloadsAPhotoCdPicture) {
    const ScaleCase cases[] = {
        {TAnyImage::p768x512, 7, TAnyImage::p768x512, true}, // compared before it is clamped
        {TAnyImage::p768x512, -3, TAnyImage::p192x128, true},
        {TAnyImage::p768x512, TAnyImage::p384x256, TAnyImage::p384x256, true},
        {TAnyImage::p768x512, TAnyImage::p768x512, TAnyImage::p768x512, false},
    };
    for (const ScaleCase &c : cases) {
        SCOPED_TRACE(testing::Message() << c.start << " then " << c.written);
        auto image = makeImage();
        saveSolid("shot.pcd", 8, 8, kRed); // the library reads it by its content
        image->setFileName(path("shot.pcd"));
        ASSERT_TRUE(image->lastLoadSucceeded());
        saveSolid("shot.pcd", 8, 8, kBlue);
        image->setPcdSize(c.written);
        EXPECT_EQ(image->pcdSize(), c.expected);
        // The content is BMP, which stores colours exactly, so the pixel is compared with kBlue
        // itself and not through bluish().
        EXPECT_EQ(image->bitmap().pixel(0, 0) == kBlue, c.reloads);
    }
}

// Checks that a writer looks at the extension and not at the content: "photo.jpeg" holds a JPEG
// but is not reloaded by JpegScale, while "photo.PCD" holds a BMP and is reloaded by PCDSize.
TEST_F(AnyImageTest, ScalesReloadOnlyPicturesOfTheirType) {
    struct Case {
        const char *name;
        const char *format;
        bool jpegReloads, pcdReloads;
    } cases[] = {
        {"photo.jpg", "JPEG", true, false}, {"PHOTO.Jpg", "JPEG", true, false}, {"photo.jpeg", "JPEG", false, false},
        {"photo.png", "PNG", false, false}, {"photo.PCD", "BMP", false, true},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        auto image = makeImage();
        saveSolid(c.name, 16, 16, kRed, c.format);
        image->setFileName(path(c.name));
        ASSERT_TRUE(reddish(image->bitmap().pixel(0, 0)));
        saveSolid(c.name, 16, 16, kBlue, c.format);
        // jsHalf differs from the default jsFull, as p192x128 below differs from p768x512, so both
        // writes are real changes and only the file type decides.
        image->setJpegScale(TAnyImage::jsHalf);
        EXPECT_EQ(bluish(image->bitmap().pixel(0, 0)), c.jpegReloads) << "JpegScale";
        // A third colour keeps the second writer's reload apart from the first: blue here means
        // that only JpegScale reloaded, red that neither did.
        saveSolid(c.name, 16, 16, kGreen, c.format);
        image->setPcdSize(TAnyImage::p192x128);
        EXPECT_EQ(greenish(image->bitmap().pixel(0, 0)), c.pcdReloads) << "PCDSize";
    }
}

// Distinct colours of a picture.
int colourCount(const QImage &image) {
    // Compares colour values and not palette indexes, so two palette entries of the same colour
    // count once.
    QSet<QRgb> colours;
    for (int y = 0; y < image.height(); ++y)
        for (int x = 0; x < image.width(); ++x)
            colours.insert(image.pixel(x, y));
    return static_cast<int>(colours.size());
}

// The gradient has 64 x 64 = 4096 different colours, far more than a palette of 256 can hold, so
// the two conversions cannot give the same picture.
TEST_F(AnyImageTest, TruColorChoosesTheConversionAndReloads) {
    QImage gradient(64, 64, QImage::Format_RGB32);
    for (int y = 0; y < 64; ++y)
        for (int x = 0; x < 64; ++x)
            gradient.setPixel(x, y, qRgb(4 * x, 4 * y, 128));
    // PNG loses nothing, which makes an exact comparison with the gradient possible after the
    // load.
    save("gradient.png", gradient, "PNG");

    auto image = makeImage();
    image->setFileName(path("gradient.png"));
    // QImage's comparison is false for different pixel formats, so the loaded picture is first
    // brought to the format of the gradient.
    EXPECT_EQ(image->bitmap().convertToFormat(QImage::Format_RGB32), gradient); // every colour kept
    image->setTruColor(false); // reloads through the 256-colour conversion
    const int paletted = colourCount(image->bitmap());
    EXPECT_LE(paletted, 256);
    // The lower bound catches a conversion that stays within 256 colours only by throwing nearly
    // all of them away.
    EXPECT_GT(paletted, 16);
    image->setTruColor(true);
    // All the colours are back, so the reload starts from the file and not from the reduced
    // picture in memory.
    EXPECT_EQ(image->bitmap().convertToFormat(QImage::Format_RGB32), gradient);
}

// The flag decides whether the library stays loaded after a load, but writing the flag lets it go
// at once, with either value. The loads in between only serve to bring the library back in.
TEST_F(AnyImageTest, AutoFlushLetsTheLibraryGoWhateverItsValue) {
    saveSolid("picture.bmp", 3, 3, kRed);
    auto image = makeImage();
    image->setFileName(path("picture.bmp"));
    EXPECT_FALSE(image->libraryLoaded()) << "let go after every load";

    image->setAutoFlush(false);
    // Moves the name away so that the next line is a change and loads.
    image->setFileName("");
    image->setFileName(path("picture.bmp"));
    EXPECT_TRUE(image->libraryLoaded()) << "kept between loads";
    // A refused load leaves the library in just as a successful one does.
    image->setFileName("");
    EXPECT_TRUE(image->libraryLoaded());
    image->setAutoFlush(false); // the same value still lets go
    EXPECT_FALSE(image->libraryLoaded());
    EXPECT_FALSE(image->autoFlush());
    image->setFileName(path("picture.bmp"));
    EXPECT_TRUE(image->libraryLoaded());
    image->FlushLibrary();
    EXPECT_FALSE(image->libraryLoaded());
    // Loads the library again after FlushLibrary, so that writing true has something to let go.
    image->setFileName("");
    image->setAutoFlush(true);
    EXPECT_FALSE(image->libraryLoaded());
}

// The picture takes the largest size of its own shape within the control, rounded down. For 100 x
// 50 in 225 x 185 the width decides: 225 x 50 / 100 = 112.5, so 112. For 48 x 60 in 180 x 225 both
// sides fit exactly.
TEST_F(AnyImageTest, ProportionalFitsTheControlAfterALoad) {
    struct Case {
        QSize control, picture, expected;
    } cases[] = {
        {{180, 225}, {48, 60}, {180, 225}}, // 4800 x 6000 in small: 225 x 0.8 = 180
        {{225, 185}, {100, 50}, {225, 112}},
        {{1000, 90}, {120, 90}, {119, 90}}, // 4 / 3 rounds down in double
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(testing::Message() << c.picture.width() << " x " << c.picture.height());
        QWidget parent;
        parent.resize(2000, 2000);
        auto image = makeImage(&parent);
        // Centring would move the control inside the large parent, and the position checked at the
        // end would no longer be (0, 0).
        image->setCenterOnParent(false);
        image->resize(c.control);
        saveSolid("picture.bmp", c.picture.width(), c.picture.height(), kRed);
        image->setFileName(path("picture.bmp"));
        EXPECT_EQ(image->size(), c.expected);
        EXPECT_EQ(image->pos(), QPoint(0, 0));
    }
}

// The fit works within the control's current size, not an original one. The square turns 180 x 225
// into 180 x 180, and the tile then gets 180 x 48 / 60 = 144 by 180, not its earlier 180 x 225.
TEST_F(AnyImageTest, SuccessiveLoadsCanOnlyShrinkTheControl) {
    auto image = makeImage();
    image->setCenterOnParent(false);
    image->setStretch(true);
    image->resize(180, 225);
    saveSolid("tile.bmp", 48, 60, kRed);
    saveSolid("square.bmp", 50, 50, kBlue);
    image->setFileName(path("tile.bmp"));
    EXPECT_EQ(image->size(), QSize(180, 225));
    image->setFileName(path("square.bmp"));
    EXPECT_EQ(image->size(), QSize(180, 180));
    image->setFileName(path("tile.bmp"));
    EXPECT_EQ(image->size(), QSize(144, 180));
}

// Follows the two ways of sizing through one control: AutoSize makes the control follow the
// picture, Proportional makes the picture follow the control.
TEST_F(AnyImageTest, ProportionalWriterStretchesInsteadOfAutoSizing) {
    auto image = makeImage();
    image->setCenterOnParent(false);
    image->setProportional(false);
    image->setAutoSize(true);
    saveSolid("wide.bmp", 100, 50, kRed);
    image->setFileName(path("wide.bmp"));
    EXPECT_EQ(image->size(), QSize(100, 50)) << "AutoSize takes the picture's size";

    // Makes room for the fit. At 100 x 50 the picture would already fit exactly, and the writer's
    // effect on the size would not show.
    image->resize(225, 185);
    image->setProportional(true);
    EXPECT_FALSE(image->autoSize());
    EXPECT_TRUE(image->stretch());
    EXPECT_EQ(image->size(), QSize(225, 112)) << "fitted at once";

    saveSolid("square.bmp", 100, 100, kBlue);
    image->setFileName(path("square.bmp"));
    // The square is fitted into the 225 x 112 left by the wide picture, so the height limits it to
    // 112 on both sides.
    EXPECT_EQ(image->size(), QSize(112, 112)) << "no longer the picture's own size";

    image->setProportional(false); // stored; nothing else changes
    EXPECT_TRUE(image->stretch());
    EXPECT_EQ(image->size(), QSize(112, 112));
}

// The square first shrinks the control to 180 x 180; half of the remaining space is then the
// offset. In a parent of 400 x 300 that is (400 - 180) / 2 = 110 and (300 - 180) / 2 = 60.
TEST_F(AnyImageTest, CenterOnParentCentresWhereTheControlIsSmaller) {
    saveSolid("square.bmp", 50, 50, kRed);
    struct Case {
        QSize parent;
        bool centre;
        QPoint expected;
    } cases[] = {
        {{400, 300}, true, {110, 60}},
        {{181, 180}, true, {0, 5}}, // half a spare pixel is none; no spare height leaves the top
        {{100, 100}, true, {5, 5}},
        {{400, 300}, false, {5, 5}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(testing::Message() << c.parent.width() << " x " << c.parent.height() << " " << c.centre);
        QWidget parent;
        parent.resize(c.parent);
        auto image = makeImage(&parent);
        // A start at (5, 5) makes an axis that was left alone visible: it keeps its 5. In the 181
        // x 180 parent x becomes 0, as 1 / 2 rounds down, while y stays at 5.
        image->setGeometry(5, 5, 180, 225);
        image->setCenterOnParent(c.centre);
        image->setFileName(path("square.bmp"));
        EXPECT_EQ(image->size(), QSize(180, 180));
        EXPECT_EQ(image->pos(), c.expected);
    }
}

// The file is changed before each write of the flag, and the size of the bitmap shows which of the
// writes read it again.
TEST_F(AnyImageTest, TurningCenterOnParentOnReloads) {
    QWidget parent;
    parent.resize(400, 300);
    auto image = makeImage(&parent);
    image->setCenterOnParent(false);
    image->setGeometry(5, 5, 180, 225);
    saveSolid("square.bmp", 50, 50, kRed);
    image->setFileName(path("square.bmp"));
    EXPECT_EQ(image->geometry(), QRect(5, 5, 180, 180));

    saveSolid("square.bmp", 40, 40, kBlue);
    image->setCenterOnParent(true);
    EXPECT_EQ(image->bitmap().size(), QSize(40, 40)) << "reloaded";
    // The reload fits 40 x 40 into the current 180 x 180, which leaves the size alone, and then
    // centres the control.
    EXPECT_EQ(image->geometry(), QRect(110, 60, 180, 180));

    saveSolid("square.bmp", 30, 30, kRed);
    image->setCenterOnParent(false);
    image->setCenterOnParent(false);
    EXPECT_EQ(image->bitmap().size(), QSize(40, 40)) << "turning it off reloads nothing";
}

// Covers the three ways a load can end that matter for the temporary file: a good bitmap, a file
// that is no bitmap, and a file that does not exist.
TEST_F(AnyImageTest, TemporaryBitmapIsFreshAndGoneAfterEveryLoad) {
    // Another user plants a link where a fixed temporary name would be.
    saveBytes("victim.txt", "keep me");
    // The link has the temporary name without its varying part. Writing to that name would go
    // through the link into victim.txt, so the text checked at the end shows that it was not used.
    ASSERT_TRUE(QFile::link(path("victim.txt"), tmp + "/xterrain.bmp"));
    saveSolid("terrain.bmp", 5, 4, kRed);
    saveBytes("junk.bmp", "BM this is no bitmap");

    auto image = makeImage();
    for (const char *name : {"terrain.bmp", "junk.bmp", "absent.bmp"}) {
        SCOPED_TRACE(name);
        image->setFileName(path(name));
        EXPECT_FALSE(QFileInfo::exists(image->tempBitmap()));
        EXPECT_EQ(tmpEntries(), QStringList{"xterrain.bmp"}) << "nothing left behind";
    }
    // The picture comes from the first name; the two failed loads after it left it in place.
    EXPECT_EQ(image->bitmap().size(), QSize(5, 4));
    EXPECT_EQ(QFileInfo(tmp + "/xterrain.bmp").symLinkTarget(), path("victim.txt"));
    QFile victim(path("victim.txt"));
    ASSERT_TRUE(victim.open(QIODevice::ReadOnly));
    EXPECT_EQ(victim.readAll(), "keep me");
}

// Whatever the reason for the failure, the new name is stored and the old picture stays. The names
// cover bad content, an empty file, a missing file, a folder and a header that does not match its
// file.
TEST_F(AnyImageTest, FailedLoadKeepsThePreviousPicture) {
    saveSolid("good.bmp", 4, 3, kRed);
    saveBytes("junk.bmp", "BM garbage that no reader takes");
    saveBytes("empty.png", "");
    // A header that claims 60000 x 60000 cells in a file of a few bytes.
    const RasterHeader liar = makeRasterHeader({.cols = 60000, .rows = 60000});
    // Only the header and three bytes are written, so the size it claims is not backed by data.
    // The load has to fail without losing the good picture.
    saveBytes("liar.bmp", QByteArray(reinterpret_cast<const char *>(liar.data()), liar.size()) + "abc");
    for (const char *name : {"junk.bmp", "empty.png", "absent.bmp", "folder", "liar.bmp"}) {
        SCOPED_TRACE(name);
        // Repeated for each name; from the second time on it fails because the folder exists,
        // which does no harm as the result is not used.
        QDir(dir.path()).mkdir("folder");
        auto image = makeImage();
        image->setFileName(path("good.bmp"));
        ASSERT_TRUE(image->lastLoadSucceeded());
        image->setFileName(path(name));
        EXPECT_FALSE(image->lastLoadSucceeded());
        EXPECT_EQ(image->fileName(), path(name));
        EXPECT_EQ(image->bitmap().size(), QSize(4, 3));
        // (3, 2) is the last pixel of a 4 x 3 picture, so the far corner is checked as well as the
        // size.
        EXPECT_EQ(image->bitmap().pixel(3, 2), kRed);
    }
    EXPECT_TRUE(dialogs.messages.empty());
}

// The source is a good bitmap, so the only obstacle is the place for the temporary one. The load
// fails quietly, without a message box.
TEST_F(AnyImageTest, NoTemporaryFolderMeansNoConversion) {
    saveSolid("good.bmp", 4, 3, kRed);
    // Lies over the fixture's own setting of TMPDIR until the test ends. The path is inside the
    // test's new folder, where nothing of that name was made.
    ScopedEnv t("TMPDIR", QFile::encodeName(dir.filePath("no-such-folder")));
    auto image = makeImage();
    image->setFileName(path("good.bmp"));
    EXPECT_FALSE(image->lastLoadSucceeded());
    EXPECT_TRUE(image->bitmap().isNull());
    EXPECT_TRUE(dialogs.messages.empty());
}

// AutoSize is on, yet clearing leaves the control at 4 x 3: the size follows a loaded picture, not
// the empty one.
TEST_F(AnyImageTest, ClearPictureEmptiesItAndKeepsTheRest) {
    saveSolid("good.bmp", 4, 3, kRed);
    auto image = makeImage();
    image->setProportional(false);
    image->setAutoSize(true);
    image->setFileName(path("good.bmp"));
    image->clearPicture();
    EXPECT_TRUE(image->bitmap().isNull());
    EXPECT_EQ(image->size(), QSize(4, 3));
    EXPECT_TRUE(image->autoSize());
    EXPECT_EQ(image->fileName(), path("good.bmp"));
    saveSolid("good.bmp", 6, 2, kBlue);
    // clearPicture keeps the file name, so setting the same path straight away would load nothing.
    image->setFileName("");
    image->setFileName(path("good.bmp"));
    EXPECT_EQ(image->size(), QSize(6, 2));
}

// Writes a raster cell by cell, loads it as a picture and compares the colours with the bytes in
// the file. The channels have to arrive unchanged because the brushes compute elevations from
// them.
TEST_F(AnyImageTest, WorkingRasterRoundTripsIntoThePicture) {
    const int cols = 7, rows = 5;
    auto elevation = [](int x, int y) -> std::int64_t {
        if (x == 0 && y == 0)
            return 0; // zero flag set
        if (x == 1 && y == 0)
            return -5; // two's complement
        // Different for all cells: a row adds at most 1800 from its columns, less than the 7000
        // between rows, so a swapped row or column would show. The largest value, 1800 + 28000 + 1
        // = 29801, fits in 16 bits.
        return 300 * x + 7000 * y + 1;
    };
    const std::string raster = path("temp.bmp").toStdString();
    ASSERT_TRUE(writeRaster(raster, {.cols = cols, .rows = rows}, [&](std::int32_t y, std::uint8_t *cells) {
        for (int x = 0; x < cols; ++x)
            encodeCell(cells + 3 * x, elevation(x, y));
    }));
    // The expected colours are taken from the file as written, not from the elevations, so the
    // picture is measured against the stored bytes.
    const auto bytes = test::readAll(raster);

    auto image = makeImage();
    // Proportional would fit the picture into the control's size; with AutoSize instead the
    // control takes the size of the raster.
    image->setProportional(false);
    image->setAutoSize(true);
    image->setFileName(path("temp.bmp"));
    const QImage &picture = image->bitmap();
    ASSERT_EQ(picture.size(), QSize(cols, rows));
    EXPECT_EQ(picture.format(), QImage::Format_RGB888);
    EXPECT_EQ(image->size(), QSize(cols, rows)) << "one widget pixel per cell";
    for (int y = 0; y < rows; ++y)
        for (int x = 0; x < cols; ++x) {
            // The rows of the file are not in the order of the picture, so the row is translated
            // before the offset is computed. The three bytes of a cell are blue, green and red, in
            // that order.
            const std::uint8_t *cell = bytes.data() + cellOffset(storedRowOfPictureRow(y, rows), x, cols);
            const QRgb p = picture.pixel(x, y);
            EXPECT_EQ(qRed(p), cell[2]) << x << "," << y;
            EXPECT_EQ(qGreen(p), cell[1]) << x << "," << y;
            EXPECT_EQ(qBlue(p), cell[0]) << x << "," << y;
        }
    // The brushes read an elevation as green + 256 x red.
    const QRgb negative = picture.pixel(1, 0);
    // -5 in 16 bits is 65536 - 5 = 65531, or 0xFFFB: red holds 0xFF and green 0xFB, and 251 + 256
    // x 255 gives 65531 again.
    EXPECT_EQ(qGreen(negative) + 256 * qRed(negative), 65531);
    // The cell with elevation 0 carries its flag in the blue channel.
    EXPECT_EQ(qBlue(picture.pixel(0, 0)), 255);
}

// Reads and writes single pixels as the brushes do, including positions just past the four edges
// of a 4 x 3 picture.
TEST_F(AnyImageTest, PixelsForTheBrushes) {
    saveSolid("terrain.bmp", 4, 3, qRgb(1, 2, 3));
    auto image = makeImage();
    image->setFileName(path("terrain.bmp"));
    image->setPixel(2, 1, qRgb(0xff, 0xfb, 0));
    EXPECT_EQ(image->pixel(2, 1), qRgb(0xff, 0xfb, 0));
    EXPECT_EQ(image->bitmap().pixel(2, 1), qRgb(0xff, 0xfb, 0));
    EXPECT_EQ(image->pixel(1, 1), qRgb(1, 2, 3));
    for (QPoint outside : {QPoint(-1, 0), QPoint(4, 0), QPoint(0, 3), QPoint(0, -1)}) {
        EXPECT_FALSE(image->hasPixel(outside.x(), outside.y()));
        // Outside the picture the answer is opaque white, which a real pixel could also be;
        // hasPixel is what tells the two apart.
        EXPECT_EQ(image->pixel(outside.x(), outside.y()), 0xffffffffu);
        image->setPixel(outside.x(), outside.y(), qRgb(9, 9, 9)); // ignored
    }
    EXPECT_EQ(image->bitmap().size(), QSize(4, 3));
    // The fill and the one changed pixel make two colours. A write outside that landed somewhere
    // in the picture would add (9, 9, 9) as a third.
    EXPECT_EQ(colourCount(image->bitmap()), 2);
}

// Positions are divided by the scale and rounded down: at twice the size (7, 5) lies in cell (3,
// 2), and the last pixel (39, 19) in the last cell (19, 9), so the result stays inside the
// picture.
TEST_F(AnyImageTest, MouseEventsArriveInCellsOfThePicture) {
    saveSolid("terrain.bmp", 20, 10, kRed);
    struct Case {
        bool stretch;
        QSize size;
        QPoint at, cell;
    } cases[] = {
        {false, {20, 10}, {7, 5}, {7, 5}},
        {true, {40, 20}, {7, 5}, {3, 2}},
        {true, {40, 20}, {39, 19}, {19, 9}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(testing::Message() << c.at.x() << "," << c.at.y() << " stretch " << c.stretch);
        auto image = makeImage();
        image->setProportional(false);
        image->setStretch(c.stretch);
        image->setAutoSize(!c.stretch);
        image->setFileName(path("terrain.bmp"));
        // After the load, because with AutoSize the load itself sets the size.
        image->resize(c.size);
        image->show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(image.get()));
        // The spies are made after the window is shown, so moves that come with showing it are not
        // recorded.
        QSignalSpy down(image.get(), &TAnyImage::mouseDown);
        QSignalSpy move(image.get(), &TAnyImage::mouseMove);
        QSignalSpy up(image.get(), &TAnyImage::mouseUp);
        QTest::mousePress(image.get(), Qt::RightButton, {}, c.at);
        QTest::mouseMove(image.get(), c.at);
        QTest::mouseRelease(image.get(), Qt::RightButton, {}, c.at);
        ASSERT_EQ(down.size(), 1);
        EXPECT_EQ(down[0][0].value<Qt::MouseButton>(), Qt::RightButton);
        EXPECT_EQ(QPoint(down[0][1].toInt(), down[0][2].toInt()), c.cell);
        // The number of move events is not fixed, so at least one is asked for and the last one
        // compared.
        ASSERT_GE(move.size(), 1);
        EXPECT_EQ(QPoint(move.last()[0].toInt(), move.last()[1].toInt()), c.cell);
        ASSERT_EQ(up.size(), 1);
        EXPECT_EQ(up[0][0].value<Qt::MouseButton>(), Qt::RightButton);
        EXPECT_EQ(QPoint(up[0][1].toInt(), up[0][2].toInt()), c.cell);
    }
}

// Two pixels of different colour are enough to see the scale: at 40 x 20 each covers 20 columns,
// so the change from red to blue lies between x 19 and x 20.
TEST_F(AnyImageTest, PaintsThePictureAtItsSizeOrStretched) {
    QImage pair(2, 1, QImage::Format_RGB32);
    pair.setPixel(0, 0, kRed);
    pair.setPixel(1, 0, kBlue);
    save("pair.bmp", pair, "BMP");
    auto image = makeImage();
    image->setProportional(false);
    image->setFileName(path("pair.bmp"));
    image->resize(40, 20);

    // grab paints the control into a pixmap, so the test needs no visible window.
    QImage shown = image->grab().toImage();
    EXPECT_EQ(shown.pixel(0, 0), kRed);
    EXPECT_EQ(shown.pixel(1, 0), kBlue);
    EXPECT_NE(shown.pixel(5, 10), kRed) << "outside the picture nothing of it is painted";

    image->setStretch(true);
    shown = image->grab().toImage();
    EXPECT_EQ(shown.pixel(5, 10), kRed);
    EXPECT_EQ(shown.pixel(19, 19), kRed);
    EXPECT_EQ(shown.pixel(20, 0), kBlue);
    EXPECT_EQ(shown.pixel(35, 10), kBlue);
}

} // namespace
