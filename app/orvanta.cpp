// Program start: the main window, then the import dialog and the About box,
// each created once and hidden; then the event loop until the main window
// closes.
#include <QApplication>
#include <QImageReader>
#include <QMessageBox>
#include <QSocketNotifier>
#include <csignal>
#include <cstdio>
#include <exception>
#include <sys/socket.h>
#include <unistd.h>

#include "about/ui/aboutbox.h"
#include "seams/desktop.h"
#include "seams/dialogs.h"
#include "terrain/locale.h"
#include "app/main.h"
#include "import/gdal_loader.h"
#include "seams/process_launcher.h"
#include "import/ui/Unit5.h"
#include "terrain/random_source.h"
#include "terrain/working_folder.h"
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

} // namespace

int main(int argc, char **argv) {
    OrvantaApplication app(argc, argv);
    orvanta::useCNumericLocale();
    QCoreApplication::setOrganizationName("Brannoc");
    QCoreApplication::setApplicationName("Velko");
    // The largest terrain is a 432 MB bitmap, beyond Qt's default limit.
    QImageReader::setAllocationLimit(2048);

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
    const int status = app.exec();
    orvanta::shutdownGdalModule();
    return status;
}
