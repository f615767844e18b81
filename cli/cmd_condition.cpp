// condition: a project's terrain flattened where airports lie, lakes set
// level and the sea set to 0, from vector sources GDAL reads, in the order
// the steps are given. Each step is --flatten or --water with its source,
// followed by the options that belong to it; the whole terrain is written
// once, after the last step.
#include "cli/commands.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "cli/batch.h"
#include "import/condition.h"
#include "terrain/files/file_util.h"
#include "terrain/raster/shared_ops.h"

namespace orvanta::batch {

namespace {

// The table serves twice: runCondition registers each row with the parser, and readSteps looks
// names up in it to tell a step's options from the command's own. A new row also needs its own
// branch in readSteps, or it is accepted and then has no effect.
struct StepOption {
    const char *name;
    const char *description;
    const char *value; // null: a switch
};

// clang-format off
const StepOption kStepOptions[] = {
    {"flatten", "A step: flatten each feature of SOURCE (polygons, or points with a radius) to one level", "SOURCE"},
    {"water", "A step: set each polygon of SOURCE level with its lowest shore cell", "SOURCE"},
    {"layer", "The step's layer (default: the source's first)", "NAME"},
    {"where", "The step's OGR SQL filter of the features", "SQL"},
    {"level", "Flatten to the median, mean, min or max of the cells inside (default median)", "RULE"},
    {"level-field", "Flatten to this field of each feature, in metres", "NAME"},
    {"feet", "The level field holds feet", nullptr},
    {"blend", "Metres of the ring that blends a flattened feature into the terrain, 0 to 100000 (default 300)", "METRES"},
    {"radius", "Metres of the footprint around a point, above 0 to 100000", "METRES"},
    {"radius-field", "A field with each point's radius in metres", "NAME"},
    {"sea", "The water is the sea: set to 0 and marked as sea", nullptr},
};
// clang-format on

const StepOption *stepOption(const QString &name) {
    for (const StepOption &o : kStepOptions)
        if (name == QLatin1String(o.name))
            return &o;
    // Null is an ordinary answer here: readSteps takes it to mean an option of the whole command,
    // such as --dry-run or --quiet.
    return nullptr;
}

// Returns only a number that passes the limits, with lowest as the lower bound and 100000 as the
// upper; anything else ends the command with status 2, the message joining option, text and the
// parser's problem.
double metresOf(const QString &option, const QString &text, double lowest) {
    const Parsed<double> p = parseFieldValue(text.toStdString(), FieldLimits{lowest, 100000, true, false});
    if (!p.value)
        failRefused("--" + option.toStdString() + " " + text.toStdString() + ": " + p.problem);
    return *p.value;
}

// The steps in the order given: every step option belongs to the --flatten
// or --water before it. The parser has already refused what it does not
// know, so each argument here is a known option, its value, or positional.
std::vector<ConditionStep> readSteps(const QStringList &arguments) {
    std::vector<ConditionStep> steps;
    // Runs parallel to steps: given[k] holds the option names of steps[k], so the two must grow
    // together.
    std::vector<QStringList> given; // the options each step was given
    for (qsizetype i = 0; i < arguments.size(); ++i) {
        const QString &arg = arguments[i];
        if (!arg.startsWith("--") || arg == "--")
            continue;
        QString name = arg.mid(2), value;
        // Kept apart from value because "--where=" gives an empty value on purpose, and the
        // argument after it must then not be taken as the value.
        bool inlineValue = false;
        // Only the first '=' splits, so --where=KIND=2 gives the name "where" and the value
        // "KIND=2".
        if (const qsizetype eq = name.indexOf('='); eq >= 0) {
            value = name.mid(eq + 1);
            name = name.left(eq);
            inlineValue = true;
        }
        const StepOption *o = stepOption(name);
        if (!o) {
            if (name == "threads" && !inlineValue)
                ++i; // its value
            continue;
        }
        // The next argument is taken whatever it looks like and the index moves past it, so a
        // value starting with "--" is not read as an option of its own.
        if (o->value && !inlineValue && i + 1 < arguments.size())
            value = arguments[++i];
        const std::string option = "--" + name.toStdString();
        // Opens a new step, which later options fill through steps.back(). For example, "--flatten
        // a.shp --blend 50 --water b.shp --sea" gives two steps, the blend in the first and the
        // sea mark in the second.
        if (name == "flatten" || name == "water") {
            ConditionStep step;
            step.kind = name == "flatten" ? ConditionKind::Flatten : ConditionKind::Water;
            // The source is a file path, so it goes through localPath to keep the bytes the system
            // gave; layer, filter and field names are passed on as UTF-8 text.
            step.source = localPath(value);
            steps.push_back(step);
            given.emplace_back();
            continue;
        }
        // Must come before steps.back(), which is undefined on an empty vector.
        if (steps.empty())
            failRefused(option + " belongs to a step: give it after the step's --flatten or --water");
        ConditionStep &step = steps.back();
        // Repeats are judged within one step only: --layer may appear once in each of several
        // steps.
        if (given.back().contains(name))
            failRefused(option + " is given twice in one step");
        given.back().append(name);
        const bool flatten = step.kind == ConditionKind::Flatten;
        // The options missing from this list are --layer and --where, which fit both kinds of
        // step, and --sea, which has its own test below.
        const bool flattenOnly = name == "level" || name == "level-field" || name == "feet" || name == "blend" ||
                                 name == "radius" || name == "radius-field";
        if (flattenOnly && !flatten)
            failRefused(option + " belongs to a --flatten step, not --water");
        if (name == "sea" && flatten)
            failRefused("--sea belongs to a --water step, not --flatten");
        if (name == "layer") {
            step.layer = value.toStdString();
        } else if (name == "where") {
            step.where = value.toStdString();
        } else if (name == "level") {
            if (value == "median")
                step.level = LevelRule::Median;
            else if (value == "mean")
                step.level = LevelRule::Mean;
            else if (value == "min")
                step.level = LevelRule::Min;
            else if (value == "max")
                step.level = LevelRule::Max;
            else
                failRefused("--level " + value.toStdString() + ": not median, mean, min or max");
        } else if (name == "level-field") {
            step.levelField = value.toStdString();
        } else if (name == "feet") {
            step.feet = true;
        } else if (name == "blend") {
            step.blend = metresOf(name, value, 0);
        } else if (name == "radius") {
            step.radius = metresOf(name, value, 0);
            // metresOf was given 0 as its lower bound, as for --blend, where 0 is a valid width; a
            // radius of 0 is turned away here.
            if (!(*step.radius > 0))
                failRefused("--radius " + value.toStdString() + ": not above 0");
        } else if (name == "radius-field") {
            step.radiusField = value.toStdString();
        } else if (name == "sea") {
            step.sea = true;
        }
    }
    // These checks wait until the arguments are all read, because a step's options may come in any
    // order: --feet may stand before its --level-field.
    for (std::size_t k = 0; k < steps.size(); ++k) {
        if (given[k].contains("level") && given[k].contains("level-field"))
            failRefused("--level and --level-field in one step: the level is one or the other");
        if (given[k].contains("radius") && given[k].contains("radius-field"))
            failRefused("--radius and --radius-field in one step: the radius is one or the other");
        // Tests the text and not the given list, so an empty "--level-field=" does not satisfy
        // --feet.
        if (steps[k].feet && steps[k].levelField.empty())
            failRefused("--feet needs --level-field, the field it tells of");
    }
    if (steps.empty())
        failRefused("no step given: --flatten SOURCE or --water SOURCE");
    return steps;
}

// The conditioning of the project where it stands: the companion is read
// once the request is accepted, and the conditioned one is written once,
// beside the project, which is saved with it.
class BatchCondition final : public ConditionTarget {
public:
    // Keeps references only, so the invocation and the project must outlive this object.
    BatchCondition(Invocation &invocation, const Project &project) : invocation_(invocation), project_(project) {}
    std::string raster() override { return companionOf(project_); }
    // The project's values and state go back as they were read; only the companion's bytes are
    // new. A failed save is thrown and not returned, so the success below is reached only once the
    // save is done.
    Outcome write(const std::vector<std::uint8_t> &bytes) override {
        saveProject(invocation_, project_.path, project_.values, project_.state, [&](std::FILE *into) {
            // A short write raises Failure from inside the callback, which makes saveProject leave
            // the old project and companion in place.
            if (std::fwrite(bytes.data(), 1, bytes.size(), into) != bytes.size())
                failFile("cannot write the companion bitmap of " + inQuotes(project_.path) + ": " +
                         std::strerror(errno));
            return Outcome::success();
        });
        return Outcome::success();
    }

private:
    Invocation &invocation_;
    const Project &project_;
};

} // namespace

int runCondition(Invocation &invocation) {
    QCommandLineParser parser;
    for (const StepOption &o : kStepOptions)
        parser.addOption(o.value ? QCommandLineOption(o.name, o.description, o.value)
                                 : QCommandLineOption(o.name, o.description));
    // These two are not in the step table, so readSteps passes over them wherever they stand.
    parser.addOption({"dry-run", "Print each feature's name, cells, level and blended cells; write nothing"});
    parser.addOption({"strict", "Refuse a source with no usable feature on the terrain"});
    const std::optional<QStringList> args =
        invocation.parse(parser, {{"PROJECT.tpr", "The project, and its .bmp beside it; both are rewritten"}});
    if (!args)
        return kExitOk;
    ConditionRequest request;
    // Reads the raw arguments again, because the parser does not tell which step an option
    // followed. It runs after parse, which has refused unknown options, and before readProject, so
    // a badly formed step is refused before the project is locked.
    request.steps = readSteps(invocation.arguments());
    request.strict = parser.isSet("strict");
    const bool dryRun = parser.isSet("dry-run");
    request.listFeatures = dryRun;

    const Project project = readProject(invocation, localPath((*args)[0]));
    const ProjectValues &v = project.values;
    // The cell size is in seconds of arc and the grid wants degrees: 30 / 3600 is about 0.00833.
    // Longitude comes before latitude.
    request.grid = TerrainGrid{signedDegrees(v.longitudeDegrees, v.longitudeMinutes, v.longitudeHemisphere),
                               signedDegrees(v.latitudeDegrees, v.latitudeMinutes, v.latitudeHemisphere),
                               project.state.cellSize / 3600.0, project.state.cols, project.state.rows};
    BatchCondition target(invocation, project);
    const ConditionResult result = conditionRaster(request, target, [&](std::int64_t done, std::int64_t total) {
        invocation.progress().step("Conditioning", done, total);
    });
    // A refusal leaves the bar to the program's report, which ends it where
    // it stood.
    require(result);
    invocation.progress().finish();
    for (const std::string &n : result.notes)
        invocation.note(n);
    // The list goes to standard output, one feature a line with tabs between the fields, while
    // notes and the bar use standard error, so the list can be piped on by itself.
    if (dryRun) {
        for (const ConditionedFeature &f : result.features)
            std::printf("%s\t%lld\t%d\t%lld\n", f.name.c_str(), static_cast<long long>(f.cells), f.level,
                        static_cast<long long>(f.blended));
        return kExitOk;
    }
    // A run that changed no feature still ends with status 0; the note is the only sign of it, and
    // --quiet drops that.
    if (result.applied == 0) {
        invocation.note("nothing to change: the project is left as it was");
        return kExitOk;
    }
    invocation.note(conditionSummary(result));
    return kExitOk;
}

} // namespace orvanta::batch
