// The settings' reading rules and the order of reading and writing.
#include <gtest/gtest.h>

#include "store/settings_store.h"
#include "tests/support/recording_settings.h"

using namespace orvanta;
using orvanta::test::RecordingSettings;

// Decimal text may carry a sign, while the prefixes 0x, 0X and $ mark hexadecimal. The whole text
// has to parse, so a leading blank, trailing letters or a bare prefix give no value rather than a
// partial one.
TEST(SettingsIntegers, ReadingRules) {
    // Hexadecimal covers all 32 bits and wraps into the sign, so 0xFFFFFFFF is -1, but a ninth
    // significant digit is refused. Decimal stops at the signed limits: 2147483647 is read,
    // 2147483648 is not.
    struct Case {
        const char *text;
        std::optional<std::int32_t> value;
    } cases[] = {
        {"640", 640},
        {"-1", -1},
        {"+7", 7},
        {"0x1", 1},
        {"0X1f", 31},
        {"$10", 16},
        {"$ff", 255},
        {"0xFFFFFFFF", -1},
        {"abc", {}},
        {"", {}},
        {"12abc", {}},
        {" 12", {}},
        {"0x", {}},
        {"$", {}},
        {"-", {}},
        {"2147483647", 2147483647},
        {"-2147483648", -2147483647 - 1},
        {"2147483648", {}},
        {"99999999999999999999", {}},
        {"0x100000000", {}},
        {"0", 0},
        {"00", 0},
    };
    for (const Case &c : cases)
        EXPECT_EQ(parseSettingsInteger(c.text), c.value) << '"' << c.text << '"';
}

TEST(SettingsStore, MissingAndInvalidValuesTakeTheirDefaults) {
    RecordingSettings store;
    // Width is present but unreadable and Height is absent; both end at their defaults, 640 and
    // 480.
    store.values = {{"Velko/Width", "abc"}, {"Velko/NN", "0x1"}, {"Velko/ESIZE", "900"}, {"Velko/DEM", "/data/"}};
    SettingsValues defaults;
    defaults.editor = "paint";
    const SettingsValues v = readSettings(store, defaults);
    EXPECT_EQ(v.width, 640);
    EXPECT_EQ(v.height, 480);
    EXPECT_EQ(v.nn, 1);
    EXPECT_EQ(v.esize, 900); // the field clamps it, not the store
    EXPECT_EQ(v.sdk, 1);
    EXPECT_EQ(v.dem, "/data/");
    EXPECT_EQ(v.editor, "paint");
}

TEST(SettingsStore, ReadAndWriteOrder) {
    RecordingSettings store;
    // The store is empty, so v holds only defaults; the SDK value of 1 written below comes from
    // here.
    SettingsValues v = readSettings(store, SettingsValues{});
    EXPECT_EQ(store.reads, (std::vector<std::string>{"Width", "Height", "Left", "Top", "NN",    "EE",    "LOD", "SDK",
                                                     "NN1",   "NN2",    "EE1",  "EE2", "ESIZE", "NSIZE", "DEM", "DEM1",
                                                     "INF1",  "TMF1",   "LOAD", "BGL", "HDR",   "Editor"}));
    v.nn = -1;
    v.editor = "/usr/bin/gimp";
    EXPECT_EQ(writeSettings(store, v), 0);
    // Not the reading order: SDK is read eighth, after LOD, but written fourteenth, after NSIZE.
    EXPECT_EQ(store.writes,
              (std::vector<std::string>{"Width", "Height", "Left", "Top",   "NN",    "EE",    "LOD", "NN1",
                                        "NN2",   "EE1",    "EE2",  "ESIZE", "NSIZE", "SDK",   "DEM", "DEM1",
                                        "INF1",  "TMF1",   "LOAD", "BGL",   "HDR",   "Editor"}));
    EXPECT_EQ(store.values["Velko/NN"], "-1");
    EXPECT_EQ(store.values["Velko/SDK"], "1");
    EXPECT_EQ(store.values["Velko/Editor"], "/usr/bin/gimp");

    // A store that refuses every write still gets asked for every value.
    RecordingSettings locked;
    locked.refuseWrites = true;
    // The result counts refused writes: 0 above, all 22 here.
    EXPECT_EQ(writeSettings(locked, v), 22);
    EXPECT_EQ(locked.writes.size(), 22u);
}
