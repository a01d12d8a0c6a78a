#include "mailfile/lock.h"

#include <fcntl.h>
#include <lockfile.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <charconv>
#include <cstdlib>
#include <cstring>
#include <thread>

namespace mailfile {

namespace {

constexpr auto kDefaultWait = std::chrono::milliseconds(5000);
constexpr double kLongestWait = 3600;  // seconds
constexpr auto kRetry = std::chrono::milliseconds(50);
// Holding the lock files, the fcntl lock is tried this long before all is
// let go again: agents that lock with fcntl alone wait for it in the
// kernel's queue, so a lone try now and then would seldom find it free.
constexpr auto kFcntlPatience = std::chrono::milliseconds(1000);
constexpr auto kFcntlRetry = std::chrono::milliseconds(5);

// A lock file's process id, 0 when it holds none.
pid_t LockOwnerPid(const std::string& lock, struct stat& st) {
    const int fd = ::open(lock.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) return 0;
    char text[32] = {};
    const bool read = fstat(fd, &st) == 0 && S_ISREG(st.st_mode) && ::read(fd, text, sizeof text - 1) > 0;
    ::close(fd);
    if (!read) return 0;
    char* end = nullptr;
    const long pid = std::strtol(text, &end, 10);
    if (end == text || pid <= 0 || (*end != '\n' && *end != '\0')) return 0;
    return static_cast<pid_t>(pid);
}

bool RemoveIfStale(const std::string& lock) {
    struct stat st {};
    const pid_t pid = LockOwnerPid(lock, st);
    if (pid <= 0 || st.st_uid != getuid()) return false;
    if (kill(pid, 0) == 0 || errno != ESRCH) return false;
    // Still the file looked at, not a lock taken meanwhile.
    struct stat now {};
    if (lstat(lock.c_str(), &now) != 0 || now.st_ino != st.st_ino || now.st_dev != st.st_dev) return false;
    return lockfile_remove(lock.c_str()) == 0;
}

// `path` with its directory resolved but not its last part: the name a
// delivery agent given `path` makes its lock file beside.
std::string NameInItsDirectory(const std::string& path) {
    const auto slash = path.rfind('/');
    const std::string dir = slash == std::string::npos ? "." : slash == 0 ? "/" : path.substr(0, slash);
    const std::string base = slash == std::string::npos ? path : path.substr(slash + 1);
    const std::string real = ResolvedPath(dir);
    return (real == "/" ? "" : real) + "/" + base;
}

}  // namespace

std::chrono::milliseconds LockWait() {
    // Seconds, in the C locale's form whatever the user's ("2", "0.5").
    const char* text = std::getenv("CORVANE_LOCK_WAIT");
    if (text == nullptr) return kDefaultWait;
    const char* end = text + std::strlen(text);
    double seconds = -1;
    const auto [stop, error] = std::from_chars(text, end, seconds, std::chars_format::fixed);
    if (error != std::errc() || stop != end || !(seconds >= 0 && seconds <= kLongestWait)) return kDefaultWait;
    return std::chrono::milliseconds(static_cast<long long>(seconds * 1000));
}

std::string ResolvedPath(const std::string& path) {
    char* real = realpath(path.c_str(), nullptr);
    if (real == nullptr) return path;
    std::string resolved = real;
    std::free(real);
    return resolved;
}

int MailboxLock::TakeDotLocks(const std::string& configured) {
    // One lock file when the name given is not itself a link.
    const std::string names[2] = {resolved_ + ".lock", configured + ".lock"};
    const bool oneName = NameInItsDirectory(configured) == resolved_;
    for (int i = 0; i < 2; ++i) {
        if (i == 1 && oneName) break;
        const int made = lockfile_create(names[i].c_str(), 0, L_PID);
        if (made != L_SUCCESS) {
            DropDotLocks();
            return made;
        }
        dotLocks_[i] = names[i];
    }
    return L_SUCCESS;
}

void MailboxLock::DropDotLocks() {
    for (auto& lock : dotLocks_) {
        if (!lock.empty()) lockfile_remove(lock.c_str());
        lock.clear();
    }
}

Status MailboxLock::Take(const std::string& path, const std::function<void()>& yield) {
    Release();
    resolved_ = ResolvedPath(path);
    const auto deadline = std::chrono::steady_clock::now() + LockWait();
    for (;;) {
        const int made = TakeDotLocks(path);
        if (made != L_SUCCESS && made != L_MAXTRYS) return access(resolved_.c_str(), F_OK) == 0 ? Status::kCannotLock : Status::kMissing;
        if (made == L_SUCCESS) {
            const int fd = ::open(resolved_.c_str(), O_RDWR | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
            struct stat st {};
            if (fd < 0 || fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
                if (fd >= 0) ::close(fd);
                DropDotLocks();
                return Status::kMissing;
            }
            // A lock of the open file, not of the process: it conflicts with
            // the agents' fcntl locks as theirs do, and a copy of the
            // descriptor closed elsewhere in this process does not end it.
            struct flock region {};
            region.l_type = F_WRLCK;
            region.l_whence = SEEK_SET;
            const auto patience = std::min(deadline, std::chrono::steady_clock::now() + kFcntlPatience);
            for (;;) {
                if (fcntl(fd, F_OFD_SETLK, &region) == 0) {
                    fcntl(fd, F_SETFL, fcntl(fd, F_GETFL) & ~O_NONBLOCK);
                    fd_ = fd;
                    return Status::kOk;
                }
                if (std::chrono::steady_clock::now() >= patience) break;
                std::this_thread::sleep_for(kFcntlRetry);
            }
            ::close(fd);
            DropDotLocks();
        }
        if (std::chrono::steady_clock::now() >= deadline) return Status::kBusy;
        if (yield) yield();
        std::this_thread::sleep_for(kRetry);
    }
}

void MailboxLock::Release() {
    if (fd_ >= 0) ::close(fd_);  // ends the fcntl lock
    fd_ = -1;
    DropDotLocks();
}

int RemoveStaleLocks(const std::string& path) {
    const std::string resolved = ResolvedPath(path);
    int removed = RemoveIfStale(resolved + ".lock") ? 1 : 0;
    if (NameInItsDirectory(path) != resolved && RemoveIfStale(path + ".lock")) ++removed;
    return removed;
}

}  // namespace mailfile
