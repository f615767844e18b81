// orvanta-batch: the command-line front end. It only sets up the program
// and hands the arguments to the commands; the work is the engine's.
#include <QCoreApplication>

#include "app/locale.h"
#include "cli/batch.h"
#include "zeveruveze/zeveruveze.h"

int main(int argc, char **argv) {
    QCoreApplication app(argc, argv);
    orvanta::useCNumericLocale();
    QCoreApplication::setApplicationName("orvanta-batch");
    QCoreApplication::setApplicationVersion(ORVANTA_VERSION);

    orvanta::GraphicsRoutines graphics;
    graphics.anytobmps = &_anytobmps;
    graphics.anytogrey = &_anytogrey;
    return orvanta::batch::runProgram(app.arguments().mid(1), graphics);
}
