/*
 * Both targets create their row writer on the first call to rows() and keep it, so importRasters,
 * which checks the request beforehand, creates none for a refused one.
 */
#include "import/import_target.h"

#include <utility>

#include "import/dem_import.h"
#include "terrain/files/path_text.h"

namespace orvanta {

WorkingImport::WorkingImport(TerrainState &state, std::string picturePath, std::string rasterPath,
                             const GraphicsRoutines &graphics, PicInfo &info, std::function<void()> beforeConvert)
    : state_(state), picturePath_(std::move(picturePath)), rasterPath_(std::move(rasterPath)), graphics_(graphics),
      info_(info), beforeConvert_(std::move(beforeConvert)) {}

ImportRows &WorkingImport::rows() {
    if (!rows_)
        rows_ = importPictureRows(picturePath_);
    return *rows_;
}

Outcome WorkingImport::conclude(const std::function<void(TerrainState &)> &apply) {
    // The hook is empty by default, and calling an empty std::function would throw.
    if (beforeConvert_)
        beforeConvert_();
    // A failed conversion returns before apply runs, though the hook has already run;
    // importRasters copies this outcome into its result.
    if (!convertImportPicture(graphics_, picturePath_, rasterPath_, info_))
        return Outcome::fileFailure("cannot turn the import picture into the working raster " +
                                    quotedPath(rasterPath_));
    apply(state_);
    return Outcome::success();
}

ImportRows &PictureImport::rows() {
    if (!rows_)
        rows_ = importPictureRows(path_);
    return *rows_;
}

} // namespace orvanta
