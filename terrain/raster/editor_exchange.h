// The round trip through a paint program: the working raster as a grey
// picture whose brightness follows the elevation, and back.
#pragma once

#include <cstdint>
#include <string>

#include "terrain/operation/outcome.h"
#include "terrain/raster/raster_layout.h"

namespace orvanta {

// k = 65536 / (maxAlt + 500) in integer arithmetic; 0 when maxAlt + 500 is
// not positive. A k below 1 cannot scale: the conversions then do nothing.
std::int64_t greyScaleFactor(std::int32_t maxAlt);

// The grey cell of an elevation v (bytes in file order blue, green, red):
// g = (k v) / 256 in all three, the next two bits as a faint tint (green,
// red, or both), and black shown blue.
void greyCell(std::uint8_t *cell, std::uint32_t v, std::int64_t k);
// The elevation a grey cell stands for: (green + 256 red) / k.
std::uint32_t elevationOfGrey(const std::uint8_t *cell, std::int64_t k);

enum class ExchangeOutcome {
    Done,
    NoScale,     // maxAlt gives no usable k
    Unreadable,  // the source file cannot be opened or read
    Unwritable,  // the destination cannot be written; it stays as it was
    WrongLayout, // the edited picture is not a 24-bit bottom-up bitmap of the terrain's size
};
// Done is done; NoScale and WrongLayout are refused; the others are file
// failures.
OutcomeKind outcomeKind(ExchangeOutcome outcome);

// A conversion's detail with its kind and its reason: the file that could
// not be read or written and the system's reason, taken where the call
// failed, or what is wrong with the edited picture.
struct ExchangeResult : Outcome {
    ExchangeOutcome outcome = ExchangeOutcome::Done;
};

// Working raster to exchange bitmap: the raster's 54-byte header, then
// size.rows rows of the stride of size.cols cells, each cell grey. Cells a short
// raster does not hold read as 0. One row in memory.
ExchangeResult exportForEditor(const std::string &raster, const std::string &exchange, RasterSize size,
                               std::int32_t maxAlt);

// Exchange bitmap to working raster. The picture's pixels are read where its
// header says they start (paint programs may write longer headers), and it
// must be an uncompressed 24-bit bottom-up bitmap of `size` holding all
// its rows; anything else leaves the raster untouched. The raster gets its
// own 54-byte header for its size. One row in memory.
ExchangeResult importFromEditor(const std::string &exchange, const std::string &raster, RasterSize size,
                                std::int32_t maxAlt);

// The command line that starts the paint program on the exchange bitmap:
// both paths in double quotes, one blank between them.
std::string editorCommandLine(const std::string &editor, const std::string &exchange);

} // namespace orvanta
