// What an engine operation came to, the same way for every operation: done,
// an input it refuses, or a file it cannot read or write, and why in one
// line. A front end shows the reason; orvanta-batch turns the kind into its
// exit status in one place.
//
// An operation returns an Outcome, or a result struct that derives from it
// and adds what the work produced. Where a caller must tell the cases apart
// (the desktop program has a message of its own for some of them), the
// result also keeps the operation's own enum as the detail, and the kind
// follows from the detail by one function declared beside that enum.
#pragma once

#include <string>
#include <utility>

namespace orvanta {

enum class OutcomeKind {
    Done,        // the work was done
    Refused,     // the input or the request is refused; nothing was changed
    FileFailure, // a file could not be read or written (or memory ran out)
    Cancelled,   // the user stopped it; what it was to change is as it was
};

struct Outcome {
    OutcomeKind kind = OutcomeKind::Done;
    std::string reason; // one line; empty when done
    // Done, but what followed the work failed: one line to show as a
    // warning ("'out.dem' is written; syncing its folder failed: ...").
    std::string warning = {};

    bool ok() const { return kind == OutcomeKind::Done; }

    static Outcome success() { return {}; }
    static Outcome refused(std::string reason) { return {OutcomeKind::Refused, std::move(reason)}; }
    static Outcome fileFailure(std::string reason) { return {OutcomeKind::FileFailure, std::move(reason)}; }
    static Outcome cancelled() { return {OutcomeKind::Cancelled, "cancelled"}; }
};

// A result that derives from Outcome and keeps its detail in `outcome`,
// given the detail, the kind that follows from it (outcomeKind, declared
// beside the detail's enum) and the reason.
template <typename Result, typename Detail> Result withDetail(Result result, Detail detail, std::string reason) {
    result.outcome = detail;
    result.kind = outcomeKind(detail);
    result.reason = std::move(reason);
    return result;
}

} // namespace orvanta
