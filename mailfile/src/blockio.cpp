#include "mailfile/blockio.h"

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>

namespace mailfile {

bool ReadAt(int fd, Offset at, char* into, std::size_t size) {
    while (size > 0) {
        const ssize_t got = pread(fd, into, size, at);
        if (got < 0 && errno == EINTR) continue;
        if (got <= 0) return false;
        into += got;
        size -= static_cast<std::size_t>(got);
        at += got;
    }
    return true;
}

std::size_t ReadUpTo(int fd, Offset at, char* into, std::size_t size) {
    std::size_t got = 0;
    while (got < size) {
        const ssize_t n = pread(fd, into + got, size - got, at + static_cast<Offset>(got));
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) break;
        got += static_cast<std::size_t>(n);
    }
    return got;
}

std::string BytesAt(int fd, Offset at, std::size_t size, Offset end) {
    if (at < 0 || at >= end) return {};
    std::string bytes(static_cast<std::size_t>(std::min<Offset>(static_cast<Offset>(size), end - at)), '\0');
    bytes.resize(ReadUpTo(fd, at, bytes.data(), bytes.size()));
    return bytes;
}

bool WriteAt(int fd, Offset at, const char* bytes, std::size_t size) {
    while (size > 0) {
        const ssize_t put = pwrite(fd, bytes, size, at);
        if (put < 0 && errno == EINTR) continue;
        if (put <= 0) return false;
        bytes += put;
        size -= static_cast<std::size_t>(put);
        at += put;
    }
    return true;
}

bool WriteAll(int fd, std::string_view text) {
    while (!text.empty()) {
        const ssize_t put = ::write(fd, text.data(), text.size());
        if (put < 0 && errno == EINTR) continue;
        if (put <= 0) return false;
        text.remove_prefix(static_cast<std::size_t>(put));
    }
    return true;
}

Offset SizeOf(int fd) {
    struct stat st {};
    return fstat(fd, &st) == 0 ? st.st_size : -1;
}

FileSizeSignalIgnored::FileSizeSignalIgnored() {
    struct sigaction ignore {};
    ignore.sa_handler = SIG_IGN;
    sigemptyset(&ignore.sa_mask);
    sigaction(SIGXFSZ, &ignore, &previous_);
}

FileSizeSignalIgnored::~FileSizeSignalIgnored() { sigaction(SIGXFSZ, &previous_, nullptr); }

}  // namespace mailfile
