#include "terrain/operation/worker_threads.h"

#include "terrain/files/path_text.h"

#include <algorithm>
#include <atomic>
#include <charconv>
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
    const std::int64_t bytes = std::clamp<std::int64_t>(total / perThread, kMinBandBytes, kMaxBandBytes);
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

// The workers take band numbers from one counter and each waits only on its
// band's slot being free; the calling thread waits only on the band it takes
// next being built. A worker that builds a band wakes the calling thread
// alone, and the calling thread that takes a band wakes only the worker (if
// any) that waits for that slot. When the calling thread's takes are the
// bound, the workers sleep on their slots until it frees them.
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

    std::vector<SlotState> state(slots);
    for (unsigned s = 0; s < slots; ++s) {
        state[s].freeFor.store(ticket(s));
        state[s].built.store(ticket(std::int64_t{s} - slots)); // no band
    }
    std::atomic<std::int64_t> next{0}; // the next band a worker takes up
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

    auto work = [&](unsigned worker) {
        for (;;) {
            const std::int64_t band = next.fetch_add(1);
            if (band >= p.bands)
                return;
            const auto slot = static_cast<unsigned>(band % slots);
            if (!waitFor(state[slot].freeFor, ticket(band), stop))
                return;
            bool ok = false;
            try {
                ok = p.build(band, slot, worker);
            } catch (...) {
                keep();
            }
            if (!ok) {
                failed.store(true);
                halt();
                return;
            }
            state[slot].built.store(ticket(band));
            state[slot].built.notify_one(); // the calling thread is the only one that waits on it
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
        const auto slot = static_cast<unsigned>(b % slots);
        if (!waitFor(state[slot].built, ticket(b), stop))
            break;
        bool ok = false;
        try {
            ok = p.take(b, slot);
        } catch (...) {
            keep();
        }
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
