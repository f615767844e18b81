// The working files: one private folder per run, created under the temporary
// folder with a unique name and mode 0700, holding the fixed file names that
// carry the terrain between the steps and the outside tools.
#pragma once

#include <optional>
#include <string>

#include "terrain/operation/outcome.h"

namespace orvanta {

enum class WorkingFile {
    Raster,         // temp.bmp: the working raster
    ImportPicture,  // temp.ppm: the P6 picture every import writes
    EditScratch,    // temp.dat: scratch raster of the whole-terrain edits
    ExchangeBitmap, // temp1.bmp: grey picture for the paint program
    Inf,            // temp.inf: the INF of the BGL build
    Dem,            // temp.dem: raw elevations of the BGL build
    Tmf,            // temp.tmf: written by the resampler
    CompressedTmf,  // temp1.tmf: written by the compressor
};

const char *workingFileName(WorkingFile f);

// TMPDIR (this system's own convention), then TEMP, then TMP, then the
// system temporary folder (P_tmpdir, "/tmp"); a variable set to an empty
// text counts as unset.
std::string temporaryRoot();

// Removes the working folders under root (temporaryRoot() when empty) that
// runs of this user left behind when they were killed: folders
// "orvanta-PID-XXXXXX" whose process is gone.
void removeStaleWorkingFolders(const std::string &root = {});

struct NewWorkingFolder;

class WorkingFolder {
public:
    // Creates a new private folder under root (temporaryRoot() when empty).
    static std::optional<WorkingFolder> create(const std::string &root = {});
    // The same, with why no folder could be made: a file failure, "cannot
    // make a working folder in 'ROOT': " and the system's reason.
    static NewWorkingFolder make(const std::string &root = {});

    WorkingFolder(WorkingFolder &&other) noexcept;
    WorkingFolder &operator=(WorkingFolder &&other) noexcept;
    WorkingFolder(const WorkingFolder &) = delete;
    WorkingFolder &operator=(const WorkingFolder &) = delete;
    ~WorkingFolder() = default; // removal is an explicit step of closing

    const std::string &dir() const { return dir_; }
    std::string path(WorkingFile f) const;

    // Deletes the working files in the order in which the program's close
    // removes them (raster, the two TMFs, import picture, DEM, INF, scratch,
    // exchange bitmap), then whatever else was left in the folder, then the
    // folder. Every failure is ignored.
    void removeAll();

private:
    explicit WorkingFolder(std::string dir) : dir_(std::move(dir)) {}
    std::string dir_;
};

struct NewWorkingFolder : Outcome {
    std::optional<WorkingFolder> folder;
};

} // namespace orvanta
