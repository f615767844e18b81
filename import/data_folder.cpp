#include "import/data_folder.h"

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstring>
#include <dirent.h>
#include <set>
#include <sys/stat.h>
#include <unistd.h>
#include <utility>

#include "import/gdal_loader.h"
#include "import/raster_import.h"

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
            c->sources->push_back(
                {path, key, DegreeBox{f->west, f->south, f->east, f->north}, f->cellDegrees, std::move(files)});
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

struct Walk {
    const GdalModule &module;
    FolderSurvey &survey;
    std::vector<Problem> &problems;
    std::set<std::pair<dev_t, ino_t>> visited;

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
                survey.notes.push_back("cannot read " + quoted(child) + ": " + std::strerror(errno) + "; passed over");
                continue;
            }
            if (S_ISDIR(st.st_mode)) {
                if (!visited.insert({st.st_dev, st.st_ino}).second) {
                    survey.notes.push_back(quoted(child) + " leads to a folder read already; passed over");
                    continue;
                }
                std::string why;
                if (!folder(child, childKey, why))
                    survey.notes.push_back("cannot read the folder " + quoted(child) + ": " + why + "; passed over");
            } else if (S_ISREG(st.st_mode)) {
                surveyFile(module, child, childKey, survey.sources, problems);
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

FolderSurvey surveyFolder(const std::string &folder) {
    FolderSurvey survey;
    std::vector<Problem> problems;
    std::string problem;
    const GdalModule *module = gdalModule(problem);
    if (!module) {
        survey.kind = OutcomeKind::FileFailure;
        survey.reason = "cannot open the elevation module: " + problem;
        return survey;
    }
    if (isSourceFolder(folder)) {
        Walk walk{*module, survey, problems, {}};
        struct stat st {};
        if (::stat(folder.c_str(), &st) == 0)
            walk.visited.insert({st.st_dev, st.st_ino});
        if (!walk.folder(folder, "", problem)) {
            survey.kind = OutcomeKind::FileFailure;
            survey.reason = "cannot read the folder " + quoted(folder) + ": " + problem;
            return survey;
        }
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
    if (survey.sources.empty()) {
        survey.kind = OutcomeKind::Refused;
        survey.reason = quoted(folder) + " holds no elevation raster GDAL reads";
    }
    return survey;
}

ResolvedSources resolveSources(const std::vector<std::string> &named, const CellGrid &grid) {
    ResolvedSources resolved;
    const DegreeBox area = gridBoxOf(grid);
    std::string emptyFolder;
    for (const std::string &source : named) {
        if (isSourceFolder(source) || (endsWithZip(source) && !isGdalVirtualPath(source))) {
            FolderSurvey survey = surveyFolder(source);
            resolved.notes.insert(resolved.notes.end(), survey.notes.begin(), survey.notes.end());
            if (survey.kind == OutcomeKind::FileFailure) {
                static_cast<Outcome &>(resolved) = survey;
                return resolved;
            }
            if (!survey.ok()) {
                // Refused for holding no raster: the others may cover the area.
                resolved.notes.push_back(survey.reason);
                emptyFolder = survey.reason;
                continue;
            }
            for (const FoundSource &f : survey.sources)
                if (boxesMeet(f.footprint, area)) {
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

TileListing listNeededTiles(TileScheme scheme, double north, double west, double widthMinutes, double heightMinutes,
                            const std::vector<std::string> &folders) {
    TileListing listing;
    for (SchemeTile &t : tilesForArea(scheme, north, west, widthMinutes, heightMinutes))
        listing.tiles.push_back({std::move(t), false, {}});
    if (folders.empty())
        return listing;
    std::vector<FoundSource> found;
    for (const std::string &folder : folders) {
        FolderSurvey survey = surveyFolder(folder);
        listing.notes.insert(listing.notes.end(), survey.notes.begin(), survey.notes.end());
        if (survey.kind == OutcomeKind::FileFailure) {
            static_cast<Outcome &>(listing) = survey;
            return listing;
        }
        if (!survey.ok())
            listing.notes.push_back(survey.reason);
        found.insert(found.end(), survey.sources.begin(), survey.sources.end());
    }
    // 3" cells over the area, from its north-west corner.
    constexpr double kCell = 3.0 / 3600.0;
    const CellGrid grid{west, north, kCell, static_cast<int>(std::lround(widthMinutes * 20)),
                        static_cast<int>(std::lround(heightMinutes * 20))};
    const DegreeBox area = gridBoxOf(grid);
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
