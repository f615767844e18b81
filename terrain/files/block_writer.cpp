#include "terrain/files/block_writer.h"

#include <algorithm>
#include <cerrno>
#include <unistd.h>

#include "terrain/files/file_util.h"

namespace orvanta {

BlockWriter::BlockWriter(int fd) : fd_(fd), behind_(writesBack(fd)) { block_.reserve(kFileBlock); }

bool BlockWriter::put(const std::uint8_t *bytes, std::size_t n) {
    if (!writeAll(fd_, bytes, static_cast<std::int64_t>(n)))
        return false;
    if (behind_)
        startWriteBack(fd_, offset_, static_cast<std::int64_t>(n));
    offset_ += static_cast<std::int64_t>(n);
    return true;
}

bool BlockWriter::write(const std::uint8_t *bytes, std::size_t n) {
    while (n > 0 && ok_) {
        const std::size_t take = std::min(n, kFileBlock - block_.size());
        block_.insert(block_.end(), bytes, bytes + take);
        bytes += take;
        n -= take;
        if (block_.size() == kFileBlock) {
            ok_ = put(block_.data(), block_.size());
            block_.clear();
        }
    }
    return ok_;
}

bool BlockWriter::flush() {
    if (ok_ && !block_.empty())
        ok_ = put(block_.data(), block_.size());
    block_.clear();
    return ok_;
}

} // namespace orvanta
