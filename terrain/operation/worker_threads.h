// Worker threads for the long whole-raster operations: the count they use,
// and an ordered pipeline that builds bands of output on the workers while
// the calling thread takes each band in order (writes it, reports progress).
// The calling thread is the only one that writes the output file or reports
// progress, so a front end's progress routine never runs on a worker.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

namespace orvanta {

inline constexpr unsigned kMaxWorkerThreads = 256;

// A thread count as typed: a whole number from 1 to kMaxWorkerThreads.
std::optional<unsigned> parseThreadCount(std::string_view text);

// The count set by setWorkerThreads, else ORVANTA_THREADS when it holds a
// thread count, else the machine's cores (at least 1).
unsigned workerThreads();

// What is wrong with ORVANTA_THREADS, which holds text that is no thread
// count ("ORVANTA_THREADS abc: not a whole number from 1 to 256"); nothing
// when it holds a count or is unset or empty.
std::optional<std::string> threadsVariableProblem();
// The count workerThreads gives without the variable: the cores this process
// may run on (its CPU affinity), at most the machine's.
unsigned machineThreads();
// 0 goes back to the default.
void setWorkerThreads(unsigned count);

// Builds bands 0 .. bands - 1: build(band, slot, worker) on up to `threads`
// threads, the calling thread among them, and take(band, slot) on the
// calling thread in band order, each after its band was built. A band is
// built into slot band % window, and no band is built more than `window`
// bands ahead of the one taken last, so a caller's buffers per slot bound
// the memory; worker (0 .. threads - 1) names the thread, for state kept per
// thread. With one thread everything runs on the calling thread, band after
// band. The first build or take that returns false (or throws) stops the
// run: no band after it is taken, and the result is false.
struct BandPipeline {
    std::int64_t bands = 0;
    unsigned threads = 1;
    unsigned window = 1; // bands built ahead at most; raised to threads + 1 when fewer
    std::function<bool(std::int64_t band, unsigned slot, unsigned worker)> build;
    std::function<bool(std::int64_t band, unsigned slot)> take;
};
bool runBands(const BandPipeline &pipeline);

// The rows of a band for `rows` rows of `rowBytes` bytes on `threads`
// threads: at least kBandsPerThread bands for each thread, and bands small
// enough that the threads + 2 slots of a run hold about kSlotBudgetBytes
// whatever the thread count (memory a run touches first costs about a
// millisecond a megabyte on a machine whose memory is page cache, so more
// threads must not mean more of it), each band from kMinBandBytes to
// kMaxBandBytes (and one row at least).
inline constexpr std::int64_t kBandsPerThread = 8;
inline constexpr std::int64_t kSlotBudgetBytes = 16 * 1024 * 1024;
inline constexpr std::int64_t kMinBandBytes = 512 * 1024;
inline constexpr std::int64_t kMaxBandBytes = 4 * 1024 * 1024;
std::int64_t bandRows(std::int64_t rows, std::int64_t rowBytes, unsigned threads);

} // namespace orvanta
