// The history of the steps that change the terrain, for Undo and Redo.
//
// A brush stroke is kept as the cells it changed, with their colours
// before and after. Every other step (a whole-terrain edit, a change of
// resolution, an import, a project load, the return from the paint
// program) is kept as a snapshot of what it changes: the working raster,
// the view's picture where it is not the raster's (strokes not yet
// committed), the terrain state and the fields that describe that terrain
// (where it lies, what it covers). The settings of the window (base
// elevation, LOD, compression, paths) are the user's and stay as they are,
// except for a project load, which sets some of them from the project: its
// step keeps those as they stood before it and as it set them. Snapshot
// files live in a folder of the run's working folder and go with it.
//
// The history holds up to a number of steps and of bytes (20 and 2 GB in
// the program), dropping the oldest steps first.
#pragma once

#include <cstdint>
#include <deque>
#include <optional>
#include <string>
#include <vector>

#include "terrain/raster/terrain_state.h"

namespace orvanta {

// One cell a stroke painted: its colour (0x00BBGGRR) before and after.
struct PixelChange {
    std::int32_t x, y;
    std::uint32_t before, after;
};

// The terrain state a snapshot keeps: what describes the raster. The
// source folder (demDir) is a path of the user's and is not kept.
struct KeptState {
    std::int32_t rows = 0, cols = 0;
    double cellSize = 0;
    std::int32_t minAlt = 0, maxAlt = 0, altBand = 0;
    bool pictureEdited = false;

    static KeptState of(const TerrainState &state);
    // Puts the kept fields back into state; the rest of it stays.
    void restoreInto(TerrainState &state) const;
    bool operator==(const KeptState &) const = default;
};

// The window's fields that describe the terrain: the hemispheres (list
// indexes), the degrees and minutes of the north-west corner, and the
// width and height in minutes.
struct TerrainFields {
    std::int32_t latitudeHemisphere = 0, longitudeHemisphere = 0;
    double latitudeDegrees = 0, latitudeMinutes = 0, longitudeDegrees = 0, longitudeMinutes = 0;
    double widthMinutes = 0, heightMinutes = 0;
    bool operator==(const TerrainFields &) const = default;
};

// The settings a project load sets: the LOD (list index), the base
// elevation and "Use Compression ".
struct LoadSettings {
    std::int32_t levelOfDetail = 0;
    double baseElevation = 0;
    bool compression = false;
    bool operator==(const LoadSettings &) const = default;
};

struct Snapshot {
    std::string raster;  // a file of the history holding the raster; empty when there was none
    std::string picture; // a file holding the picture's rows where it is not the raster's
    enum class Picture { None, AsRaster, Own } pictureKind = Picture::None;
    std::int32_t pictureWidth = 0, pictureHeight = 0;
    KeptState state;
    TerrainFields fields;
    // A project load's step: the settings this snapshot gives back, and
    // those the way back from it gives.
    std::optional<LoadSettings> settings, settingsOther;
};

// A file as it was last written: which file a path names, its size and the
// time of its last write (in nanoseconds). A rename keeps all of them (the
// history moves rasters in and out of its folder); a write sets the time,
// and a file put in the path's place is another file.
struct FileIdentity {
    std::uint64_t device = 0, inode = 0;
    std::int64_t size = 0, modified = 0;
    static std::optional<FileIdentity> of(const std::string &path);
    bool operator==(const FileIdentity &) const = default;
};

struct HistoryStep {
    bool stroke = false;
    std::vector<PixelChange> changes; // a stroke's cells
    Snapshot snapshot;                // otherwise: the state the step goes back (or on) to
    std::int64_t bytes = 0;           // what the step takes on disk and in memory
};

class EditHistory {
public:
    static constexpr int kSteps = 20;
    static constexpr std::int64_t kBytes = 2LL << 30;

    // Snapshot files go in `folder`, created when first needed.
    explicit EditHistory(std::string folder, int maxSteps = kSteps, std::int64_t maxBytes = kBytes);
    ~EditHistory();
    EditHistory(const EditHistory &) = delete;
    EditHistory &operator=(const EditHistory &) = delete;

    // A new name in the folder for a snapshot file ("" when the folder
    // cannot be made).
    std::string newFile(const char *kind);

    // A new step: the steps undone before it cannot be redone any more. The
    // oldest steps are dropped to keep within the bounds; false (and the
    // step dropped) when the step alone is beyond them.
    bool record(HistoryStep step);
    // Whether a step of this many bytes can be kept at all.
    bool fits(std::int64_t bytes) const { return maxSteps_ > 0 && bytes <= maxBytes_; }

    bool canUndo() const { return !undo_.empty(); }
    bool canRedo() const { return !redo_.empty(); }
    // The newest step to undo (or redo), taken out of the history; put it
    // back with the counterpart when it is done.
    HistoryStep takeUndo();
    HistoryStep takeRedo();
    void pushRedo(HistoryStep step);
    void pushUndo(HistoryStep step);

    // Forgets every step and removes their files.
    void clear();

    // What the history knows of the view's picture without reading the
    // raster: notePictureIs says that the picture with this key (its
    // contents' identity, which changes with every change to them) holds
    // the cells of the raster file as it stands now; pictureIs whether that
    // is still so, the picture and the file unchanged since. A note is
    // taken only once the clock has passed the file's last write, so that
    // any later write gives the file another time.
    void notePictureIs(std::uint64_t pictureKey, const std::string &raster);
    bool pictureIs(std::uint64_t pictureKey, const std::string &raster) const;

    std::size_t undoCount() const { return undo_.size(); }
    std::size_t redoCount() const { return redo_.size(); }
    std::int64_t bytes() const;
    const std::string &folder() const { return folder_; }

    // What a snapshot's files take on disk.
    static std::int64_t snapshotBytes(const Snapshot &s);
    // Removes a step's files.
    static void discard(const HistoryStep &step);

private:
    void trim();

    std::string folder_;
    int maxSteps_;
    std::int64_t maxBytes_;
    std::deque<HistoryStep> undo_, redo_;
    std::uint64_t counter_ = 0;
    struct PictureNote {
        std::uint64_t key;
        FileIdentity raster;
    };
    std::optional<PictureNote> picture_;
};

// The step that leads back to where `taken` came from, once taken's
// snapshot is restored: `now` is what stood before that (the raster and
// picture moved aside, the terrain state, the fields that described it).
// A load's settings change sides: the way back gives what the load set.
HistoryStep stepBack(const HistoryStep &taken, Snapshot now);

// Copies a file (the raster into a snapshot); false when it cannot be
// copied in full, and nothing is left at `to` then.
bool copyWhole(const std::string &from, const std::string &to);
// Moves a file within the working folder, replacing `to`.
bool moveOver(const std::string &from, const std::string &to);

} // namespace orvanta
