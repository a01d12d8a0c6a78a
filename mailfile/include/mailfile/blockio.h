// Reading and writing a file's bytes at a position, whole: short reads and
// writes and EINTR are carried on from, not taken for the end.
#pragma once

#include <signal.h>

#include <cstddef>
#include <cstdint>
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
