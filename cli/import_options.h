// The options that the imports share: the north-west corner of the area,
// its size in minutes, and the export settings that a new project starts
// with. Each import adds the groups it takes and reads them into the values
// of its new project.
#pragma once

#include <QCommandLineParser>
#include <QStringList>

#include <vector>

#include "import/tile_scheme.h"
#include "store/project_file.h"

namespace orvanta::batch {

enum ImportOptionGroup : unsigned {
    kLocationOptions = 1, // --lat L --lon L
    kSizeOptions = 2,     // --width MIN --height MIN, default 60 each
    kExportOptions = 4,   // --lod auto|0..15 (default auto), --base M (default 0)
};

// locationRequired: --lat and --lon must be given; otherwise they default to
// 0:0N 0:0E.
void addImportOptions(QCommandLineParser &parser, unsigned groups, bool locationRequired);

// The new project's values from the options: the location fields as the
// main window holds them (hemisphere index, whole degrees, minutes), width
// and height, the level-of-detail index, the base elevation, and the
// compression tick set as at every program start. A value outside its
// field's limits is refused (status 2) with a line naming the limit. The
// terrain state's lines are left at 0 for the import to fill.
ProjectValues importProjectValues(const QCommandLineParser &parser, unsigned groups, bool locationRequired);

// --cell SEC, the cell size of a new project in arc-seconds, under this one
// name in every command; synonyms are further names of the same option
// (greyscale's --resolution).
void addCellOption(QCommandLineParser &parser, const QStringList &synonyms = {});

// The cell size given with --cell, one of sizes (30 when not given), read as
// a number ("7.5", "30.0"); anything else is refused (status 2): "--cell 20:
// not one of 30, 15, 7.5, 3.75, 3".
double cellOption(const QCommandLineParser &parser, const std::vector<double> &sizes);

// --scheme NAME, the collection whose tile names tell an area's tiles
// (tile_scheme.h): srtm when not given; another name is refused (status 2).
void addSchemeOption(QCommandLineParser &parser);
TileScheme schemeOption(const QCommandLineParser &parser);

} // namespace orvanta::batch
