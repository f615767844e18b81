// The progress of an engine operation: done steps of total (rows, mostly),
// reported as the work goes, and the user's request to stop it. Every engine
// operation that reports progress takes this one type; an empty one reports
// nothing and is never cancelled. The graphics library's C routine
// (PicProgressFn, picinfo.h) keeps its own signature.
//
// A long operation looks at cancelled() at its natural steps (a row, a band,
// a strip) and, once it is set, stops before it puts anything in place: its
// outputs, and the files it was to replace, stay as they were before it
// started, and it reports OutcomeKind::Cancelled.
#pragma once

#include <atomic>
#include <concepts>
#include <cstdint>
#include <functional>
#include <type_traits>
#include <utility>

namespace orvanta {

// A request to stop, set by the front end (from its own thread, or from a
// progress report) and read by the operation on any of its threads.
class CancelRequest {
public:
    void request() { requested_.store(true, std::memory_order_relaxed); }
    void clear() { requested_.store(false, std::memory_order_relaxed); }
    bool requested() const { return requested_.load(std::memory_order_relaxed); }

private:
    std::atomic<bool> requested_{false};
};

class RowProgress {
public:
    using Report = std::function<void(std::int64_t done, std::int64_t total)>;

    RowProgress() = default;
    // Reports only, as a plain routine: never cancelled.
    template <typename F>
    requires(!std::same_as<std::remove_cvref_t<F>, RowProgress> && std::is_invocable_v<F &, std::int64_t, std::int64_t>)
        RowProgress(F &&report)
        : report_(std::forward<F>(report)) {}
    // Reports through `report` (may be empty) and is cancelled once `cancel`
    // (may be null) is requested; the request outlives the operation.
    RowProgress(Report report, const CancelRequest *cancel) : report_(std::move(report)), cancel_(cancel) {}

    void operator()(std::int64_t done, std::int64_t total) const {
        if (report_)
            report_(done, total);
    }
    // Whether it reports anything.
    explicit operator bool() const { return static_cast<bool>(report_); }
    bool cancelled() const { return cancel_ != nullptr && cancel_->requested(); }
    const CancelRequest *cancelRequest() const { return cancel_; }
    // The same cancel request with another report: an operation that reports
    // its parts' progress as its own.
    RowProgress withReport(Report report) const { return RowProgress(std::move(report), cancel_); }

private:
    Report report_;
    const CancelRequest *cancel_ = nullptr;
};

} // namespace orvanta
