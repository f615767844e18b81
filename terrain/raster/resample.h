// Resampling the working raster to a new column and row count, which the
// resolution changes (terrain/raster/interpolate3.h) are built on.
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

#include "terrain/operation/outcome.h"
#include "terrain/raster/raster_layout.h"
#include "terrain/operation/progress.h"
#include "terrain/raster/terrain_state.h"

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

// Done is done; NotApplicable and BadSize are refused; Cancelled is
// cancelled; the others are file failures. The reason is
// resampleOutcomeText, followed for a raster that could not be read or
// written by the system's reason when there is one (err: the error number of
// the call that failed, or 0).
Outcome resampleOutcome(ResampleOutcome outcome, int err = 0);

// A resampling's detail with its outcome and reason, as resampleOutcome
// gives them.
struct ResampleResult : Outcome {
    ResampleOutcome outcome = ResampleOutcome::Done;
};
ResampleResult resampleResult(ResampleOutcome outcome, int err = 0);

// How the resampling reads the source's cells: n bytes at offset of fd into
// `to`, what the file does not hold read as 0; false with errno set when a
// read fails. It is called on the worker threads.
using SourceRead = std::function<bool(int fd, std::int64_t offset, std::uint8_t *to, std::int64_t n)>;

// One resampling: the source's size as its raster is read (cells the file
// does not hold read as 0 in all three bytes), the size made, and how.
// The resampling reports progress(row, rows) before each output row is
// built, and looks at its cancel before each band of rows.
struct ResampleRequest {
    RasterSize from;
    RasterSize to;
    RowProgress progress = {};
    unsigned threads = 0;       // 0: workerThreads()
    SourceRead readSource = {}; // empty: readZeroFilled; a test's read in its place
};

// Rewrites the raster at `path` at request.to. The output is built in bands
// of rows on the request's threads, each band from the source rows it draws
// on, read for it; a few bands are held at once, and nothing grows with the
// raster. The bytes are the same for any thread count, and progress is
// reported on the calling thread only, once per output row in order. The
// header keeps every byte it had except the width, height, file size and
// image size. The new file is written beside the old and renamed over it
// only when complete. A failure's reason is the system's for the call that
// failed, on whichever thread it failed.
ResampleResult resampleRaster(const std::string &path, const ResampleRequest &request);

// The same resampling of the raster at `source`, written into `into`, a
// file open for writing at its start that the caller puts in place (the
// source is left as it is). The same bytes as resampleRaster.
ResampleResult resampleRasterInto(const std::string &source, std::FILE *into, const ResampleRequest &request);

} // namespace orvanta
