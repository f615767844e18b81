// The project file: a 17-line text file (".tpr") holding the location and
// size inputs, the description of the raster and two export settings, and
// beside it a companion bitmap, a byte-for-byte copy of the working raster.
//
// The text travels to and from the Windows tools, so its lines end in CR LF;
// the reader takes LF with or without the CR. Numbers are written and read
// with a "." whatever the C library's locale says.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <initializer_list>
#include <optional>
#include <cstdio>
#include <string>
#include <string_view>

#include "terrain/files/file_util.h"
#include "terrain/operation/outcome.h"
#include "terrain/raster/raster_layout.h"

namespace orvanta {

// The values of the project file, one per line, in file order. "%d" lines
// are whole numbers, "%f" lines doubles.
struct ProjectValues {
    std::int32_t latitudeHemisphere = 0;  //  1 %d  ComboBox1 index: 0 N, 1 S
    std::int32_t longitudeHemisphere = 0; //  2 %d  ComboBox2 index: 0 E, 1 W
    std::int32_t levelOfDetail = 0;       //  3 %d  ComboBox3 index: 0 Auto, n + 1 for level n
    double latitudeDegrees = 0;           //  4 %f  NumEdit1
    double latitudeMinutes = 0;           //  5 %f  NumEdit2
    double longitudeDegrees = 0;          //  6 %f  NumEdit3
    double longitudeMinutes = 0;          //  7 %f  NumEdit4
    double widthMinutes = 0;              //  8 %f  NumEdit5
    double heightMinutes = 0;             //  9 %f  NumEdit6
    std::int32_t rows = 0;                // 10 %d
    std::int32_t cols = 0;                // 11 %d
    std::int32_t minAlt = 0;              // 12 %d
    std::int32_t maxAlt = 0;              // 13 %d
    std::int32_t altBand = 0;             // 14 %d
    double cellSize = 0;                  // 15 %f
    std::int32_t compression = 0;         // 16 %d  "Use Compression ": 1 ticked, 0 not
    double baseElevation = 0;             // 17 %f  NumEdit7

    bool operator==(const ProjectValues &) const = default;
};

inline constexpr int kProjectLines = 17;

// A double as C's "%f" writes it in the "C" locale: fixed, six decimals.
std::string formatFixed6(double value);

// The leading whole number of text, read the way atoi reads one: blanks
// (space, \t, \n, \v, \f, \r) skipped, an optional sign, digits; reading
// stops at the first character that does not fit, and no digits read 0
// ("12abc" -> 12, "3.9" -> 3, "abc" -> 0). A number beyond 32 bits reads as
// the nearest end of the range, INT32_MAX or INT32_MIN.
std::int32_t parseLeadingInteger(std::string_view text);

// The whole file as it stands on disk: each value on its own line, "%d" or
// "%f", every line ended by CR LF.
std::string projectText(const ProjectValues &values);

// Reads the values from the text of a project file. Each read takes one
// line of at most 254 characters, as fgets with a 255-byte buffer does: a
// longer line is taken in pieces, the rest counting as the next line. A line
// ends at LF, with or without a CR before it. A line that does not start
// with a number reads 0. When the text ends early, every further read finds
// no new line and converts the last line read again; an empty text reads 0
// throughout.
ProjectValues parseProjectText(std::string_view text);

// Reads a project file; nothing when it cannot be opened or read. Only the
// beginning of the file is read, as much as 17 lines of at most 254
// characters can take, whatever the file's size.
std::optional<ProjectValues> readProjectFile(const std::string &path);

// What keeps a text from being a project file at all, which the reader above
// never asks: fewer than 16 lines (counted as the reader takes them), a line
// among the first 16 that does not begin with a number (blanks may come
// first, as the C conversions skip them), or rows (line 10) or columns (line
// 11) that are not positive. Nothing when the text is a project file; else
// one line saying what is wrong ("line 4 does not begin with a number").
std::optional<std::string> projectTextProblem(std::string_view text);

// Reads a project file the way readProjectFile does, but refuses a file that
// is not one. The kind follows from the status (Read done, Unreadable a file
// failure, NotAProject refused); the reason names the file: "cannot read the
// project 'x.tpr': No such file or directory", "'x.tpr' is not a project
// file: line 4 does not begin with a number".
struct CheckedProjectRead : Outcome {
    enum class Status { Read, Unreadable, NotAProject };
    Status status = Status::Unreadable; // the detail
    ProjectValues values;               // as readProjectFile reads them, when Read
    std::string problem;                // NotAProject: projectTextProblem's text
};
CheckedProjectRead readProjectFileChecked(const std::string &path);

// The companion bitmap of a project file: its last three characters
// replaced by "bmp" (x.tpr -> x.bmp, area.dat -> area.bmp). Characters are
// counted in UTF-8, and only within the file's own name, so the bitmap
// always lies in the project's folder: a name shorter than three characters
// ("/p/ab") is replaced whole ("/p/bmp"). A path ends its folder part at
// "/" or "\".
std::string companionBitmapName(std::string_view projectPath);

// What keeps path from naming a project: a project's name has an extension
// of its own, three characters after a "." ("NAME.tpr"), so that its
// companion is NAME.bmp beside it; a name ending in "bmp" would be its own
// companion. Nothing when the name is sound; else one line for a message
// ("'ab' has no extension of three characters ...").
std::optional<std::string> projectNameProblem(std::string_view projectPath);

// Whether two paths name one file, through links and other names (device
// and inode); two paths of which neither exists are the same when they
// lead to one name once links are followed.
bool sameFile(const std::string &a, const std::string &b);

// Which of a project's two files an export's target is (sameFile), the one
// check both front ends make before an export: an output never replaces
// the project or its companion bitmap.
enum class ProjectFile {
    None,      // neither: the export may write it
    Project,   // the project file itself
    Companion, // the project's companion bitmap
};
ProjectFile projectFileAt(const std::string &target, const std::string &projectPath);

// Whose the file at a project's companion name is, before a save.
enum class CompanionClaim {
    Free,       // no file of that name
    OwnProject, // the .tpr beside it (the project itself) reads as a project
    Foreign,    // a file that no project beside it owns: asked before it is replaced
    IsProject,  // the companion would be the project file itself
};
CompanionClaim companionClaim(const std::string &projectPath);

// Whether the companion bitmap is the raster of size.cols x size.rows cells
// the project text says. Done when it is; else the reason is one line
// saying what is wrong: no bitmap header, not 24 bits uncompressed, a width
// and height other than the size, or fewer bytes than the cells take. A
// header the system cannot read is a file failure, its reason "cannot read
// it: " and the system's, with the error number in `error`; a file that
// ends before the cells its header names is a file failure too (a file cut
// short, not one of another kind); every other problem is refused.
struct CompanionCheck : Outcome {
    int error = 0;
};
CompanionCheck checkCompanion(const std::string &companion, RasterSize size);

// The journal a save leaves beside its project (the .tpr's target, links
// followed) while it puts both files in place: "NAME.tpr-pending".
std::string pendingJournalName(const std::string &projectPath);

// Completes a save that stopped after writing its journal: renames the
// files the journal names over their targets (the companion first), syncs
// the folder and removes the journal, so the project is the new pair. With
// no journal it does nothing. False, with the reason in *error, when the
// journal cannot be completed; it then stays for the next try.
bool completePendingSave(const std::string &projectPath, std::string *error = nullptr);

// Saving a project, step by step. Both files are written under temporary
// names beside their targets and synced; commit() writes and syncs a small
// journal naming them, renames the companion, then the project text, syncs
// the folder and removes the journal. A save stopped at any point leaves the
// old pair or (once the journal completes, see completePendingSave) the new
// one. Destroying the object before commit() abandons the save and removes
// what it staged.
class ProjectSave {
public:
    explicit ProjectSave(std::string projectPath);

    const std::string &companionPath() const { return companionPath_; }

    // Creates the project file under a temporary name and writes the whole
    // text into it. False when the file cannot be created (a directory
    // stands at the project's name, the folder takes no new file, the name
    // has several hard links) or the text cannot be written: the save stops
    // there and nothing is written. Called once, before or after the
    // companion is written (a writer whose rows decide the text writes the
    // companion first).
    bool stageText(const ProjectValues &values);

    // Copies the working raster to the companion bitmap under a temporary
    // name. False when the raster is missing or cannot be copied, or the
    // companion cannot be replaced: no companion is made and an older one
    // stays as it was. A project whose own name ends in "bmp" is its own
    // companion and gets none.
    bool writeCompanion(const std::string &workingRaster);

    // The same with the companion's bytes written by write, into a file
    // open for writing at its start; the companion is put in place (by
    // commit) only when write is done. When it is not, its reason follows
    // "cannot write COMPANION: " in error().
    bool writeCompanionWith(const std::function<Outcome(std::FILE *)> &write);

    // The same in steps, for a writer that makes the companion's bytes as
    // it goes: openCompanion() gives the file under its temporary name, open
    // for writing at its start (null when it cannot be made, or the
    // companion cannot be replaced), and finishCompanion() syncs it once
    // the writer is done. Destroying the save before commit() drops it.
    std::FILE *openCompanion();
    bool finishCompanion();

    // Puts what was staged in place. False when it could not: the old pair
    // then stays (or, past the journal, the next completePendingSave makes
    // the new one). True once the renames are done, the project being the
    // new pair then: what fails after them (the folder's sync, the journal's
    // removal) is a warning.
    bool commit();

    // Why the last step failed, in the system's words.
    const std::string &error() const { return error_; }
    // After a commit that is done, what failed after its renames, to follow
    // "the project ... is written; " ("syncing its folder failed:
    // Input/output error; a crash now may lose it"); empty when nothing did.
    const std::string &warning() const { return warning_; }

private:
    // The companion's staging for both writers: refused when it would be the
    // project or cannot be replaced, then ready() (checks of the source),
    // the temporary file opened, fill() writing it (setting error_ when it
    // fails), and the file finished under its temporary name.
    bool stageCompanion(const std::function<bool()> &ready, const std::function<bool()> &fill);
    // Refused when the companion would be the project or cannot be replaced.
    bool companionMayBeWritten();
    // Syncs the folders of the renamed targets; a failure is the warning.
    void syncAfterRenames(std::initializer_list<std::string> targets);

    std::string projectPath_;
    std::string companionPath_;
    ReplacingFile text_;
    ReplacingFile companion_;
    bool staged_ = false;
    bool companionStaged_ = false;
    std::string error_;
    std::string warning_;
};

// Which step of a save failed.
enum class ProjectSaveStep {
    None,      // none: the save is done
    Text,      // staging the project text: nothing is written
    Companion, // writing the companion under its temporary name
    Commit,    // putting both in place (ProjectSave::commit)
};

// Done when both files are in place, with ProjectSave::warning as the
// warning; else a file failure with the reason of the step that failed (the
// companion's when the project text is still written).
struct ProjectSaveResult : Outcome {
    bool projectWritten = false;   // the project text is in place
    bool companionWritten = false; // the companion bitmap is a copy of the raster
    ProjectSaveStep failed = ProjectSaveStep::None;
    std::string companion; // the companion's name, as the save writes it
};

// Where a save's companion comes from, and what a front end does around
// it. Asked once the project text is staged.
class ProjectSaveTarget {
public:
    virtual ~ProjectSaveTarget() = default;
    // Writes the companion under its temporary name (ProjectSave's
    // writeCompanion or writeCompanionWith); false, with the save's error,
    // when it cannot.
    virtual bool writeCompanion(ProjectSave &save) = 0;
    // Whether the project text is still put in place when the companion
    // cannot be written: the window's save of a terrain it has not made
    // yet writes the text alone. Else nothing is replaced.
    virtual bool textWithoutCompanion() const { return false; }
    // Whether the companion decides the project text (an import's rows make
    // the terrain the text describes): the companion is then written first,
    // and the text staged after it with the values completeValues gives.
    virtual bool companionDecidesText() const { return false; }
    virtual void completeValues(ProjectValues & /*values*/) {}
};

// The working raster copied to the companion, beforeCopy (the window
// commits pending brush strokes to the raster here) run just before; a
// raster that cannot be copied leaves the project text still written in
// full.
class WorkingRasterCopy : public ProjectSaveTarget {
public:
    WorkingRasterCopy(std::string raster, std::function<void()> beforeCopy = {})
        : raster_(std::move(raster)), beforeCopy_(std::move(beforeCopy)) {}
    bool writeCompanion(ProjectSave &save) override;
    bool textWithoutCompanion() const override { return true; }

private:
    std::string raster_;
    std::function<void()> beforeCopy_;
};

// One save as both front ends run it: stage the text (stop when it cannot
// be created), have the target write the companion, then put both in
// place; a companion the target cannot write stops the save with nothing
// replaced, unless the target keeps the text without it. A target whose
// companion decides the text has its companion written before the text.
ProjectSaveResult saveProject(const std::string &projectPath, const ProjectValues &values, ProjectSaveTarget &target);

// The window's save: the working raster copied (WorkingRasterCopy).
ProjectSaveResult saveProject(const std::string &projectPath, const ProjectValues &values,
                              const std::string &workingRaster, const std::function<void()> &beforeCopy = {});

// Copies the companion bitmap of a project over the working raster, through
// a temporary name renamed over it, so a copy that fails leaves the working
// raster with its previous content. False when the companion is missing or
// cannot be copied, or when it is the project file itself.
bool restoreCompanion(const std::string &projectPath, const std::string &workingRaster);

} // namespace orvanta
