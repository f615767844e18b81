// The per-user settings: the window, the last area, the preferences, the
// dialogs' folders, the GTOPO30 folder and the paint program. Every value is
// kept as text in one section, "Velko"; the reading rules for integers are
// our own, the same on every platform.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace orvanta {

inline constexpr const char *kSettingsSection = "Velko";

// Where the values live: the platform's store in the program, a recording
// one in tests.
class SettingsBackend {
public:
    virtual ~SettingsBackend() = default;
    // The text of a value; nothing when it is missing or is not text.
    virtual std::optional<std::string> read(const std::string &section, const std::string &name) = 0;
    // False when the value could not be stored.
    virtual bool write(const std::string &section, const std::string &name, const std::string &text) = 0;
};

// The integer rule: a text longer than two characters that starts with
// "0x" or "0X" is hexadecimal after those two; a leading "$" marks
// hexadecimal too; otherwise decimal with an optional sign. A text that is
// not such a number as a whole, or lies outside the 32-bit range, gives
// nothing.
std::optional<std::int32_t> parseSettingsInteger(const std::string &text);

std::int32_t readInteger(SettingsBackend &store, const std::string &name, std::int32_t fallback);
std::string readText(SettingsBackend &store, const std::string &name, const std::string &fallback);
bool writeInteger(SettingsBackend &store, const std::string &name, std::int32_t value);
bool writeText(SettingsBackend &store, const std::string &name, const std::string &value);

// All 22 values. The integer fields of the numeric inputs hold whole
// numbers: the window truncates its fields toward zero when it writes.
struct SettingsValues {
    std::int32_t width = 640, height = 480, left = 0, top = 0;
    std::int32_t nn = 0, ee = 0, lod = 0; // selected indexes, -1 for none
    std::int32_t sdk = 1;                 // "Correct SDK Errors": ticked when not 0
    std::int32_t nn1 = 0, nn2 = 0, ee1 = 0, ee2 = 0, esize = 60, nsize = 60;
    std::string dem, dem1, inf1, tmf1, load, bgl, hdr, editor;
};

// Reads the values in the order the window takes them at its start:
// Width, Height, Left, Top, NN, EE, LOD, SDK, NN1, NN2, EE1, EE2, ESIZE,
// NSIZE, DEM, DEM1, INF1, TMF1, LOAD, BGL, HDR, Editor; each missing or
// unreadable value takes its default from `defaults`.
SettingsValues readSettings(SettingsBackend &store, const SettingsValues &defaults);

// Writes them in the order the window keeps them at its close: Width,
// Height, Left, Top, NN, EE, LOD, NN1, NN2, EE1, EE2, ESIZE, NSIZE, SDK,
// DEM, DEM1, INF1, TMF1, LOAD, BGL, HDR, Editor. A value that cannot be
// written does not keep the others from being written. Returns how many
// failed.
int writeSettings(SettingsBackend &store, const SettingsValues &values);

} // namespace orvanta
