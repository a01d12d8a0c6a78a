// Reading and writing a file's bytes at a position, whole: short reads and
// writes and EINTR are carried on from, not taken for the end.
#pragma once

#include <signal.h>

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>

namespace mailfile {

using Offset = std::int64_t;

// Reads [at, at + size) whole; false on an error or an early end.
bool ReadAt(int fd, Offset at, char* into, std::size_t size);
// As much of [at, at + size) as the file holds: the bytes read.
std::size_t ReadUpTo(int fd, Offset at, char* into, std::size_t size);
// As much of [at, at + size) as the file holds, cut at `end`.
std::string BytesAt(int fd, Offset at, std::size_t size, Offset end);
// Writes all of `bytes` at `at`; false on an error.
bool WriteAt(int fd, Offset at, const char* bytes, std::size_t size);
// Writes all of `text` at the descriptor's position (its end, opened to
// append); false on an error.
bool WriteAll(int fd, std::string_view text);
// The size of an open file; -1 when it cannot be had.
Offset SizeOf(int fd);

// Reads a file forward by positioned reads in large blocks, so that looking
// at many places of a region in order costs one read a block, not one a
// look.  The descriptor stays the caller's.
class ForwardReader {
public:
    static constexpr std::size_t kBlock = std::size_t{4} << 20;

    // `block`: the most one read asks for (at least 4096 is used).
    explicit ForwardReader(int fd, std::size_t block = kBlock);
    // The bytes at hand from `at` on: at least `want` of them (`want` at
    // most the block) unless the file ends first; empty at its end.  A
    // position before what is at hand is read again.
    std::string_view At(Offset at, std::size_t want);
    // A read failed: not the file's end.
    bool Failed() const { return failed_; }

private:
    int fd_;
    std::size_t block_;
    std::unique_ptr<char[]> buffer_;  // [base_, base_ + size_) of the file
    Offset base_ = 0;
    std::size_t size_ = 0;
    bool failed_ = false;
};

enum class CopyStatus {
    kDone,        // the whole range was handed on
    kShort,       // the file ended first
    kReadFailed,  // a read failed
    kRefused,     // the receiver said no (a write failed)
};

// Hands the bytes of [from, to) of `in`'s file (`to` < 0: up to its end)
// to `take` in order, a block at a time; `reached` (when given) says how
// far it got.  The one copy of a range of a mail file.
CopyStatus CopyRange(ForwardReader& in, Offset from, Offset to, const std::function<bool(std::string_view)>& take,
                     Offset* reached = nullptr);

// While it lives, a file-size limit makes a write fail instead of ending
// the program, so that what was written in part can be taken back.
class FileSizeSignalIgnored {
public:
    FileSizeSignalIgnored();
    ~FileSizeSignalIgnored();
    FileSizeSignalIgnored(const FileSizeSignalIgnored&) = delete;
    FileSizeSignalIgnored& operator=(const FileSizeSignalIgnored&) = delete;

private:
    struct sigaction previous_ {};
};

}  // namespace mailfile
