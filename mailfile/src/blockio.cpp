#include "mailfile/blockio.h"

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>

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

ForwardReader::ForwardReader(int fd, std::size_t block)
    : fd_(fd), block_(std::max<std::size_t>(block, 4096)), buffer_(std::make_unique_for_overwrite<char[]>(block_)) {}

std::string_view ForwardReader::At(Offset at, std::size_t want) {
    want = std::min(want, block_);
    if (at < base_ || at > base_ + static_cast<Offset>(size_)) {  // not at hand: start afresh there
        base_ = at;
        size_ = 0;
    }
    auto offset = static_cast<std::size_t>(at - base_);
    if (size_ - offset < want && !failed_) {
        // What is left moves to the front and the block is filled behind it.
        std::memmove(buffer_.get(), buffer_.get() + offset, size_ - offset);
        size_ -= offset;
        base_ = at;
        offset = 0;
        while (size_ < want) {
            const ssize_t got = pread(fd_, buffer_.get() + size_, block_ - size_, base_ + static_cast<Offset>(size_));
            if (got < 0 && errno == EINTR) continue;
            if (got < 0) failed_ = true;
            if (got <= 0) break;
            size_ += static_cast<std::size_t>(got);
        }
    }
    return {buffer_.get() + offset, size_ - offset};
}

CopyStatus CopyRange(ForwardReader& in, Offset from, Offset to, const std::function<bool(std::string_view)>& take,
                     Offset* reached) {
    CopyStatus status = CopyStatus::kDone;
    Offset at = from;
    while (to < 0 || at < to) {
        std::string_view bytes = in.At(at, 1);
        if (bytes.empty()) {
            if (in.Failed()) status = CopyStatus::kReadFailed;
            else if (to >= 0) status = CopyStatus::kShort;
            break;
        }
        if (to >= 0) bytes = bytes.substr(0, static_cast<std::size_t>(std::min<Offset>(to - at, bytes.size())));
        if (!take(bytes)) {
            status = CopyStatus::kRefused;
            break;
        }
        at += static_cast<Offset>(bytes.size());
    }
    if (reached != nullptr) *reached = at;
    return status;
}

FileSizeSignalIgnored::FileSizeSignalIgnored() {
    struct sigaction ignore {};
    ignore.sa_handler = SIG_IGN;
    sigemptyset(&ignore.sa_mask);
    sigaction(SIGXFSZ, &ignore, &previous_);
}

FileSizeSignalIgnored::~FileSizeSignalIgnored() { sigaction(SIGXFSZ, &previous_, nullptr); }

}  // namespace mailfile
