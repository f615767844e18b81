// The exports both front ends offer, and what both refuse alike before
// anything is written: a terrain no raster holds (terrain_limits.h), for
// every export, and a path Export Inf File cannot name.
#pragma once

#include "tests/support/terrain_limits.h"

namespace orvanta::test {

// By orvanta-batch's command, with the name of the file each writes.
struct ExportCommand {
    const char *command;
    const char *output;
};
inline constexpr ExportCommand kExportCommands[] = {
    {"export-dem", "out.dem"},     {"export-inf", "out.inf"}, {"export-hdr", "out.hdr"},
    {"export-geotiff", "out.tif"}, {"bgl", "out.bgl"},
};

// The targets an export refuses, the project's own files by any name
// (projectFileAt): by their names beside the project, "link.bmp" a link to
// the companion made by the test.
struct ProjectTargetCase {
    const char *target; // "project", "companion" or "link.bmp"
    bool project;       // the project file itself, else its companion
};
inline constexpr ProjectTargetCase kProjectTargetCases[] = {
    {"project", true},
    {"companion", false},
    {"link.bmp", false},
};

// The DEM the INF names (the window's last Export DEM File, orvanta-batch's
// --dem; "" none) and the folder the resampler writes to (the window's TMF
// folder, orvanta-batch's --dest).
struct InfPathCase {
    const char *dem;
    const char *dest;
};
inline constexpr const char *kInfPathReason = "holds a line break or a double quote, which the INF cannot carry";
inline constexpr InfPathCase kInfPathCases[] = {
    {"", "/tmp/a\n  LOD = 3"},
    {"/tmp/x\r.dem", "/tmp/plain"},
    {"", "/tmp/\"q\""},
    {"/tmp/d\n/x.dem", "/tmp/plain"},
};

} // namespace orvanta::test
