/*
 * Decides how many threads to use and runs a pipeline of numbered bands on them. A count set by
 * the program comes first, then ORVANTA_THREADS, then the machine's own. In runBands the workers
 * build bands into a ring of slots, finishing in any order, while the calling thread takes them
 * strictly in order; one mutex and one condition variable guard the shared state. The first
 * failure or exception stops both sides, and the workers are joined before the result is returned.
 */
#include "terrain/worker_threads.h"

#include "terrain/path_text.h"

#include <algorithm>
#include <atomic>
#include <charconv>
#include <condition_variable>
#include <cstdlib>
#include <exception>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace orvanta {

namespace {

// 0 means that no count was set, so setWorkerThreads(0) goes back to the default.
std::atomic<unsigned> chosenThreads{0};

unsigned defaultThreads() {
    if (const char *env = std::getenv("ORVANTA_THREADS"))
        if (const std::optional<unsigned> n = parseThreadCount(env))
            return *n;
    return machineThreads();
}

} // namespace

// hardware_concurrency may return 0 when it cannot tell; the clamp turns that into 1.
unsigned machineThreads() { return std::clamp(std::thread::hardware_concurrency(), 1u, kMaxWorkerThreads); }

std::optional<std::string> threadsVariableProblem() {
    const char *env = std::getenv("ORVANTA_THREADS");
    if (!env || !*env || parseThreadCount(env))
        return std::nullopt;
    return "ORVANTA_THREADS " + pathText(env) + ": not a whole number from 1 to " + std::to_string(kMaxWorkerThreads);
}

// The whole text has to be digits: from_chars skips no blanks and takes no plus sign, and at !=
// end refuses "4x".
std::optional<unsigned> parseThreadCount(std::string_view text) {
    unsigned n = 0;
    const char *end = text.data() + text.size();
    const auto [at, error] = std::from_chars(text.data(), end, n);
    if (error != std::errc() || at != end || n < 1 || n > kMaxWorkerThreads)
        return std::nullopt;
    return n;
}

unsigned workerThreads() {
    const unsigned n = chosenThreads.load();
    return n != 0 ? n : defaultThreads();
}

void setWorkerThreads(unsigned count) { chosenThreads.store(std::min(count, kMaxWorkerThreads)); }

bool runBands(const BandPipeline &p) {
    const unsigned threads = static_cast<unsigned>(
        std::clamp<std::int64_t>(std::min<std::int64_t>(p.threads, p.bands), 1, kMaxWorkerThreads));
    if (threads == 1) {
        for (std::int64_t b = 0; b < p.bands; ++b)
            if (!p.build(b, 0, 0) || !p.take(b, 0))
                return false;
        return true;
    }
    // One slot more than there are threads lets each worker hold a band while a finished one is
    // being taken: 4 threads with a window of 2 get 5 slots.
    const unsigned slots = std::max(p.window, threads + 1);

    std::mutex mutex;
    std::condition_variable changed;
    std::int64_t next = 0;  // the next band to hand to a worker
    std::int64_t taken = 0; // bands taken so far; band b may be built once b < taken + slots
    std::vector<char> built(slots, 0);
    bool stop = false, failed = false;
    std::exception_ptr thrown;

    auto work = [&](unsigned worker) {
        for (;;) {
            std::int64_t band = 0;
            {
                std::unique_lock lock(mutex);
                // With 5 slots, band 5 shares slot 0 with band 0 and so waits until that has been
                // taken.
                changed.wait(lock, [&] { return stop || next >= p.bands || next < taken + slots; });
                if (stop || next >= p.bands)
                    return;
                band = next++;
            }
            bool ok = false;
            try {
                ok = p.build(band, static_cast<unsigned>(band % slots), worker);
            } catch (...) {
                // An exception leaving a thread would end the program, so the first is kept for
                // the caller; ok stays false and stops the run.
                std::lock_guard lock(mutex);
                if (!thrown)
                    thrown = std::current_exception();
            }
            std::lock_guard lock(mutex);
            if (ok)
                built[static_cast<std::size_t>(band % slots)] = 1;
            else
                stop = failed = true;
            changed.notify_all();
        }
    };

    std::vector<std::thread> workers;
    workers.reserve(threads);
    try {
        for (unsigned w = 0; w < threads; ++w)
            workers.emplace_back(work, w);
    } catch (...) {
        // Fewer threads than asked for: those that started do the work.
        if (workers.empty())
            throw;
    }

    for (std::int64_t b = 0; b < p.bands; ++b) {
        const auto slot = static_cast<std::size_t>(b % slots);
        {
            std::unique_lock lock(mutex);
            changed.wait(lock, [&] { return stop || built[slot]; });
            if (stop)
                break;
        }
        bool ok = false;
        try {
            // Runs outside the lock, so the workers go on building meanwhile.
            ok = p.take(b, static_cast<unsigned>(slot));
        } catch (...) {
            std::lock_guard lock(mutex);
            if (!thrown)
                thrown = std::current_exception();
        }
        std::lock_guard lock(mutex);
        built[slot] = 0;
        ++taken;
        if (!ok)
            stop = failed = true;
        changed.notify_all();
    }
    {
        std::lock_guard lock(mutex);
        stop = true;
        changed.notify_all();
    }
    for (std::thread &t : workers)
        t.join();
    if (thrown)
        std::rethrow_exception(thrown);
    return !failed;
}

} // namespace orvanta
