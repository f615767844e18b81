/*
 * Keeps the program's temporary files in one folder of their own: create makes it under the given
 * root or the system's temporary folder, path gives each kind of file its fixed name in it, and
 * removeAll deletes the lot. The folder's path is the only state used here, and an empty one means
 * that there is no folder to remove.
 */
#include "terrain/working_folder.h"

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <system_error>
#include <unistd.h>
#include <vector>

#include "terrain/file_util.h"

namespace orvanta {

const char *workingFileName(WorkingFile f) {
    switch (f) {
    case WorkingFile::Raster: return "temp.bmp";
    case WorkingFile::ImportPicture: return "temp.ppm";
    case WorkingFile::EditScratch: return "temp.dat";
    case WorkingFile::ExchangeBitmap: return "temp1.bmp";
    case WorkingFile::Inf: return "temp.inf";
    case WorkingFile::Dem: return "temp.dem";
    case WorkingFile::Tmf: return "temp.tmf";
    case WorkingFile::CompressedTmf: return "temp1.tmf";
    }
    return "";
}

std::string temporaryRoot() {
    for (const char *var : {"TEMP", "TMP"}) {
        const char *v = std::getenv(var);
        // An empty variable counts as unset.
        if (v && *v)
            return v;
    }
#ifdef P_tmpdir
    return P_tmpdir;
#else
    return "/tmp";
#endif
}

std::optional<WorkingFolder> WorkingFolder::create(const std::string &root) {
    std::string base = root.empty() ? temporaryRoot() : root;
    // Drops trailing slashes but keeps a lone one: "/tmp//" becomes "/tmp".
    while (base.size() > 1 && base.back() == '/')
        base.pop_back();
    std::string pattern = base + "/orvanta-XXXXXX";
    std::vector<char> name(pattern.begin(), pattern.end());
    name.push_back('\0');
    // mkdtemp creates the folder with mode 0700 under a name nobody could
    // have prepared.
    if (!::mkdtemp(name.data()))
        return std::nullopt;
    return WorkingFolder(std::string(name.data()));
}

WorkingFolder::WorkingFolder(WorkingFolder &&other) noexcept : dir_(std::move(other.dir_)) {
    // A moved-from string may hold anything, so it is cleared; otherwise removeAll on the old
    // object could delete the folder now owned by the new one.
    other.dir_.clear();
}

WorkingFolder &WorkingFolder::operator=(WorkingFolder &&other) noexcept {
    dir_ = std::move(other.dir_);
    other.dir_.clear();
    return *this;
}

std::string WorkingFolder::path(WorkingFile f) const { return dir_ + "/" + workingFileName(f); }

void WorkingFolder::removeAll() {
    if (dir_.empty())
        return;
    for (WorkingFile f : {WorkingFile::Raster, WorkingFile::Tmf, WorkingFile::CompressedTmf,
                          WorkingFile::ImportPicture, WorkingFile::Dem, WorkingFile::Inf,
                          WorkingFile::EditScratch, WorkingFile::ExchangeBitmap})
        removeQuietly(path(f));
    // With an error code the call reports failure through ec, which is ignored, instead of
    // throwing.
    std::error_code ec;
    // remove_all removes symbolic links themselves, never what they point to.
    std::filesystem::remove_all(dir_, ec);
}

} // namespace orvanta
