// Program start: the command line read (--help and --version need no
// display), the main window, then the import dialog and the About box, each
// created once and hidden; the project named on the command line loaded;
// then the event loop until the main window closes.
#include <QApplication>
#include <QImageReader>
#include <QMessageBox>
#include <QSocketNotifier>
#include <QTimer>
#include <csignal>
#include <cstdio>
#include <exception>
#include <optional>
#include <string>
#include <vector>
#include <sys/socket.h>
#include <unistd.h>

#include "about/ui/aboutbox.h"
#include "seams/desktop.h"
#include "seams/dialogs.h"
#include "terrain/text/locale.h"
#include "app/main.h"
#include "app/program_start.h"
#include "import/gdal_loader.h"
#include "seams/process_launcher.h"
#include "import/ui/Unit5.h"
#include "terrain/raster/random_source.h"
#include "terrain/operation/worker_threads.h"
#include "terrain/files/working_folder.h"
#include "zeveruveze/zeveruveze.h"

namespace {

// An error that escapes from an event handler is shown to the user instead
// of ending the program without a word.
class OrvantaApplication : public QApplication {
public:
    using QApplication::QApplication;
    bool notify(QObject *receiver, QEvent *event) override {
        try {
            return QApplication::notify(receiver, event);
        } catch (const std::exception &e) {
            QMessageBox::critical(activeWindow(), "Orvanta", QString::fromLocal8Bit(e.what()));
        } catch (...) {
            QMessageBox::critical(activeWindow(), "Orvanta", "Unexpected error");
        }
        return false;
    }
};

// When the session ends (SIGTERM, SIGHUP) or the user presses Ctrl+C in the
// terminal, the main window is closed the ordinary way, so the working files
// are removed as at every close. The handler only writes a byte; the event
// loop does the closing.
int signalPipe[2] = {-1, -1};

extern "C" void onTerminate(int) {
    const char byte = 1;
    [[maybe_unused]] const auto written = ::write(signalPipe[1], &byte, 1);
}

void closeOnTerminate(QWidget &window) {
    if (::socketpair(AF_UNIX, SOCK_STREAM, 0, signalPipe) != 0)
        return;
    auto *notifier = new QSocketNotifier(signalPipe[0], QSocketNotifier::Read, &window);
    QObject::connect(notifier, &QSocketNotifier::activated, &window, [&window] {
        char byte;
        [[maybe_unused]] const auto got = ::read(signalPipe[0], &byte, 1);
        window.close();
    });
    struct sigaction action {};
    action.sa_handler = onTerminate;
    sigemptyset(&action.sa_mask);
    action.sa_flags = SA_RESTART;
    for (int sig : {SIGTERM, SIGHUP, SIGINT})
        sigaction(sig, &action, nullptr);
}

// While the application object starts its platform, Qt's messages are
// held back: when no display can be reached, Qt ends the program with a
// fatal message (and an abort); the program says instead, in one line,
// that there is no display, and exits with status 1. Once the platform is
// up, what was held is passed on.
struct HeldMessage {
    QtMsgType type;
    QString text;
};
std::vector<HeldMessage> heldMessages;
QtMessageHandler passOn = nullptr;

void holdStartMessages(QtMsgType type, const QMessageLogContext &, const QString &text) {
    if (type == QtFatalMsg) {
        std::fprintf(stderr, "%s\n", orvanta::displayFailure().c_str());
        std::fflush(stderr);
        ::_exit(1);
    }
    heldMessages.push_back({type, text});
}

void passOnHeldMessages() {
    qInstallMessageHandler(passOn);
    for (const HeldMessage &m : heldMessages)
        passOn(m.type, QMessageLogContext(), m.text);
    heldMessages.clear();
}

} // namespace

int main(int argc, char **argv) {
    const orvanta::StartOptions options = orvanta::readStartOptions(argc, argv);
    switch (options.kind) {
    case orvanta::StartOptions::Kind::Help:
        std::fputs(orvanta::programHelpText().c_str(), stdout);
        return 0;
    case orvanta::StartOptions::Kind::Version:
        std::fputs(orvanta::programVersionText().c_str(), stdout);
        return 0;
    case orvanta::StartOptions::Kind::Refused:
        std::fprintf(stderr, "orvanta: %s\n", options.problem.c_str());
        return 2;
    case orvanta::StartOptions::Kind::Window:
        break;
    }
    if (const std::optional<std::string> missing = orvanta::missingDisplay(argc, argv)) {
        std::fprintf(stderr, "%s\n", missing->c_str());
        return 1;
    }
    passOn = qInstallMessageHandler(holdStartMessages);
    OrvantaApplication app(argc, argv);
    passOnHeldMessages();
    // What the application object left of the arguments: the project.
    const orvanta::StartProject start = orvanta::readStartProject(QCoreApplication::arguments());
    if (!start.problem.empty()) {
        std::fprintf(stderr, "orvanta: %s\n", start.problem.c_str());
        return 2;
    }
    orvanta::useCNumericLocale();
    QCoreApplication::setOrganizationName("Brannoc");
    QCoreApplication::setApplicationName("Velko");
    // The largest terrain is a 432 MB bitmap, beyond Qt's default limit.
    QImageReader::setAllocationLimit(2048);

    // A thread count the variable does not hold leaves the default, once
    // said.
    if (const std::optional<std::string> problem = orvanta::threadsVariableProblem())
        std::fprintf(stderr, "orvanta: %s; %u threads are used, one per core\n", problem->c_str(),
                     orvanta::machineThreads());

    auto folder = orvanta::WorkingFolder::create();
    if (!folder) {
        QMessageBox::critical(nullptr, "Orvanta",
                              "Cannot create a working folder in " + QString::fromStdString(orvanta::temporaryRoot()));
        return 1;
    }

    orvanta::QtDialogs dialogs;
    orvanta::QtProcessLauncher launcher;
    orvanta::SeededRandomSource random(orvanta::clockSeed());
    orvanta::GraphicsRoutines graphics;
    graphics.anytobmps = &_anytobmps;
    graphics.anytogrey = &_anytogrey;
    graphics.error = &_Pic_Error;

    TForm1 form1(orvanta::FormSeams{dialogs, launcher, random, std::move(*folder), graphics});
    form1.show();
    closeOnTerminate(form1);
    TForm5 form5(dialogs, form1.workingPath(orvanta::WorkingFile::ImportPicture), &form1);
    orvanta::QtDesktop desktop;
    TAboutForm aboutForm(desktop, &form1);
    form1.setForms(&form5, &aboutForm);
    // Loaded from the event loop, so that its messages show over the
    // window as those of Load Project do.
    if (!start.path.isEmpty())
        QTimer::singleShot(0, &form1, [&form1, &start] { orvanta::loadStartProject(form1, start.path); });
    const int status = app.exec();
    orvanta::shutdownGdalModule();
    return status;
}
