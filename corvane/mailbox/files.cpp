// The files of the mailbox module: the one reader of mailboxes and message
// files, the one writer, and the copy of a range of a mailbox between them.
#include <fcntl.h>
#include <pwd.h>
#include <sys/stat.h>
#include <stdio_ext.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>

#include "mailbox/mailbox.h"
#include "mailfile/blockio.h"
#include "mailfile/header.h"

namespace {

constexpr std::size_t kMinBlock = 4096;  // the most that Avail is asked for
constexpr std::size_t kSlack = 512;      // room beyond a block, so that a look ahead needs no second read
constexpr std::size_t kSharedBlock = std::size_t{1} << 16;  // one of several readers at once: a smaller block
constexpr int kPieceChars = 254;         // a piece of a copy that leaves out control lines
constexpr std::size_t kOutputBuffer = 256 * 1024;  // the buffer of an adopted descriptor
constexpr FILEPOS kWriteBehind = 8 * 1024 * 1024;

}  // namespace

// ------------------------------------------------------------ BlockReader

bool BlockReader::Open(const std::string& path) {
    Close();
    fd_ = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
    if (fd_ < 0) return false;
    struct stat st {};
    if (fstat(fd_, &st) != 0 || !S_ISREG(st.st_mode)) {
        Close();
        return false;
    }
    posix_fadvise(fd_, 0, 0, POSIX_FADV_SEQUENTIAL);
    // A small file needs no large block; one that grows while it is read is
    // still read to its end, in more reads.
    const auto size = static_cast<std::size_t>(std::max<off_t>(st.st_size, 0));
    buf_.resize(std::clamp(size + 1, kMinBlock, kBlock) + kSlack);
    return true;
}

void BlockReader::Share(int fd, FILEPOS from) {
    Close();
    fd_ = fd;
    shared_ = true;
    base_ = from;
    buf_.resize(kSharedBlock + kSlack);
}

void BlockReader::Close() {
    if (fd_ >= 0 && !shared_) ::close(fd_);
    fd_ = -1;
    shared_ = false;
    head_ = tail_ = 0;
    base_ = 0;
    eof_ = failed_ = false;
}

void BlockReader::Fill(std::size_t want) {
    if (fd_ < 0) {
        eof_ = true;
        return;
    }
    const std::size_t left = tail_ - head_;
    std::memmove(buf_.data(), buf_.data() + head_, left);
    base_ += static_cast<FILEPOS>(head_);
    head_ = 0;
    tail_ = left;
    while (tail_ < want && !eof_) {
        const ssize_t n = shared_ ? ::pread(fd_, buf_.data() + tail_, buf_.size() - tail_, base_ + static_cast<FILEPOS>(tail_))
                                  : ::read(fd_, buf_.data() + tail_, buf_.size() - tail_);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) {
            eof_ = true;
            failed_ = n < 0;
            break;
        }
        tail_ += static_cast<std::size_t>(n);
    }
}

bool BlockReader::Seek(FILEPOS pos) {
    if (fd_ < 0 || pos < 0) return false;
    eof_ = false;  // the file may have grown since its end was seen
    if (pos >= base_ && pos <= base_ + static_cast<FILEPOS>(tail_)) {
        head_ = static_cast<std::size_t>(pos - base_);
        return true;
    }
    if (!shared_ && lseek(fd_, pos, SEEK_SET) < 0) return false;
    base_ = pos;
    head_ = tail_ = 0;
    return true;
}

bool BlockReader::Read(std::string& piece, int max) {
    piece.clear();
    std::size_t chars = 0;
    const auto limit = static_cast<std::size_t>(std::max(max, 0));
    while (chars < limit) {
        const std::size_t avail = Avail(2);
        if (avail == 0) break;
        const char* p = Data();
        const std::size_t n = std::min(avail, limit - chars);
        std::size_t i = 0;
        while (i < n && p[i] != '\n' && p[i] != '\r') ++i;
        if (i == n) {
            piece.append(p, n);
            Skip(n);
            chars += n;
            continue;
        }
        piece.append(p, i + 1);
        Skip(i + 1);
        if (p[i] == '\n') break;
        // A CR LF pair is one character; keep both bytes.
        if (Avail(1) > 0 && Data()[0] == '\n') {
            piece.push_back('\n');
            Skip(1);
            break;
        }
        chars += i + 1;
    }
    return !piece.empty();
}

bool StartsWithLineEnd(const std::string& piece) {
    return (!piece.empty() && piece[0] == '\n') || (piece.size() >= 2 && piece[0] == '\r' && piece[1] == '\n');
}

bool IsControlPiece(const std::string& piece, bool second) {
    if (!piece.empty() && piece[0] == '\x01') return true;
    return second && piece.size() >= 2 && piece[1] == '\x01';
}

bool ReadWholeLine(BlockReader& in, std::string& line) {
    line.clear();
    std::string piece;
    while (in.Read(piece, kPieceChars)) {
        line += piece;
        if (piece.back() == '\n') break;
    }
    return !line.empty();
}

bool ReadFileLines(const std::string& path, std::vector<std::string>& lines) {
    BlockReader file;
    if (!file.Open(path)) return false;
    lines.clear();
    std::string line;
    while (ReadWholeLine(file, line)) lines.push_back(line);
    return true;
}

std::vector<std::string> HeaderFieldsFrom(BlockReader& in, FILEPOS from, FILEPOS end) {
    std::vector<std::string> fields;
    std::string line;
    if (!in.Seek(from)) return fields;
    while (in.Tell() < end && ReadWholeLine(in, line) && !StartsWithLineEnd(line)) {
        if (IsControlPiece(line, true)) continue;
        mailfile::AddHeaderLine(fields, line);
    }
    return fields;
}

// ------------------------------------------------------------ OutFile

bool OutFile::Open(const std::string& path, const char* mode) {
    Close();
    failed_ = false;
    error_ = 0;
    file_ = std::fopen(path.c_str(), mode);
    return file_ != nullptr;
}

bool OutFile::CreatePrivate(const std::string& path) {
    Close();
    failed_ = false;
    error_ = 0;
    // Not blocking: a FIFO left under the name would hold the program until
    // something read it.
    const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC, 0600);
    if (fd < 0) return false;
    if (!IsOwnPlainFile(fd) || ftruncate(fd, 0) != 0 || fchmod(fd, 0600) != 0) {
        ::close(fd);
        return false;
    }
    fcntl(fd, F_SETFL, fcntl(fd, F_GETFL) & ~O_NONBLOCK);
    file_ = fdopen(fd, "wb");
    if (file_ == nullptr) {
        ::close(fd);
        return false;
    }
    return true;
}

void OutFile::Fail() {
    error_ = errno != 0 ? errno : EIO;
    failed_ = true;
}

bool OutFile::Adopt(int fd, const char* mode) {
    Close();
    failed_ = false;
    error_ = 0;
    file_ = fdopen(fd, mode);
    if (file_ == nullptr) {
        ::close(fd);
        return false;
    }
    buffer_.resize(kOutputBuffer);
    setvbuf(file_, buffer_.data(), _IOFBF, buffer_.size());
    return true;
}

bool OutFile::Write(const char* bytes, std::size_t size) {
    if (file_ == nullptr) return false;
    if (!failed_ && size > 0 && std::fwrite(bytes, 1, size, file_) != size) Fail();
    if (size > 0) last_ = bytes[size - 1];
    written_ += static_cast<FILEPOS>(size);
    // Writing to the disk starts while a large copy goes on, so that the
    // final fsync has little left to wait for.
    if (written_ - nudged_ >= kWriteBehind) {
        sync_file_range(fileno(file_), 0, 0, SYNC_FILE_RANGE_WRITE);
        nudged_ = written_;
    }
    return !failed_;
}

bool OutFile::Flush() {
    if (file_ == nullptr) return false;
    if (!failed_ && (std::fflush(file_) != 0 || fsync(fileno(file_)) != 0)) Fail();
    return !failed_;
}

bool OutFile::Close() {
    if (file_ == nullptr) return !failed_;
    if (std::fclose(file_) != 0 && !failed_) Fail();
    file_ = nullptr;
    buffer_.clear();
    buffer_.shrink_to_fit();
    return !failed_;
}

void OutFile::Abandon() {
    if (file_ == nullptr) return;
    __fpurge(file_);
    std::fclose(file_);
    file_ = nullptr;
    buffer_.clear();
    buffer_.shrink_to_fit();
}

bool IsOwnPlainFile(int fd) {
    struct stat st {};
    return fstat(fd, &st) == 0 && S_ISREG(st.st_mode) && st.st_nlink == 1 && st.st_uid == geteuid();
}

// ------------------------------------------------------------ copies

bool CopyRange(BlockReader& in, FILEPOS end, OutFile* to, ControlLines controls, MailboxHost* host) {
    if (controls != ControlLines::Kept) {
        const bool second = controls == ControlLines::FirstOrSecond;
        std::string piece;
        do {
            if (!in.Read(piece, kPieceChars)) break;
            if (!IsControlPiece(piece, second) && to != nullptr && !to->Write(piece)) return false;
        } while ((end < 0 || in.Tell() < end) && !in.AtEnd());
        return true;
    }
    // The bytes as they are: the mail files' one block copy, from where the
    // reader stands, and the reader then where the copy stopped.
    const FILEPOS from = in.Tell();
    const FILEPOS span = (end < 0 ? mailfile::SizeOf(in.Descriptor()) : end) - from;
    mailfile::ForwardReader source(in.Descriptor(),
                                   static_cast<std::size_t>(std::clamp<FILEPOS>(span, 1, mailfile::ForwardReader::kBlock)));
    FILEPOS reached = from;
    const auto take = [&](std::string_view bytes) {
        if (host != nullptr) host->Yield();
        return to == nullptr || to->Write(bytes.data(), bytes.size());
    };
    const mailfile::CopyStatus status = mailfile::CopyRange(source, from, end, take, &reached);
    in.Seek(reached);
    if (status == mailfile::CopyStatus::kReadFailed) in.SetFailed();
    return status != mailfile::CopyStatus::kRefused;
}

std::string ExpandHome(const std::string& path) {
    if (path.empty() || path[0] != '~') return path;
    const std::size_t slash = path.find('/');
    const std::string name = path.substr(1, slash == std::string::npos ? std::string::npos : slash - 1);
    std::string home;
    if (name.empty()) {
        const char* env = std::getenv("HOME");
        if (env != nullptr && env[0] == '/') home = env;
        else if (const passwd* pw = getpwuid(getuid()); pw != nullptr && pw->pw_dir != nullptr) home = pw->pw_dir;
    } else if (const passwd* pw = getpwnam(name.c_str()); pw != nullptr && pw->pw_dir != nullptr) {
        home = pw->pw_dir;
    }
    if (home.empty()) return path;  // no such user: the name stays a name
    if (slash == std::string::npos) return home;
    if (home.size() > 1 && home.back() == '/') home.pop_back();
    return home + path.substr(slash);
}
