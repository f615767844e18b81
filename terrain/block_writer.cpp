/*
 * Gathers bytes of any length into blocks of kFileBlock and sends each block to the descriptor as
 * it fills; flush() sends the shorter rest after the last write(). The first failed write leaves
 * ok_ false, and from then on nothing more is written and both calls return false.
 */
#include "terrain/block_writer.h"

#include <algorithm>
#include <cerrno>
#include <unistd.h>

#include "terrain/file_util.h"

namespace orvanta {

bool writeFully(int fd, const std::uint8_t *buffer, std::size_t n) {
    std::size_t done = 0;
    while (done < n) {
        const ssize_t w = ::write(fd, buffer + done, n - done);
        // A signal that arrived before any byte was taken is no failure: the same bytes are
        // offered again.
        if (w < 0 && errno == EINTR)
            continue;
        if (w <= 0)
            return false;
        done += static_cast<std::size_t>(w);
    }
    return true;
}

BlockWriter::BlockWriter(int fd) : fd_(fd), behind_(writesBack(fd)) { block_.reserve(kFileBlock); }

bool BlockWriter::put(const std::uint8_t *bytes, std::size_t n) {
    if (!writeFully(fd_, bytes, n))
        return false;
    if (behind_)
        startWriteBack(fd_, offset_, static_cast<std::int64_t>(n));
    // Moves on only after a complete write, so offset_ is where the next block's write-back range
    // starts.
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
