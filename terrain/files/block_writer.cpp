#include "terrain/files/block_writer.h"

#include <algorithm>
#include <cerrno>
#include <sys/uio.h>
#include <unistd.h>

#include "terrain/files/file_util.h"

namespace orvanta {

namespace {

// Writes `headBytes` of `head` and then `n` of `bytes`, as many calls as the
// system takes; false on an error.
bool writeTwo(int fd, const std::uint8_t *head, std::size_t headBytes, const std::uint8_t *bytes, std::size_t n) {
    iovec parts[2] = {{const_cast<std::uint8_t *>(head), headBytes}, {const_cast<std::uint8_t *>(bytes), n}};
    iovec *part = parts;
    int count = 2;
    while (count > 0) {
        if (part->iov_len == 0) {
            ++part;
            --count;
            continue;
        }
        const ssize_t w = ::writev(fd, part, count);
        if (w < 0 && errno == EINTR)
            continue;
        if (w <= 0)
            return false;
        auto done = static_cast<std::size_t>(w);
        while (count > 0 && done >= part->iov_len) {
            done -= part->iov_len;
            ++part;
            --count;
        }
        if (count > 0) {
            part->iov_base = static_cast<std::uint8_t *>(part->iov_base) + done;
            part->iov_len -= done;
        }
    }
    return true;
}

} // namespace

BlockWriter::BlockWriter(int fd) : fd_(fd), behind_(writesBack(fd)) { block_.reserve(kFileBlock); }

bool BlockWriter::put(const std::uint8_t *head, std::size_t headBytes, const std::uint8_t *bytes, std::size_t n) {
    // A block at a time, each block's writing to the disk started as it is
    // written, whether its bytes were gathered or are the caller's.
    while (headBytes + n > 0) {
        const std::size_t fromBytes = std::min(n, kFileBlock - std::min(headBytes, kFileBlock));
        if (!writeTwo(fd_, head, headBytes, bytes, fromBytes))
            return false;
        const auto length = static_cast<std::int64_t>(headBytes + fromBytes);
        if (behind_)
            startWriteBack(fd_, offset_, length);
        offset_ += length;
        head = nullptr;
        headBytes = 0;
        bytes += fromBytes;
        n -= fromBytes;
    }
    return true;
}

bool BlockWriter::write(const std::uint8_t *bytes, std::size_t n) {
    if (!ok_)
        return false;
    if (block_.size() + n < kFileBlock) {
        block_.insert(block_.end(), bytes, bytes + n);
        return true;
    }
    // The gathered bytes and the caller's up to the last whole block go out
    // without a copy; only what is left of a block is kept.
    const std::size_t total = block_.size() + n;
    const std::size_t direct = total - total % kFileBlock - block_.size();
    ok_ = put(block_.data(), block_.size(), bytes, direct);
    block_.clear();
    if (ok_)
        block_.insert(block_.end(), bytes + direct, bytes + n);
    return ok_;
}

bool BlockWriter::flush() {
    if (ok_ && !block_.empty())
        ok_ = put(block_.data(), block_.size(), nullptr, 0);
    block_.clear();
    return ok_;
}

} // namespace orvanta
