#include "mailfile/append.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

#include "mailfile/directory.h"

namespace mailfile {

namespace {

// The same file that `st` describes, still of that size and empty.
bool StillEmpty(const std::string& path, const struct stat& made) {
    struct stat now {};
    return ::lstat(path.c_str(), &now) == 0 && S_ISREG(now.st_mode) && now.st_ino == made.st_ino &&
           now.st_dev == made.st_dev && now.st_size == 0;
}

// Why a file that the lock could not open cannot be appended to.
Status WhyNotOpened(const std::string& path, int& error) {
    struct stat st {};
    if (::stat(path.c_str(), &st) != 0) return Status::kMissing;
    if (!S_ISREG(st.st_mode)) return Status::kNotAFile;
    if (::access(path.c_str(), W_OK) != 0) {
        error = errno;
        return Status::kCannotOpen;
    }
    return Status::kMissing;
}

}  // namespace

std::string_view Lead(std::string_view tail, Separation how) {
    if (tail.empty()) return {};
    if (tail.back() != '\n') return how == Separation::kEmptyLine ? "\n\n" : "\n";
    if (how == Separation::kEmptyLine && tail.size() >= 2 && tail[tail.size() - 2] != '\n') return "\n";
    return {};
}

std::string LeadAt(int fd, Offset size, Separation how) {
    if (size <= 0) return {};
    char tail[2] = {};
    const Offset from = size >= 2 ? size - 2 : 0;
    const auto length = static_cast<std::size_t>(size - from);
    // Unreadable: what the file ends with is not known, so the most is put
    // in front rather than glue the message to a line.
    if (!ReadAt(fd, from, tail, length)) return std::string(Lead("x", how));
    return std::string(Lead(std::string_view(tail, length), how));
}

Status CreateIfMissing(const std::string& path, bool& created, int* error) {
    created = false;
    struct stat st {};
    const auto failed = [error](Status status) {
        if (error != nullptr) *error = errno;
        return status;
    };
    if (::lstat(path.c_str(), &st) == 0) {
        struct stat target {};
        return S_ISLNK(st.st_mode) && ::stat(path.c_str(), &target) != 0 ? Status::kDanglingLink : Status::kOk;
    }
    if (errno != ENOENT) return failed(Status::kCannotOpen);
    const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC, 0600);
    if (fd < 0 && errno == ENOENT) return Status::kMissing;
    if (fd < 0 && errno == EEXIST) return CreateIfMissing(path, created, error);  // made meanwhile
    if (fd < 0) return failed(Status::kCannotOpen);
    ::close(fd);
    created = true;
    SyncDirectoryOf(path);
    return Status::kOk;
}

Status Appending::Open(const std::string& path, const std::function<void()>& yield) {
    Release();
    path_ = path;
    error_ = 0;
    const Status made = CreateIfMissing(path, created_, &error_);
    if (made != Status::kOk) return made;
    struct stat st {};
    if (created_) ::lstat(path.c_str(), &st);
    const Status locked = lock_.Take(path, yield);
    if (locked != Status::kOk) {
        if (created_ && StillEmpty(path, st)) ::unlink(path.c_str());
        created_ = false;
        return locked == Status::kMissing ? WhyNotOpened(path, error_) : locked;
    }
    struct stat held {};
    if (fstat(Descriptor(), &held) != 0 || held.st_uid != ::geteuid()) {
        Release();
        return Status::kOtherUser;
    }
    // The length is stable while the lock is held: a failure takes the
    // file back to it.
    before_ = held.st_size;
    return Status::kOk;
}

Status Appending::Append(std::string_view bytes) {
    const FileSizeSignalIgnored noSignal;
    const Offset at = SizeOf(Descriptor());
    if (at >= 0 && WriteAt(Descriptor(), at, bytes.data(), bytes.size()) && ::fsync(Descriptor()) == 0)
        return Status::kOk;
    error_ = errno != 0 ? errno : EIO;
    return TakeBack() == Status::kOk ? Status::kWriteFailed : Status::kTornEnd;
}

Status Appending::TakeBack() {
    if (!lock_.Held()) return Status::kTornEnd;
    if (::ftruncate(Descriptor(), before_) != 0 || ::fsync(Descriptor()) != 0) return Status::kTornEnd;
    // Still under the lock: nobody appended to the file made here.
    if (created_ && before_ == 0 && ::unlink(lock_.Resolved().c_str()) == 0) SyncDirectoryOf(lock_.Resolved());
    return Status::kOk;
}

void Appending::Release() { lock_.Release(); }

Status AppendMessage(const std::string& path, std::string_view message, Separation how,
                     const std::function<void()>& yield, AppendSpan* span, int* error) {
    Appending file;
    Status status = file.Open(path, yield);
    if (status == Status::kOk) {
        const std::string text = LeadAt(file.Descriptor(), file.Before(), how) + std::string(message);
        status = file.Append(text);
        if (status == Status::kOk && span != nullptr) {
            span->before = file.Before();
            span->after = file.Before() + static_cast<Offset>(text.size());
            span->created = file.Created();
        }
    }
    if (error != nullptr) *error = file.Error();
    return status;
}

Status TakeBackAppend(const std::string& path, const AppendSpan& span, const std::function<void()>& yield) {
    if (span.before < 0) return Status::kOk;
    MailboxLock lock;
    const Status locked = lock.Take(path, yield);
    if (locked != Status::kOk) return locked;
    const int fd = lock.Descriptor();
    if (SizeOf(fd) != span.after) return Status::kWriteFailed;
    if (span.created && span.before == 0) {
        if (::unlink(lock.Resolved().c_str()) != 0) return Status::kTornEnd;
        SyncDirectoryOf(lock.Resolved());
        return Status::kOk;
    }
    return ::ftruncate(fd, span.before) == 0 && ::fsync(fd) == 0 ? Status::kOk : Status::kTornEnd;
}

}  // namespace mailfile
