// What the pointer does over the terrain picture: the readout of the
// elevation and position under it, and the two brushes that paint into the
// picture. Colours are in the screen form 0x00BBGGRR: red is the cell's high
// byte, green its low byte, blue its zero flag.
#pragma once

#include <cstdint>
#include <string>

namespace orvanta {

class RandomSource;

// The picture a brush paints into. pixel() outside the picture gives
// 0xFFFFFFFF, as a canvas answers there; setPixel() outside it does nothing.
class PixelCanvas {
public:
    virtual ~PixelCanvas() = default;
    virtual std::uint32_t pixel(int x, int y) const = 0;
    virtual void setPixel(int x, int y, std::uint32_t colour) = 0;
};

struct Readout {
    std::int32_t cursorAlt = 0; // green + 256 x red of the cell
    std::string status;         // "[1000m]     [3280ft]"
    std::string location;       // "%d %f    %d %f": degrees and minutes of latitude, then longitude
};

// Picture cell (x, y) of a terrain whose north-west corner lies at (lat0,
// lon0), cells of cellSize arc-seconds.
struct CellPlace {
    double lat0 = 0;
    double lon0 = 0;
    int x = 0;
    int y = 0;
    double cellSize = 0;
};

// The readout of a cell of that colour there. The degrees keep their sign
// and the minutes are of the magnitude, so inside the first degree south
// or west the sign does not show. Minutes that round to 60 at six decimals
// carry a degree away from zero ("0 60.000000" never shows).
Readout readout(std::uint32_t colour, const CellPlace &place);

// The brush amount in metres: the field's number truncated toward zero, and
// with feet chosen, that times 0.3048 truncated again.
std::int32_t brushMetres(double fieldNumber, bool feet);

// Flatten: sprays the colour of elevation `metres` (zero flag 0; negative
// values as their 16-bit pattern) over the 10 x 10 block from (x - 5, y - 5)
// to (x + 4, y + 4), column by column, each cell with a chance of 4 in 10
// (one number drawn per cell). Always paints.
void flattenBrush(PixelCanvas &canvas, RandomSource &random, int x, int y, std::int32_t metres);

// Adjust: five times a cell of the block (two numbers drawn) moves by a step
// of 0 to |metres| - 1 in the direction of metres (a third number), never
// below 0; zero turns blue. Returns false, drawing and painting nothing,
// when metres is 0: there is no step range then.
bool adjustBrush(PixelCanvas &canvas, RandomSource &random, int x, int y, std::int32_t metres,
                 std::int32_t *lastStep = nullptr);

} // namespace orvanta
