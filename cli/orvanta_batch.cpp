// orvanta-batch: the command-line front end. It only sets up the program
// and hands the arguments to the commands; the work is the engine's.
#include <QCoreApplication>

#include "terrain/text/locale.h"
#include "cli/batch.h"
#include "cli/picture_routines.h"
#include "import/gdal_loader.h"

#include <cstdio>
#include <cstdlib>

namespace {

// Standard error carries our one line of a failure and nothing else: the
// warnings Qt and its picture decoders (libpng through Qt) print are not
// for a script's reader. A failed read still says why, through the graphics
// library's own reason. Only a fatal message is shown, as the program ends.
void quietQtMessages(QtMsgType type, const QMessageLogContext &, const QString &message) {
    if (type != QtFatalMsg)
        return;
    std::fprintf(stderr, "orvanta-batch: %s\n", message.toLocal8Bit().constData());
    std::abort();
}

} // namespace

int main(int argc, char **argv) {
    qInstallMessageHandler(quietQtMessages);
    QCoreApplication app(argc, argv);
    orvanta::useCNumericLocale();
    QCoreApplication::setApplicationName("orvanta-batch");
    QCoreApplication::setApplicationVersion(ORVANTA_VERSION);

    // The graphics library is loaded only by the command that needs it.
    // The arguments as the system gave them: file names in any encoding.
    const int status =
        orvanta::batch::runProgram(orvanta::batch::rawArguments(argc, argv), orvanta::batch::enginePictureRoutines());
    orvanta::shutdownGdalModule();
    return status;
}
