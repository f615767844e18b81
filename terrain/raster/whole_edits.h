// The edits that change every cell of the working raster in one pass:
// flatten all, lower by 5 m, scale by a percentage and shift by metres.
// Both front ends run them through one call, editWholeTerrain, that checks
// the terrain's size, runs the edit where the front end says it writes, and
// reports.
#pragma once

#include <cstdint>
#include <cstdio>
#include <string>
#include <utility>

#include "terrain/operation/outcome.h"
#include "terrain/operation/progress.h"
#include "terrain/raster/raster_layout.h"
#include "terrain/raster/terrain_state.h"

namespace orvanta {

enum class EditOutcome {
    Done,
    Unreadable,        // the working raster cannot be opened or read; nothing changed
    ScratchUnwritable, // the scratch raster cannot be written; the working raster is as it was
    Unwritable,        // the working raster cannot be (re)written
    Cancelled,         // the progress's cancel was requested; both files are as they were
    BadSize,           // the terrain's size is one no raster header holds: refused, nothing read or written
};

const char *editOutcomeText(EditOutcome outcome);
// Done is done, Cancelled is cancelled, BadSize is refused; every other
// outcome is a file failure.
OutcomeKind outcomeKind(EditOutcome outcome);

// An edit's detail, and the error number of the call that failed (0 when
// none), taken on the thread where it failed; the reason is editOutcomeText
// followed by the system's reason when there is one.
struct EditResult : Outcome {
    EditOutcome outcome = EditOutcome::Done;
    int error = 0;
};
EditResult editResult(EditOutcome outcome, int error = 0);

enum class WholeEdit {
    Lower5,  // n = e - 5
    Scale,   // n = amount x e / 100, amount in percent
    Adjust,  // n = e + amount metres, cells at 0 kept at 0
    Flatten, // n = 0, amount unused; see flattenAll
};

// The elevation an edit makes of the unsigned elevation e; a negative
// result becomes 0.
std::int64_t editedElevation(WholeEdit edit, std::int32_t amount, std::uint32_t e);

// Writes a result n >= 0 as a cell: zero flag 255 exactly when n is 0 (the
// full value, so 65536 keeps flag 0), then n mod 256, then (n / 256) mod 256.
void editCell(std::uint8_t *cell, std::int64_t n);

// A numeric field's number as the edits use it: truncated toward zero, and
// held to the 32-bit range (a field's text can hold any number of digits).
std::int32_t fieldInteger(double number);

// Every cell of rows x cols becomes elevation 0 with zero flag 255, written
// in place after the header; filler bytes 0. The header and any bytes after
// the cells stay as they were.
// Progress is reported after each row. A cancel seen before a row stops the
// write there (Cancelled): the rows written before it stay flattened, so a
// caller that offers the cancel keeps the raster to put back.
EditResult flattenAll(const std::string &raster, RasterSize size, const RowProgress &progress = {});

// One edit of every cell: the edit and its amount, the raster's size, the
// threads the bands are edited on (0: workerThreads()) and the progress.
struct WholeEditRequest {
    WholeEdit edit = WholeEdit::Lower5;
    std::int32_t amount = 0;
    RasterSize size;
    unsigned threads = 0;
    RowProgress progress = {};
};

// Lower, scale or shift: the raster is streamed into the scratch raster (the
// header copied, every cell by its edit, filler 0; cells a short raster does
// not hold read as 0), which is then copied over the working raster. Bands
// of rows are edited on the request's threads and written
// in order, the same bytes for any count. Both files are written beside
// their destination and renamed over it, so a failure leaves each as it
// was. The scratch raster stays on disk. Progress is reported after each
// band of the scratch raster; a cancel seen before the scratch raster is
// complete leaves both files as they were (Cancelled), one seen after it
// changes nothing: the copy over the working raster is then done.
EditResult editAll(const std::string &raster, const std::string &scratch, const WholeEditRequest &request);

// The same edits of the raster at `source`, written into `into`, a file
// open for writing at its start that the caller puts in place; the source
// is left as it is. Flatten gives the bytes flattenAll leaves in the file,
// the others those editAll leaves in the scratch raster. Unwritable when
// `into` cannot be written.
EditResult editRasterInto(const std::string &source, std::FILE *into, const WholeEditRequest &request);
EditResult flattenRasterInto(const std::string &source, std::FILE *into, RasterSize size);

// The edit of request.edit in place: flattenAll for Flatten (with the
// request's progress), editAll through `scratch` for the others.
EditResult editInPlace(const std::string &raster, const std::string &scratch, const WholeEditRequest &request);
// The edit of request.edit from `source` into `into`: flattenRasterInto for
// Flatten, editRasterInto for the others.
EditResult editInto(const std::string &source, std::FILE *into, const WholeEditRequest &request);

// Refused (BadSize, with kTerrainSizeRefusal) when no raster header holds
// the terrain's size (terrainSizeOutcome), else done. No terrain yet
// (0 x 0) is no refusal: the edit then finds no raster.
EditResult planWholeEdit(const TerrainState &state);

// Where a whole-terrain edit writes and what a front end does around it.
// begin() is called once the edit is accepted, before it is written:
// nothing is called for a refused edit.
class WholeEditTarget {
public:
    virtual ~WholeEditTarget() = default;
    virtual void begin() {}
    virtual void progress(std::int64_t /*done*/, std::int64_t /*total*/) {}
    // The request that stops the edit under way (Cancelled); none by default.
    virtual const CancelRequest *cancelRequest() const { return nullptr; }
    // Writes the edit; the request holds the terrain's size and a progress
    // that reports through progress() and is cancelled by cancelRequest().
    virtual EditResult write(const WholeEditRequest &request) = 0;
};

// The working raster edited in place (editInPlace).
class InPlaceEdit : public WholeEditTarget {
public:
    InPlaceEdit(std::string raster, std::string scratch) : raster_(std::move(raster)), scratch_(std::move(scratch)) {}
    EditResult write(const WholeEditRequest &request) override { return editInPlace(raster_, scratch_, request); }

private:
    std::string raster_, scratch_;
};

// One whole-terrain edit as both front ends run it: the edit and its amount
// (the numeric field's, through fieldInteger) on the terrain the state
// describes. What planWholeEdit refuses is refused before anything is
// called; then begin() and write() run the edit on the target's threads
// (0: workerThreads()).
EditResult editWholeTerrain(WholeEdit edit, std::int32_t amount, const TerrainState &state, WholeEditTarget &target,
                            unsigned threads = 0);

} // namespace orvanta
