// Resampling the working raster to a new column and row count, which the
// resolution changes (terrain/interpolate3.h) are built on.
//
// Every output cell is a weighted average of up to five source cells, found
// by truncating scaled coordinates: the centre (counted twice), the cells to
// its left and right, and the cells of the previous and the next output row.
// Doubling therefore smooths the terrain as well as refining it.
#pragma once

#include <cstdint>
#include <cstdio>
#include <functional>
#include <string>

#include "terrain/outcome.h"
#include "terrain/progress.h"
#include "terrain/terrain_state.h"

namespace orvanta {

enum class ResampleOutcome {
    Done,
    NotApplicable, // the cell size rules the step out; nothing at all was done
    BadSize,       // a new size that is not positive or that a raster header cannot hold
    Unreadable,    // the working raster cannot be opened or read
    NoMemory,      // the bands of rows being worked on do not fit in memory
    Unwritable,    // the new raster cannot be written; the old one stays as it was
    Cancelled,     // the progress's cancel was requested; the raster stays as it was
};

const char *resampleOutcomeText(ResampleOutcome outcome);

// Done is done; NotApplicable and BadSize are refused; the others are file
// failures. The reason is resampleOutcomeText, followed for a raster that
// could not be read or written by the system's reason when the failed call
// left one (err: errno as the resampling left it, cleared before it).
Outcome resampleOutcome(ResampleOutcome outcome, int err = 0);

// A resampling's detail with its outcome and reason, as resampleOutcome
// gives them.
struct ResampleResult : Outcome {
    ResampleOutcome outcome = ResampleOutcome::Done;
};
ResampleResult resampleResult(ResampleOutcome outcome, int err = 0);

// The resampling reports progress(row, rows) before each output row is
// built, and looks at its cancel before each band of rows.

// Rewrites the raster at `path`, read as oldCols x oldRows cells, at newCols
// x newRows. The output is built in bands of rows on `threads` threads (0:
// workerThreads()), each band from the source rows it draws on, read for it;
// a few bands are held at once, and nothing grows with the raster. The bytes
// are the same for any thread count, and progress is reported on the
// calling thread only, once per output row in order. The header keeps every
// byte it had except the width, height, file size and image size. Cells the
// file does not hold read as 0 in all three bytes. The new file is written
// beside the old and renamed over it only when complete.
ResampleOutcome resampleRaster(const std::string &path, std::int32_t oldCols, std::int32_t oldRows,
                               std::int32_t newCols, std::int32_t newRows, const RowProgress &progress = {},
                               unsigned threads = 0);

// The same resampling of the raster at `source`, written into `into`, a
// file open for writing at its start that the caller puts in place (the
// source is left as it is). The same bytes as resampleRaster.
ResampleOutcome resampleRasterInto(const std::string &source, std::FILE *into, std::int32_t oldCols,
                                   std::int32_t oldRows, std::int32_t newCols, std::int32_t newRows,
                                   const RowProgress &progress = {}, unsigned threads = 0);

} // namespace orvanta
