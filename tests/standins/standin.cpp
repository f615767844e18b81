// orvanta-standin: a stand-in for the outside programs in tests.
//
// Every run appends a record of its arguments to the file named by
// ORVANTA_STANDIN_LOG (nothing is recorded when it is unset): a line
// "argc N", then argv[0] to argv[N-1], one per line, written with a single
// append so that runs which overlap do not interleave. standin_log.h reads
// the records back. An argument that holds a line break cannot be told apart
// from two arguments.
//
// ORVANTA_STANDIN_DELAY_MS: wait this long before recording (a tool that
// takes time).
// ORVANTA_STANDIN_HOLD: a path; the run records only once a file of that
// name exists (a tool that ends when the test lets it), or after a minute
// without, so that a test that never lets it go still ends.
// ORVANTA_STANDIN_EXIT: the exit code (default 0); "crash" ends the run by
// a signal instead.
#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <string>
#include <time.h>
#include <unistd.h>

namespace {

void pause(long ms) {
    timespec t{ms / 1000, (ms % 1000) * 1000000L};
    while (nanosleep(&t, &t) != 0 && errno == EINTR) {
    }
}

} // namespace

int main(int argc, char **argv) {
    if (const char *delay = std::getenv("ORVANTA_STANDIN_DELAY_MS"))
        pause(std::strtol(delay, nullptr, 10));
    if (const char *hold = std::getenv("ORVANTA_STANDIN_HOLD"); hold && *hold)
        for (int waited = 0; access(hold, F_OK) != 0 && waited < 60000; waited += 5)
            pause(5);

    if (const char *log = std::getenv("ORVANTA_STANDIN_LOG"); log && *log) {
        std::string record = "argc " + std::to_string(argc) + "\n";
        for (int i = 0; i < argc; ++i) {
            record += argv[i];
            record += '\n';
        }
        int fd = open(log, O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0600);
        if (fd < 0)
            return 101;
        bool written = write(fd, record.data(), record.size()) == static_cast<ssize_t>(record.size());
        if (close(fd) != 0 || !written)
            return 102;
    }

    const char *exitText = std::getenv("ORVANTA_STANDIN_EXIT");
    if (exitText && std::strcmp(exitText, "crash") == 0) {
        raise(SIGKILL);
        return 103; // not reached
    }
    return exitText ? std::atoi(exitText) : 0;
}
