// Where an import's rows go and how its terrain is put in place. Each import
// both front ends offer is one call that checks the request, writes the
// rows into its target and has the target put the terrain in place: the
// window's target (WorkingImport) writes the import picture and converts it
// into the working raster, its terrain state changed only then;
// orvanta-batch's writes the rows straight into the companion bitmap it
// saves with the new project.
#pragma once

#include <functional>
#include <memory>
#include <string>
#include <utility>

#include "terrain/bitmap/import_picture.h"
#include "terrain/bitmap/picinfo.h"
#include "terrain/operation/outcome.h"
#include "terrain/raster/terrain_state.h"

namespace orvanta {

class ImportTarget {
public:
    virtual ~ImportTarget() = default;
    // The rows the import writes, asked once the request is accepted.
    virtual ImportRows &rows() = 0;
    // Once the rows are finished: the terrain put in place, and the
    // target's terrain state changed by apply as the import changes it.
    // Not called after a refusal, a failure or a cancel.
    virtual Outcome conclude(const std::function<void(TerrainState &)> &apply) = 0;
};

// The desktop's import: the rows go into the import picture at
// picturePath, which the graphics library turns into the working raster at
// rasterPath; state is the window's, changed only once the raster is in.
// beforeConvert runs just before the raster changes (where the window
// makes its history step when the import began in a dialog).
class WorkingImport final : public ImportTarget {
public:
    WorkingImport(TerrainState &state, std::string picturePath, std::string rasterPath,
                  const GraphicsRoutines &graphics, PicInfo &info, std::function<void()> beforeConvert = {});
    ImportRows &rows() override;
    Outcome conclude(const std::function<void(TerrainState &)> &apply) override;

private:
    TerrainState &state_;
    std::string picturePath_, rasterPath_;
    const GraphicsRoutines &graphics_;
    PicInfo &info_;
    std::function<void()> beforeConvert_;
    std::unique_ptr<ImportRows> rows_;
};

// The import picture alone, at path: what the import dialog's Get Data
// makes when no caller named a target of its own.
class PictureImport final : public ImportTarget {
public:
    explicit PictureImport(std::string path) : path_(std::move(path)) {}
    ImportRows &rows() override;
    Outcome conclude(const std::function<void(TerrainState &)> &) override { return Outcome::success(); }

private:
    std::string path_;
    std::unique_ptr<ImportRows> rows_;
};

} // namespace orvanta
