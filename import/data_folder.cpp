#include "import/data_folder.h"

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <fcntl.h>
#include <filesystem>
#include <functional>
#include <map>
#include <sys/file.h>
#include <cmath>
#include <cstring>
#include <dirent.h>
#include <set>
#include <sys/stat.h>
#include <unistd.h>
#include <utility>

#include "import/gdal_loader.h"
#include "import/raster_import.h"
#include "terrain/files/file_util.h"

namespace orvanta {

namespace {

std::string quoted(const std::string &path) { return "'" + path + "'"; }

bool endsWithZip(const std::string &path) {
    if (path.size() < 4)
        return false;
    std::string tail = path.substr(path.size() - 4);
    std::transform(tail.begin(), tail.end(), tail.begin(),
                   [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    return tail == ".zip";
}

// A file that looked like a raster and cannot be used, with the note
// saying why.
struct Problem {
    std::string path;
    std::string note;
};

struct Collector {
    std::string key;
    std::vector<FoundSource> *sources;
    std::vector<Problem> *problems;
    std::size_t members = 0;

    static void found(void *context, const OrvantaFootprint *f) {
        auto *c = static_cast<Collector *>(context);
        ++c->members;
        if (f->status == kOrvantaDone) {
            std::string key = c->key;
            const std::string path = f->path;
            // A member of an archive sorts under the archive, by its name in it.
            if (const std::size_t brace = path.find("}/");
                path.rfind("/vsizip/{", 0) == 0 && brace != std::string::npos)
                key += path.substr(brace + 1);
            std::vector<std::string> files;
            for (const char *const *n = f->files; n && *n; ++n)
                files.push_back(*n);
            FoundSource found;
            found.path = path;
            found.key = key;
            found.footprint = DegreeBox{f->west, f->south, f->east, f->north};
            found.cellDegrees = f->cellDegrees;
            found.files = std::move(files);
            if (const std::size_t brace = path.find("}/");
                path.rfind("/vsizip/{", 0) == 0 && brace != std::string::npos)
                found.member = path.substr(brace + 2);
            found.width = f->width;
            found.height = f->height;
            found.crs = f->crs ? f->crs : "";
            c->sources->push_back(std::move(found));
        } else if (f->status == kOrvantaFileProblem) {
            c->problems->push_back({f->path, std::string(f->message) + "; passed over"});
        }
    }
};

// One file through the module: its rasters into sources, a problem into
// problems.
// A path of GDAL's own (/vsizip/...) is not checked here.
void surveyFile(const GdalModule &module, const std::string &path, const std::string &key,
                std::vector<FoundSource> &sources, std::vector<Problem> &problems) {
    if (!isGdalVirtualPath(path) && ::access(path.c_str(), R_OK) != 0) {
        problems.push_back({path, "cannot read " + quoted(path) + ": " + std::strerror(errno) + "; passed over"});
        return;
    }
    Collector c{key, &sources, &problems};
    OrvantaSurveyArgs args{path.c_str(), &c, &Collector::found};
    OrvantaSurveyOutcome outcome{};
    module.survey(&args, &outcome);
    if (outcome.status != kOrvantaDone)
        problems.push_back({path, std::string(outcome.message) + "; passed over"});
}

// The folder's entries in byte order of their names, "." and ".." left out.
bool entriesOf(const std::string &folder, std::vector<std::string> &names, std::string &problem) {
    DIR *d = ::opendir(folder.c_str());
    if (!d) {
        problem = std::strerror(errno);
        return false;
    }
    errno = 0;
    while (const dirent *e = ::readdir(d)) {
        const std::string name = e->d_name;
        if (name != "." && name != "..")
            names.push_back(name);
    }
    const int error = errno;
    ::closedir(d);
    if (error != 0) {
        problem = std::strerror(error);
        return false;
    }
    std::sort(names.begin(), names.end());
    return true;
}

// A file below the folder, as the walk found it.
struct FileEntry {
    std::string path, key;
    std::int64_t size, mtimeNs;
};

std::int64_t mtimeOf(const struct stat &st) {
    return static_cast<std::int64_t>(st.st_mtim.tv_sec) * 1000000000 + st.st_mtim.tv_nsec;
}

// A folder's modification time as the index keeps it: 0 (not to be
// trusted) when it is so recent that an entry made in the same tick of the
// clock would leave it as it is.
std::int64_t trustedMtime(const struct stat &st) {
    struct timespec now {};
    ::clock_gettime(CLOCK_REALTIME, &now);
    const std::int64_t at = static_cast<std::int64_t>(now.tv_sec) * 1000000000 + now.tv_nsec;
    const std::int64_t m = mtimeOf(st);
    return at - m < 2'000'000'000LL ? 0 : m;
}

struct Walk {
    FolderSurvey &survey;
    std::vector<FileEntry> &files;
    std::set<std::pair<dev_t, ino_t>> visited;
    std::map<std::string, std::int64_t> folders; // each folder read, by its place: its modification time
    // Of the notes, those that a later walk says again whatever changed
    // (links leading back); any other (a dangling link, a folder that
    // cannot be read) may change without a folder's time changing.
    std::vector<std::pair<std::string, bool>> notes;

    void note(std::string line, bool stable) {
        notes.push_back({line, stable});
        survey.notes.push_back(std::move(line));
    }

    // Returns false when the folder itself cannot be read.
    bool folder(const std::string &path, const std::string &key, std::string &problem) {
        std::vector<std::string> names;
        if (!entriesOf(path, names, problem))
            return false;
        for (const std::string &name : names) {
            const std::string child = path + (path.back() == '/' ? "" : "/") + name;
            const std::string childKey = key.empty() ? name : key + "/" + name;
            struct stat st {};
            if (::stat(child.c_str(), &st) != 0) {
                // A dangling link, or links that lead round in a circle.
                note("cannot read " + quoted(child) + ": " + std::strerror(errno) + "; passed over", false);
                continue;
            }
            if (S_ISDIR(st.st_mode)) {
                if (!visited.insert({st.st_dev, st.st_ino}).second) {
                    note(quoted(child) + " leads to a folder read already; passed over", true);
                    continue;
                }
                folders[childKey] = trustedMtime(st);
                std::string why;
                if (!folder(child, childKey, why))
                    note("cannot read the folder " + quoted(child) + ": " + why + "; passed over", false);
            } else if (S_ISREG(st.st_mode)) {
                files.push_back({child, childKey, static_cast<std::int64_t>(st.st_size), mtimeOf(st)});
            }
        }
        return true;
    }
};

// A file GDAL also opens as a raster of its own though it belongs to
// another (the .prj beside a GTOPO30 tile's .hdr, read as a raw raster by
// the header's driver) is that raster's side file, not a source.
void dropSideFiles(std::vector<FoundSource> &sources) {
    std::set<std::string> owned;
    for (const FoundSource &s : sources)
        for (const std::string &f : s.files)
            if (f != s.path)
                owned.insert(f);
    std::vector<bool> side(sources.size(), false);
    for (std::size_t i = 0; i < sources.size(); ++i) {
        const FoundSource &s = sources[i];
        if (!owned.count(s.path))
            continue;
        // A side file of a raster that is not in turn one of its own.
        for (const FoundSource &other : sources)
            if (&other != &s && std::find(other.files.begin(), other.files.end(), s.path) != other.files.end() &&
                std::find(s.files.begin(), s.files.end(), other.path) == s.files.end())
                side[i] = true;
    }
    std::vector<FoundSource> kept;
    for (std::size_t i = 0; i < sources.size(); ++i)
        if (!side[i])
            kept.push_back(std::move(sources[i]));
    sources = std::move(kept);
}

// Finest first, then by name: the order inside one folder.
void sortFound(std::vector<FoundSource> &sources) {
    dropSideFiles(sources);
    std::stable_sort(sources.begin(), sources.end(), [](const FoundSource &a, const FoundSource &b) {
        const double scale = std::max(a.cellDegrees, b.cellDegrees);
        if (std::fabs(a.cellDegrees - b.cellDegrees) > 1e-9 * scale)
            return a.cellDegrees < b.cellDegrees;
        return a.key < b.key;
    });
}

} // namespace

bool isSourceFolder(const std::string &path) {
    struct stat st {};
    return ::stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

std::string folderIndexPath(const std::string &folder) {
    std::string cache;
    if (const char *xdg = std::getenv("XDG_CACHE_HOME"); xdg && *xdg == '/')
        cache = xdg;
    else if (const char *home = std::getenv("HOME"); home && *home)
        cache = std::string(home) + "/.cache";
    else
        return {};
    char *real = ::realpath(folder.c_str(), nullptr);
    if (!real)
        return {};
    const std::string canonical = real;
    std::free(real);
    // FNV-1a of the real path: one index a folder, whatever path names it.
    std::uint64_t hash = 1469598103934665603ULL;
    for (const unsigned char c : canonical) {
        hash ^= c;
        hash *= 1099511628211ULL;
    }
    char name[40];
    std::snprintf(name, sizeof name, "folder-%016llx.gpkg", static_cast<unsigned long long>(hash));
    return cache + "/orvanta/" + name;
}

namespace {

using Stamp = std::pair<std::int64_t, std::int64_t>; // size, modification time

// What a survey of one file gave, as the index keeps it.
struct FileResult {
    std::int64_t size = 0, mtimeNs = 0;
    std::vector<FoundSource> sources; // relative to the folder: path and files are keys
    // The side files' stamps as they were when the file was read, by key;
    // a side file not named here is recorded with the stamp the walk saw.
    std::map<std::string, Stamp> sides;
};

FolderReadHook &readHook() {
    static FolderReadHook hook;
    return hook;
}

std::string realPathOf(const std::string &path) {
    char *real = ::realpath(path.c_str(), nullptr);
    if (!real)
        return {};
    std::string r = real;
    std::free(real);
    return r;
}

struct IndexReader {
    std::map<std::string, FileResult> files;
    std::map<std::string, std::int64_t> folders;
    std::map<std::string, std::pair<std::int64_t, std::int64_t>> unreadable; // size, modification time
    std::vector<std::pair<std::string, bool>> notes;
    // The side files of the rasters read, with the size and time each had.
    std::map<std::string, std::pair<std::int64_t, std::int64_t>> sideStamps;

    static void found(void *context, const OrvantaIndexRecord *r) {
        auto *reader = static_cast<IndexReader *>(context);
        if (r->raster == -1) {
            reader->folders[r->file] = r->mtimeNs;
            return;
        }
        if (r->raster == -2) {
            reader->unreadable[r->file] = {r->size, r->mtimeNs};
            return;
        }
        if (r->raster == -3) {
            reader->notes.push_back({r->file, r->size == 0});
            return;
        }
        FileResult &f = reader->files[r->file];
        f.size = r->size;
        f.mtimeNs = r->mtimeNs;
        if (!r->raster)
            return;
        FoundSource s;
        s.key = r->file;
        s.member = r->member;
        if (!s.member.empty())
            s.key += "/" + s.member;
        s.footprint = DegreeBox{r->west, r->south, r->east, r->north};
        s.cellDegrees = r->cellDegrees;
        s.width = r->width;
        s.height = r->height;
        s.crs = r->crs;
        std::string side = r->sideFiles;
        for (std::size_t at = 0; at < side.size();) {
            const std::size_t end = std::min(side.find('\n', at), side.size());
            if (end > at) {
                // "place\tsize\ttime", or the place alone.
                const std::string line = side.substr(at, end - at);
                const std::size_t tab = line.find('\t');
                s.files.push_back(line.substr(0, tab));
                if (tab != std::string::npos) {
                    long long size = 0, mtime = 0;
                    if (std::sscanf(line.c_str() + tab, "\t%lld\t%lld", &size, &mtime) == 2)
                        reader->sideStamps[s.files.back()] = {size, mtime};
                }
            }
            at = end + 1;
        }
        f.sources.push_back(std::move(s));
    }

    // Reads the index at indexPath of the folder whose real path is real,
    // of this version; area (west, south, east, north), when given, leaves
    // out the rasters that do not meet it. False when there is no such
    // index or it cannot be read.
    bool read(const GdalModule &module, const std::string &indexPath, const std::string &real,
              const double *area = nullptr) {
        OrvantaIndexArgs args{};
        args.path = indexPath.c_str();
        args.folder = real.c_str();
        args.version = kFolderIndexVersion;
        args.context = this;
        args.found = &IndexReader::found;
        args.area = area;
        OrvantaSurveyOutcome outcome{};
        module.readIndex(&args, &outcome);
        return outcome.status == kOrvantaDone;
    }
};

// The path GDAL opens for a source of the index, below folder.
std::string pathBelow(const std::string &folder, const std::string &file, const std::string &member) {
    const std::string at = folder + (folder.back() == '/' ? "" : "/") + file;
    return member.empty() ? at : "/vsizip/{" + at + "}/" + member;
}

// A path below folder as its place there, "" for one elsewhere.
std::string keyBelow(const std::string &folder, const std::string &path) {
    const std::string prefix = folder + (folder.back() == '/' ? "" : "/");
    return path.rfind(prefix, 0) == 0 ? path.substr(prefix.size()) : std::string();
}

bool syncFile(const std::string &path) {
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0)
        return false;
    const bool synced = ::fsync(fd) == 0;
    ::close(fd);
    return synced;
}

// Writes the index anew: under the folder's lock, into a file of its own,
// renamed over the old one. Failing to write it costs only the next run's
// time, so it is not an error of the survey.
// What the walk saw besides the files: the folders with their times, the
// files that could not be read and the walk's notes.
struct WalkRecord {
    std::map<std::string, std::int64_t> folders;
    std::vector<FileEntry> unreadable;
    std::vector<std::pair<std::string, bool>> notes;
};

void writeFolderIndex(const GdalModule &module, const std::string &indexPath, const std::string &real,
                      const std::map<std::string, FileResult> &results, const WalkRecord &walk) {
    const std::string dir = folderOf(indexPath);
    std::error_code ec;
    std::filesystem::create_directories(dir, ec);
    const std::string lockPath = indexPath + ".lock";
    const int lock = ::open(lockPath.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
    if (lock < 0)
        return;
    struct Unlock {
        int fd;
        ~Unlock() { ::close(fd); }
    } unlock{lock};
    if (::flock(lock, LOCK_EX) != 0)
        return;
    std::vector<OrvantaIndexRecord> records;
    std::vector<std::string> sides; // kept while the records point into them
    std::size_t count = 0;
    for (const auto &[file, r] : results)
        count += std::max<std::size_t>(1, r.sources.size());
    sides.reserve(count);
    for (const auto &[key, mtime] : walk.folders)
        records.push_back(OrvantaIndexRecord{key.c_str(), 0, mtime, -1, "", 0, 0, 0, 0, 0, 0, 0, "", ""});
    for (const FileEntry &e : walk.unreadable)
        records.push_back(OrvantaIndexRecord{e.key.c_str(), e.size, e.mtimeNs, -2, "", 0, 0, 0, 0, 0, 0, 0, "", ""});
    for (const auto &[line, stable] : walk.notes)
        records.push_back(OrvantaIndexRecord{line.c_str(), stable ? 0 : 1, 0, -3, "", 0, 0, 0, 0, 0, 0, 0, "", ""});
    for (const auto &[file, r] : results) {
        if (r.sources.empty()) {
            records.push_back(OrvantaIndexRecord{file.c_str(), r.size, r.mtimeNs, 0, "", 0, 0, 0, 0, 0, 0, 0, "", ""});
            continue;
        }
        for (const FoundSource &s : r.sources) {
            std::string side;
            // Each with the size and time it had, so that a survey from the
            // index alone sees a side file that changed.
            for (const std::string &f : s.files) {
                side += f;
                if (const auto read = r.sides.find(f); read != r.sides.end())
                    side += "\t" + std::to_string(read->second.first) + "\t" + std::to_string(read->second.second);
                else if (const auto it = results.find(f); it != results.end())
                    side += "\t" + std::to_string(it->second.size) + "\t" + std::to_string(it->second.mtimeNs);
                side += "\n";
            }
            sides.push_back(std::move(side));
            records.push_back(OrvantaIndexRecord{file.c_str(), r.size, r.mtimeNs, 1, s.member.c_str(), s.footprint.west,
                                                 s.footprint.south, s.footprint.east, s.footprint.north, s.cellDegrees,
                                                 s.width, s.height, s.crs.c_str(), sides.back().c_str()});
        }
    }
    const std::string temporary = indexPath + ".new-" + std::to_string(::getpid());
    ::unlink(temporary.c_str());
    OrvantaIndexArgs args{};
    args.path = temporary.c_str();
    args.folder = real.c_str();
    args.version = kFolderIndexVersion;
    args.records = records.data();
    args.recordCount = static_cast<std::int64_t>(records.size());
    OrvantaSurveyOutcome outcome{};
    module.writeIndex(&args, &outcome);
    if (outcome.status == kOrvantaDone && syncFile(temporary) && ::rename(temporary.c_str(), indexPath.c_str()) == 0)
        return;
    ::unlink(temporary.c_str());
}

// The survey of a folder for an area from its index alone, when nothing the
// area needs changed: every folder below keeps the modification time the
// index recorded (so no file appeared or vanished), and each file the area
// needs, each file that holds no raster and each that could not be read keeps
// its size and time. Only those files are looked at; the ones that could not
// be read are tried again. False when any of it does not hold: the caller
// walks the folder.
bool surveyFromIndex(const GdalModule &module, const std::string &folder, const std::string &real,
                     const std::string &indexPath, const DegreeBox &area, FolderSurvey &survey,
                     std::vector<Problem> &problems) {
    IndexReader index;
    const double box[4] = {area.west, area.south, area.east, area.north};
    if (!index.read(module, indexPath, real, box) || !index.folders.count(""))
        return false;
    auto same = [](const std::string &path, std::int64_t size, std::int64_t mtime, bool isFolder) {
        struct stat st {};
        if (::stat(path.c_str(), &st) != 0 || mtimeOf(st) != mtime)
            return false;
        return isFolder ? S_ISDIR(st.st_mode) : S_ISREG(st.st_mode) && static_cast<std::int64_t>(st.st_size) == size;
    };
    for (const auto &[key, mtime] : index.folders)
        if (mtime == 0 || !same(key.empty() ? folder : pathBelow(folder, key, ""), 0, mtime, true))
            return false;
    for (const auto &note : index.notes)
        if (!note.second)
            return false;
    for (const auto &[key, r] : index.files) {
        if (!same(pathBelow(folder, key, ""), r.size, r.mtimeNs, false))
            return false;
        for (const FoundSource &f : r.sources)
            for (const std::string &side : f.files) {
                const auto stamp = index.sideStamps.find(side);
                if (stamp == index.sideStamps.end() ||
                    !same(pathBelow(folder, side, ""), stamp->second.first, stamp->second.second, false))
                    return false;
            }
    }
    std::vector<FoundSource> sources;
    std::vector<Problem> again;
    for (const auto &[key, sizeAndTime] : index.unreadable) {
        const std::string path = pathBelow(folder, key, "");
        if (!same(path, sizeAndTime.first, sizeAndTime.second, false))
            return false;
        const std::size_t before = again.size();
        surveyFile(module, path, key, sources, again);
        if (again.size() == before)
            return false; // readable now
    }
    for (const auto &[key, r] : index.files)
        for (FoundSource s : r.sources) {
            s.path = pathBelow(folder, key, s.member);
            for (std::string &f : s.files)
                f = pathBelow(folder, f, "");
            s.files.push_back(s.path);
            sources.push_back(std::move(s));
        }
    survey.sources = std::move(sources);
    for (const auto &note : index.notes)
        survey.notes.push_back(note.first);
    problems.insert(problems.end(), again.begin(), again.end());
    return true;
}

} // namespace

void setFolderReadHook(FolderReadHook hook) { readHook() = std::move(hook); }

FolderSurvey surveyFolder(const std::string &folder, bool useIndex, const DegreeBox *area,
                          const RowProgress &progress) {
    FolderSurvey survey;
    std::vector<Problem> problems;
    std::function<void()> pendingIndex; // written once the side files are known
    std::string problem;
    const GdalModule *module = gdalModule(problem);
    if (!module) {
        survey.kind = OutcomeKind::FileFailure;
        survey.reason = "cannot open the elevation module: " + problem;
        return survey;
    }
    const std::string real = useIndex ? realPathOf(folder) : std::string();
    const std::string indexPath = useIndex ? folderIndexPath(folder) : std::string();
    const bool folderGiven = isSourceFolder(folder);
    if (folderGiven && area && !indexPath.empty() && !real.empty())
        progress(0, 1);
    if (folderGiven && area && !indexPath.empty() && !real.empty() &&
        surveyFromIndex(*module, folder, real, indexPath, *area, survey, problems)) {
        // Nothing the area needs changed: the index stands as it is.
        progress(1, 1);
    } else if (folderGiven) {
        survey = FolderSurvey{};
        problems.clear();
        std::vector<FileEntry> files;
        Walk walk{survey, files, {}, {}, {}};
        struct stat st {};
        if (::stat(folder.c_str(), &st) == 0) {
            walk.visited.insert({st.st_dev, st.st_ino});
            walk.folders[""] = trustedMtime(st);
        }
        if (!walk.folder(folder, "", problem)) {
            survey.kind = OutcomeKind::FileFailure;
            survey.reason = "cannot read the folder " + quoted(folder) + ": " + problem;
            return survey;
        }
        IndexReader index;
        bool changed = true;
        if (!indexPath.empty() && !real.empty()) {
            if (!index.read(*module, indexPath, real))
                index.files.clear();
            else
                changed = false;
        }
        std::map<std::string, FileResult> results;
        std::set<std::string> unsettled; // files that changed while they were read
        std::int64_t looked = 0;
        const auto total = static_cast<std::int64_t>(files.size()) + 1; // the index written last
        progress(0, total);
        std::map<std::string, Stamp> walked; // each file's stamp as the walk saw it, by path
        for (const FileEntry &e : files)
            walked[e.path] = {e.size, e.mtimeNs};
        // A record stands while its file and every side file of its rasters
        // keep the stamps recorded (a GTOPO30 tile's extent is in its header).
        auto sidesKept = [&](const FileResult &r) {
            for (const FoundSource &f : r.sources)
                for (const std::string &side : f.files) {
                    const auto recorded = index.sideStamps.find(side);
                    const auto now = walked.find(pathBelow(folder, side, ""));
                    if (recorded == index.sideStamps.end() || now == walked.end() || recorded->second != now->second)
                        return false;
                }
            return true;
        };
        for (const FileEntry &e : files) {
            progress(looked++, total);
            // Stopped before the index is written: it stays as it was.
            if (progress.cancelled()) {
                survey = FolderSurvey{};
                survey.kind = OutcomeKind::Cancelled;
                survey.reason = "cancelled";
                return survey;
            }
            const auto hit = index.files.find(e.key);
            if (hit != index.files.end() && hit->second.size == e.size && hit->second.mtimeNs == e.mtimeNs &&
                sidesKept(hit->second)) {
                for (FoundSource s : hit->second.sources) {
                    s.path = pathBelow(folder, e.key, s.member);
                    for (std::string &f : s.files)
                        f = pathBelow(folder, f, "");
                    s.files.push_back(s.path);
                    survey.sources.push_back(std::move(s));
                }
                results[e.key] = hit->second;
                continue;
            }
            changed = true;
            // What is taken of a file is what it held: the file and the side
            // files of its rasters keep their size and time across the read,
            // else it is read again; one that changes at every read is passed
            // over with a note, neither taken nor recorded.
            constexpr int kReads = 3;
            std::map<std::string, Stamp> expected{{e.path, {e.size, e.mtimeNs}}};
            std::vector<FoundSource> found;
            const std::size_t problemsBefore = problems.size();
            bool settled = false;
            for (int read = 0; read < kReads && !settled; ++read) {
                found.clear();
                problems.resize(problemsBefore);
                surveyFile(*module, e.path, e.key, found, problems);
                if (const FolderReadHook &hook = readHook())
                    hook(e.path);
                std::map<std::string, Stamp> now;
                settled = true;
                auto check = [&](const std::string &path) {
                    struct stat st {};
                    if (::stat(path.c_str(), &st) != 0) {
                        settled = false;
                        return;
                    }
                    const Stamp stamp{static_cast<std::int64_t>(st.st_size), mtimeOf(st)};
                    now[path] = stamp;
                    // Before the first read a side file has the walk's stamp.
                    const auto was = expected.find(path);
                    const auto seen = walked.find(path);
                    if (was != expected.end() ? was->second != stamp : seen == walked.end() || seen->second != stamp)
                        settled = false;
                };
                check(e.path);
                for (const FoundSource &f : found)
                    for (const std::string &side : f.files)
                        if (side != f.path && !keyBelow(folder, side).empty())
                            check(side);
                expected = std::move(now);
            }
            if (!settled) {
                found.clear();
                problems.resize(problemsBefore);
                problems.push_back({e.path, quoted(e.path) + " changed while it was read; passed over"});
                unsettled.insert(e.key);
                continue;
            }
            // Recorded only when it read whole; a file that cannot be read
            // is tried again next time.
            if (problems.size() == problemsBefore) {
                FileResult r{expected[e.path].first, expected[e.path].second, {}, {}};
                for (const FoundSource &f : found) {
                    FoundSource kept = f;
                    kept.files.clear();
                    for (const std::string &side : f.files)
                        if (const std::string k = keyBelow(folder, side); !k.empty() && side != f.path) {
                            kept.files.push_back(k);
                            r.sides[k] = expected[side];
                        }
                    r.sources.push_back(std::move(kept));
                }
                results[e.key] = std::move(r);
            }
            survey.sources.insert(survey.sources.end(), found.begin(), found.end());
        }
        // A file that vanished is a change too.
        if (!changed && results.size() != index.files.size())
            changed = true;
        if (walk.folders != index.folders || walk.notes != index.notes)
            changed = true;
        if (!indexPath.empty() && !real.empty())
            pendingIndex = [&, indexPath, real, results, files, changed, unsettled,
                            walk = WalkRecord{walk.folders, {}, walk.notes}, before = index.unreadable]() mutable {
                // The side files of the rasters found, which their header's
                // driver took for rasters cut short, hold none of their own.
                std::set<std::string> owned;
                for (const FoundSource &f : survey.sources)
                    owned.insert(f.files.begin(), f.files.end());
                for (const FileEntry &e : files)
                    if (!results.count(e.key) && owned.count(e.path))
                        results[e.key] = FileResult{e.size, e.mtimeNs, {}, {}};
                // The files that could not be read, tried again by every
                // survey; one that changed while read is never taken as it
                // was (its time is recorded as none a file has).
                for (const FileEntry &e : files)
                    if (!results.count(e.key)) {
                        FileEntry kept = e;
                        if (unsettled.count(e.key))
                            kept.mtimeNs = -1;
                        walk.unreadable.push_back(kept);
                        const auto was = before.find(e.key);
                        if (was == before.end() || was->second != std::pair{kept.size, kept.mtimeNs})
                            changed = true;
                    }
                if (walk.unreadable.size() != before.size())
                    changed = true;
                if (changed)
                    writeFolderIndex(*module, indexPath, real, results, walk);
            };
    } else {
        // An archive named on its own stands for the files inside it.
        surveyFile(*module, folder, "", survey.sources, problems);
    }
    sortFound(survey.sources);
    // A side file of a raster found (its header, read as a raster of its own
    // and found cut short) is no problem.
    std::set<std::string> owned;
    for (const FoundSource &f : survey.sources)
        owned.insert(f.files.begin(), f.files.end());
    for (const Problem &p : problems)
        if (!owned.count(p.path))
            survey.notes.push_back(p.note);
    if (pendingIndex)
        pendingIndex();
    if (folderGiven)
        progress(1, 1);
    if (survey.sources.empty()) {
        survey.kind = OutcomeKind::Refused;
        survey.reason = quoted(folder) + " holds no elevation raster GDAL reads";
    }
    return survey;
}

ResolvedSources resolveSources(const std::vector<std::string> &named, const CellGrid &grid, bool useIndex,
                               const RowProgress &progress) {
    ResolvedSources resolved;
    const DegreeBox area = gridBoxOf(grid);
    std::string emptyFolder;
    for (const std::string &source : named) {
        if (isSourceFolder(source) || (endsWithZip(source) && !isGdalVirtualPath(source))) {
            FolderSurvey survey = surveyFolder(source, useIndex, &area, progress);
            resolved.notes.insert(resolved.notes.end(), survey.notes.begin(), survey.notes.end());
            if (survey.kind == OutcomeKind::FileFailure || survey.kind == OutcomeKind::Cancelled) {
                static_cast<Outcome &>(resolved) = survey;
                return resolved;
            }
            if (!survey.ok()) {
                // Refused for holding no raster: the others may cover the area.
                resolved.notes.push_back(survey.reason);
                emptyFolder = survey.reason;
                continue;
            }
            // Across the antimeridian a file meets the area 360 degrees
            // from where it lies (W180 for cells past 180 E).
            for (const FoundSource &f : survey.sources)
                if (boxesMeet(f.footprint, area) ||
                    boxesMeet({f.footprint.west + 360, f.footprint.south, f.footprint.east + 360, f.footprint.north},
                              area) ||
                    boxesMeet({f.footprint.west - 360, f.footprint.south, f.footprint.east - 360, f.footprint.north},
                              area)) {
                    resolved.paths.push_back(f.path);
                    resolved.inFolder.push_back(true);
                }
            continue;
        }
        // A file named on its own goes to the import as it is.
        resolved.paths.push_back(source);
        resolved.inFolder.push_back(false);
    }
    if (resolved.paths.empty()) {
        resolved.kind = OutcomeKind::Refused;
        resolved.reason =
            !emptyFolder.empty() && named.size() == 1 ? emptyFolder : "no source covers any cell of the area";
        if (resolved.reason == emptyFolder)
            resolved.notes.pop_back();
    }
    return resolved;
}

TileListing listNeededTiles(TileScheme scheme, const ImportArea &chosen, const std::vector<std::string> &folders,
                            bool useIndex, const RowProgress &progress) {
    TileListing listing;
    for (SchemeTile &t : tilesForArea(scheme, chosen))
        listing.tiles.push_back({std::move(t), false, {}});
    if (folders.empty())
        return listing;
    // 3" cells over the area, from its north-west corner.
    constexpr double kCell = 3.0 / 3600.0;
    const CellGrid grid{.west = chosen.west,
                        .north = chosen.north,
                        .cellDegrees = kCell,
                        .cols = static_cast<int>(std::lround(chosen.widthMinutes * 20)),
                        .rows = static_cast<int>(std::lround(chosen.heightMinutes * 20))};
    const DegreeBox area = gridBoxOf(grid);
    std::vector<FoundSource> found;
    for (const std::string &folder : folders) {
        FolderSurvey survey = surveyFolder(folder, useIndex, &area, progress);
        listing.notes.insert(listing.notes.end(), survey.notes.begin(), survey.notes.end());
        if (survey.kind == OutcomeKind::FileFailure) {
            static_cast<Outcome &>(listing) = survey;
            return listing;
        }
        if (!survey.ok())
            listing.notes.push_back(survey.reason);
        found.insert(found.end(), survey.sources.begin(), survey.sources.end());
    }
    for (NeededTile &n : listing.tiles) {
        // The tile where it lies in the area's longitudes (past 180 E for
        // one across the antimeridian).
        DegreeBox e = n.tile.extent;
        for (const double shift : {0.0, 360.0, -360.0}) {
            const DegreeBox s{e.west + shift, e.south, e.east + shift, e.north};
            if (boxesMeet(s, area)) {
                e = s;
                break;
            }
        }
        const DegreeBox part{std::max(e.west, area.west), std::max(e.south, area.south), std::min(e.east, area.east),
                             std::min(e.north, area.north)};
        std::vector<DegreeBox> meeting;
        for (const FoundSource &f : found)
            for (const double shift : {0.0, 360.0, -360.0}) {
                const DegreeBox s{f.footprint.west + shift, f.footprint.south, f.footprint.east + shift,
                                  f.footprint.north};
                const DegreeBox common{std::max(s.west, part.west), std::max(s.south, part.south),
                                       std::min(s.east, part.east), std::min(s.north, part.north)};
                if (boxesMeet(s, part) && holdsCellCentre(grid, common)) {
                    n.sources.push_back(f.path);
                    meeting.push_back(s);
                    break;
                }
            }
        n.present = !meeting.empty() && cellsCovered(grid, part, meeting);
    }
    return listing;
}

} // namespace orvanta
