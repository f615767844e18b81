#include "terrain/operation/worker_threads.h"

#include "terrain/files/path_text.h"

#include <algorithm>
#include <atomic>
#include <charconv>
#include <chrono>
#include <climits>
#include <cstdlib>
#include <exception>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include <sched.h>

namespace orvanta {

namespace {

std::atomic<unsigned> chosenThreads{0};

unsigned defaultThreads() {
    if (const char *env = std::getenv("ORVANTA_THREADS"))
        if (const std::optional<unsigned> n = parseThreadCount(env))
            return *n;
    return machineThreads();
}

} // namespace

unsigned machineThreads() {
    // The processors this process may run on (a CPU set given by taskset or
    // a container is fewer than the machine has), else the machine's.
    unsigned n = 0;
    cpu_set_t set;
    CPU_ZERO(&set);
    if (::sched_getaffinity(0, sizeof set, &set) == 0)
        n = static_cast<unsigned>(CPU_COUNT(&set));
    if (n == 0)
        n = std::thread::hardware_concurrency();
    return std::clamp(n, 1u, kMaxWorkerThreads);
}

std::optional<std::string> threadsVariableProblem() {
    const char *env = std::getenv("ORVANTA_THREADS");
    if (!env || !*env || parseThreadCount(env))
        return std::nullopt;
    return "ORVANTA_THREADS " + pathText(env) + ": not a whole number from 1 to " + std::to_string(kMaxWorkerThreads);
}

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

std::int64_t bandRows(std::int64_t rows, std::int64_t rowBytes, unsigned threads) {
    if (rows <= 0)
        return 1;
    rowBytes = std::max<std::int64_t>(rowBytes, 1);
    const std::int64_t perThread = std::max<std::int64_t>(threads, 1) * kBandsPerThread;
    const std::int64_t total = rows > INT64_MAX / rowBytes ? INT64_MAX : rows * rowBytes;
    const std::int64_t budget = kSlotBudgetBytes / (std::max<std::int64_t>(threads, 1) + 2);
    const std::int64_t bytes =
        std::clamp<std::int64_t>(std::min(total / perThread, budget), kMinBandBytes, kMaxBandBytes);
    return std::clamp<std::int64_t>(bytes / rowBytes, 1, rows);
}

namespace {

// A band number as the slots keep it: the low 32 bits, so that a wait is on
// a word the system waits on directly. A slot's numbers go up by the slot
// count and are compared only for equality with the one band a thread waits
// for, which its slot always reaches before passing it.
using Ticket = std::uint32_t;
Ticket ticket(std::int64_t band) { return static_cast<Ticket>(static_cast<std::uint64_t>(band)); }

// What a slot tells the threads that wait on it, each word on a cache line
// of its own: the band a worker may build into it next (the band taken from
// it last plus the slot count), and the band built into it last.
struct alignas(64) SlotState {
    std::atomic<Ticket> freeFor{0};
    alignas(64) std::atomic<Ticket> built{0};
};

// Waits until `word` holds `want` or `stop` is set; true for the first.
// The thread sleeps in the system until the word changes: no spinning.
bool waitFor(std::atomic<Ticket> &word, Ticket want, const std::atomic<bool> &stop) {
    for (;;) {
        // The stop is looked at after the word: a word changed by halt() is
        // seen only with the stop that came before it.
        const Ticket now = word.load();
        if (stop.load())
            return false;
        if (now == want)
            return true;
        word.wait(now);
    }
}

} // namespace

// The calling thread is one of the threads: it starts threads - 1 workers,
// takes the bands in order and, while the band it takes next is not built,
// the window has room and its takes leave it idle more than half the time,
// builds the next band no one has taken up, so that N threads are N at work
// (the default, one a core, never more threads at work than cores). The
// workers take band numbers from one counter and each waits only on its
// band's slot being free; the calling thread waits only on the band it takes
// next being built. A worker that
// builds a band wakes the calling thread alone, and the calling thread that
// takes a band wakes only the worker (if any) that waits for that slot. When
// the calling thread's takes are the bound, the workers sleep on their slots
// until it frees them, and the calling thread builds nothing.
bool runBands(const BandPipeline &p) {
    const unsigned threads = static_cast<unsigned>(
        std::clamp<std::int64_t>(std::min<std::int64_t>(p.threads, p.bands), 1, kMaxWorkerThreads));
    if (threads == 1) {
        for (std::int64_t b = 0; b < p.bands; ++b)
            if (!p.build(b, 0, 0) || !p.take(b, 0))
                return false;
        return true;
    }
    const unsigned slots = std::max(p.window, threads + 1);
    const unsigned own = threads - 1; // the calling thread's worker number

    std::vector<SlotState> state(slots);
    for (unsigned s = 0; s < slots; ++s) {
        state[s].freeFor.store(ticket(s));
        state[s].built.store(ticket(std::int64_t{s} - slots)); // no band
    }
    std::atomic<std::int64_t> next{0}; // the next band no thread has taken up
    std::atomic<bool> stop{false};
    std::atomic<bool> failed{false};
    std::mutex thrownMutex;
    std::exception_ptr thrown;

    // Stops the run and wakes every thread that waits, whatever it waits for.
    auto halt = [&] {
        stop.store(true);
        for (SlotState &s : state) {
            s.freeFor.fetch_add(1);
            s.freeFor.notify_all();
            s.built.fetch_add(1);
            s.built.notify_all();
        }
    };
    auto keep = [&] {
        std::lock_guard lock(thrownMutex);
        if (!thrown)
            thrown = std::current_exception();
    };
    // Builds `band` into its slot on the thread `worker`; false (the run
    // halted) when the build fails or throws.
    auto buildOne = [&](std::int64_t band, unsigned slot, unsigned worker) {
        bool ok = false;
        try {
            ok = p.build(band, slot, worker);
        } catch (...) {
            keep();
        }
        if (!ok) {
            failed.store(true);
            halt();
            return false;
        }
        state[slot].built.store(ticket(band));
        return true;
    };

    auto work = [&](unsigned worker) {
        for (;;) {
            const std::int64_t band = next.fetch_add(1);
            if (band >= p.bands)
                return;
            const auto slot = static_cast<unsigned>(band % slots);
            if (!waitFor(state[slot].freeFor, ticket(band), stop) || !buildOne(band, slot, worker))
                return;
            state[slot].built.notify_one(); // the calling thread is the only one that waits on it
        }
    };

    std::vector<std::thread> workers;
    workers.reserve(own);
    try {
        for (unsigned w = 0; w < own; ++w)
            workers.emplace_back(work, w);
    } catch (...) {
        // Fewer threads than asked for: those that started, and this one, do
        // the work.
    }

    // The calling thread builds only while its takes leave it idle more than
    // half the time: a band it builds holds up the take of the band it
    // waits for, which the workers then wait on when the takes are the bound.
    using Clock = std::chrono::steady_clock;
    const Clock::time_point start = Clock::now();
    Clock::duration taking{0};
    // With no worker started (the system gave no thread) it builds every band.
    auto spare = [&] { return workers.empty() || 2 * taking < Clock::now() - start; };

    for (std::int64_t b = 0; b < p.bands; ++b) {
        const auto slot = static_cast<unsigned>(b % slots);
        bool ready = true;
        for (;;) {
            // The stop is looked at after the word, as in waitFor.
            const Ticket now = state[slot].built.load();
            if (stop.load()) {
                ready = false;
                break;
            }
            if (now == ticket(b))
                break;
            // A band no thread has taken up whose slot is free: every band
            // before b was taken, so a band less than b + slots finds its
            // slot's band before it taken and the slot free.
            std::int64_t band = next.load();
            if (band < p.bands && band < b + slots && spare() && next.compare_exchange_strong(band, band + 1)) {
                if (!buildOne(band, static_cast<unsigned>(band % slots), own)) {
                    ready = false;
                    break;
                }
                continue;
            }
            ready = waitFor(state[slot].built, ticket(b), stop);
            break;
        }
        if (!ready)
            break;
        bool ok = false;
        const Clock::time_point taken = Clock::now();
        try {
            ok = p.take(b, slot);
        } catch (...) {
            keep();
        }
        taking += Clock::now() - taken;
        if (!ok) {
            failed.store(true);
            break;
        }
        state[slot].freeFor.store(ticket(b + slots));
        state[slot].freeFor.notify_all();
    }
    halt();
    for (std::thread &t : workers)
        t.join();
    if (thrown)
        std::rethrow_exception(thrown);
    return !failed.load();
}

} // namespace orvanta
