// Output gathered into large blocks that start at multiples of the block
// size in the file, so that the file system takes whole pages in a few
// large writes instead of rows that end in the middle of a page.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

namespace orvanta {

// 768 KiB: a multiple of the page size and of 3, so that in a raster
// without row filler every block also starts on a cell (the cells begin
// at byte 54, itself a multiple of 3).
inline constexpr std::size_t kFileBlock = 3 * 256 * 1024;

// Writes to a file descriptor positioned at the start of the file; whole
// blocks of the caller's bytes go out without a copy. Each block's writing to the disk is started as it is written, where the file is
// synced once written (startWriteBack).
class BlockWriter {
public:
    explicit BlockWriter(int fd);
    bool write(const std::uint8_t *bytes, std::size_t n);
    // Writes what is gathered; false if any write failed.
    bool flush();

private:
    // Writes `headBytes` of `head` and then `n` of `bytes` at the offset.
    bool put(const std::uint8_t *head, std::size_t headBytes, const std::uint8_t *bytes, std::size_t n);

    int fd_;
    bool ok_ = true;
    bool behind_ = false;
    std::int64_t offset_ = 0;
    std::vector<std::uint8_t> block_;
};

} // namespace orvanta
