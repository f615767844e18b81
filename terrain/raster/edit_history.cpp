/*
 * Keeps undo and redo steps in two queues, newest at the back, and removes the snapshot files of
 * steps it drops. record adds a new step and empties the redo side; going back or forward takes a
 * step out, and its counterpart, built by stepBack for a snapshot, is pushed on the other side.
 * Every push trims both queues against one shared limit of steps and bytes. Separately, a note
 * ties a picture key to a raster file's identity, so a later match needs no read of the raster.
 */
#include "terrain/raster/edit_history.h"

#include <algorithm>
#include <cstdio>
#include <ctime>
#include <filesystem>
#include <sys/stat.h>
#include <system_error>

#include "terrain/files/file_util.h"

namespace orvanta {

namespace fs = std::filesystem;

KeptState KeptState::of(const TerrainState &state) {
    // Values go in by position and must follow the field order of KeptState; minAlt and maxAlt
    // swapped would still compile.
    return KeptState{state.rows,   state.cols,    state.cellSize,     state.minAlt,
                     state.maxAlt, state.altBand, state.pictureEdited};
}

void KeptState::restoreInto(TerrainState &state) const {
    state.rows = rows;
    state.cols = cols;
    state.cellSize = cellSize;
    state.minAlt = minAlt;
    state.maxAlt = maxAlt;
    state.altBand = altBand;
    state.pictureEdited = pictureEdited;
}

namespace {

std::int64_t nanoseconds(const timespec &t) { return static_cast<std::int64_t>(t.tv_sec) * 1000000000 + t.tv_nsec; }

} // namespace

std::optional<FileIdentity> FileIdentity::of(const std::string &path) {
    struct stat st {};
    if (::stat(path.c_str(), &st) != 0)
        return std::nullopt;
    return FileIdentity{static_cast<std::uint64_t>(st.st_dev), static_cast<std::uint64_t>(st.st_ino), st.st_size,
                        nanoseconds(st.st_mtim)};
}

void EditHistory::notePictureIs(std::uint64_t pictureKey, const std::string &raster) {
    // Dropping the old note first means that an early return below leaves none, and pictureIs then
    // answers false.
    picture_.reset();
    const std::optional<FileIdentity> file = FileIdentity::of(raster);
    // The file system stamps a write with its clock's tick; a write in the
    // tick of the last one could leave the time as it is. Once the tick has
    // passed, every write stamps a later time.
    timespec now{};
    if (!file || ::clock_gettime(CLOCK_REALTIME_COARSE, &now) != 0 || nanoseconds(now) <= file->modified)
        return;
    picture_ = PictureNote{pictureKey, *file};
}

bool EditHistory::pictureIs(std::uint64_t pictureKey, const std::string &raster) const {
    return picture_ && picture_->key == pictureKey && FileIdentity::of(raster) == picture_->raster;
}

EditHistory::EditHistory(std::string folder, int maxSteps, std::int64_t maxBytes)
    : folder_(std::move(folder)), maxSteps_(maxSteps), maxBytes_(maxBytes) {}

EditHistory::~EditHistory() { clear(); }

std::string EditHistory::newFile(const char *kind) {
    std::error_code ec;
    fs::create_directory(folder_, ec);
    ::chmod(folder_.c_str(), 0700);
    // This test decides, not the calls above, since a folder that already exists is no failure.
    // The counter moves only past it, so no name is given twice.
    if (!fs::is_directory(folder_, ec))
        return {};
    return folder_ + "/" + std::to_string(++counter_) + "." + kind;
}

std::int64_t EditHistory::snapshotBytes(const Snapshot &s) {
    std::int64_t n = 0;
    for (const std::string *f : {&s.raster, &s.picture})
        if (!f->empty())
            n += std::max(0LL, fileSize(*f));
    return n;
}

void EditHistory::discard(const HistoryStep &step) {
    if (!step.snapshot.raster.empty())
        removeQuietly(step.snapshot.raster);
    if (!step.snapshot.picture.empty())
        removeQuietly(step.snapshot.picture);
}

bool EditHistory::record(HistoryStep step) {
    // The redo side goes even when the new step is then refused for its size.
    for (const HistoryStep &s : redo_)
        discard(s);
    redo_.clear();
    if (step.bytes > maxBytes_ || maxSteps_ <= 0) {
        discard(step);
        return false;
    }
    undo_.push_back(std::move(step));
    trim();
    return true;
}

// Call only when canUndo is true, as back() on an empty deque is undefined. The step's files are
// the caller's from here: clear and trim no longer reach them.
HistoryStep EditHistory::takeUndo() {
    HistoryStep s = std::move(undo_.back());
    undo_.pop_back();
    return s;
}

HistoryStep EditHistory::takeRedo() {
    HistoryStep s = std::move(redo_.back());
    redo_.pop_back();
    return s;
}

void EditHistory::pushRedo(HistoryStep step) {
    redo_.push_back(std::move(step));
    trim();
}

void EditHistory::pushUndo(HistoryStep step) {
    undo_.push_back(std::move(step));
    trim();
}

std::int64_t EditHistory::bytes() const {
    std::int64_t n = 0;
    for (const auto *q : {&undo_, &redo_})
        for (const HistoryStep &s : *q)
            n += s.bytes;
    return n;
}

// The oldest steps go first: the far end of the undo side, then the far
// end of the redo side.
void EditHistory::trim() {
    // With a limit of 20, 15 undo and 6 redo steps make 21, so the front undo step goes. A step
    // beyond maxBytes_ by itself empties its own queue too.
    while (!undo_.empty() || !redo_.empty()) {
        const bool over = static_cast<int>(undo_.size() + redo_.size()) > maxSteps_ || bytes() > maxBytes_;
        if (!over)
            break;
        std::deque<HistoryStep> &q = undo_.empty() ? redo_ : undo_;
        discard(q.front());
        q.pop_front();
    }
}

void EditHistory::clear() {
    for (auto *q : {&undo_, &redo_}) {
        for (const HistoryStep &s : *q)
            discard(s);
        q->clear();
    }
}

HistoryStep stepBack(const HistoryStep &taken, Snapshot now) {
    HistoryStep back;
    back.snapshot = std::move(now);
    // If a load took the LOD from 2 to 4, taken holds 2 and the other side 4; back gives 4 and
    // keeps 2 for the next turn.
    back.snapshot.settings = taken.snapshot.settingsOther;
    back.snapshot.settingsOther = taken.snapshot.settings;
    back.bytes = EditHistory::snapshotBytes(back.snapshot);
    return back;
}

bool copyWhole(const std::string &from, const std::string &to) {
    std::error_code ec;
    const bool copied = fs::copy_file(from, to, fs::copy_options::overwrite_existing, ec);
    if (!copied || ec || fileSize(from) != fileSize(to)) {
        removeQuietly(to);
        return false;
    }
    return true;
}

bool moveOver(const std::string &from, const std::string &to) { return std::rename(from.c_str(), to.c_str()) == 0; }

} // namespace orvanta
