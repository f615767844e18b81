// info: the statistics of a project, the five lines the main window shows
// after Load Project.
#include "cli/commands.h"

#include <cstdio>

#include "terrain/shared_ops.h"
#include "cli/batch.h"

namespace orvanta::batch {

int runInfo(Invocation &invocation) {
    QCommandLineParser parser;
    const std::optional<QStringList> args =
        invocation.parse(parser, {{"PROJECT.tpr", "The project, and its .bmp beside it"}});
    if (!args)
        return kExitOk;
    // The statistics come from the project file; the companion only has to
    // be there, as a load needs it.
    const Project project = readProject(invocation, localPath((*args)[0]));
    companionOf(project);
    const StatisticsTexts t = statisticsTexts(project.state);
    for (const std::string *line : {&t.imageWidth, &t.imageHeight, &t.resolution, &t.maxAlt, &t.minAlt})
        std::printf("%s\n", line->c_str());
    return kExitOk;
}

} // namespace orvanta::batch
