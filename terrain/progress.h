// The progress of an engine operation: done steps of total (rows, mostly),
// reported as the work goes. Every engine operation that reports progress
// takes this one type; an empty one reports nothing. The graphics library's
// C routine (PicProgressFn, picinfo.h) keeps its own signature.
#pragma once

#include <cstdint>
#include <functional>

namespace orvanta {

using RowProgress = std::function<void(std::int64_t done, std::int64_t total)>;

} // namespace orvanta
