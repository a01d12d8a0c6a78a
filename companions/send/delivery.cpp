#include "delivery.h"

#include <optional>

#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <lockfile.h>
#include <poll.h>
#include <pwd.h>
#include <spawn.h>
#include <sys/stat.h>
#include <climits>
#include <cstdlib>
#include <sys/wait.h>
#include <unistd.h>

extern char** environ;

namespace mailer {
namespace {

std::string ErrnoText() { return std::strerror(errno); }

// A file descriptor closed when it goes.
class Fd {
public:
    explicit Fd(int fd = -1) : fd_(fd) {}
    ~Fd() { Reset(); }
    Fd(const Fd&) = delete;
    Fd& operator=(const Fd&) = delete;
    int Get() const { return fd_; }
    void Reset(int fd = -1) {
        if (fd_ >= 0) ::close(fd_);
        fd_ = fd;
    }

private:
    int fd_;
};

bool WriteAll(int fd, const std::string& text) {
    std::size_t done = 0;
    while (done < text.size()) {
        const ssize_t n = ::write(fd, text.data() + done, text.size() - done);
        if (n < 0) {
            if (errno == EINTR) continue;
            return false;
        }
        done += static_cast<std::size_t>(n);
    }
    return true;
}

std::string ReadAll(int fd) {
    std::string out;
    char buffer[4096];
    ::lseek(fd, 0, SEEK_SET);
    for (;;) {
        const ssize_t n = ::read(fd, buffer, sizeof buffer);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) break;
        out.append(buffer, static_cast<std::size_t>(n));
    }
    return out;
}

std::string Trimmed(std::string text) {
    while (!text.empty() && (text.back() == '\n' || text.back() == ' ' || text.back() == '\r')) text.pop_back();
    constexpr std::size_t kMaxShown = 2000;
    if (text.size() > kMaxShown) text = "..." + text.substr(text.size() - kMaxShown);
    return text;
}

Result Fail(int status, std::string reason) { return {status, std::move(reason)}; }

std::string DescribeStatus(const std::string& program, int status, const std::string& errors) {
    std::string reason = "The mailer \"" + program + "\" ";
    if (WIFEXITED(status)) {
        reason += "failed with exit status " + std::to_string(WEXITSTATUS(status)) + ".";
    } else if (WIFSIGNALED(status)) {
        reason += "was ended by signal " + std::to_string(WTERMSIG(status)) + ".";
    } else {
        reason += "ended abnormally.";
    }
    if (!errors.empty()) reason += "\n" + errors;
    return reason;
}

std::string LoginName() {
    const passwd* pw = getpwuid(getuid());
    return pw != nullptr && pw->pw_name != nullptr ? pw->pw_name : "MAILER-DAEMON";
}

// The From_ line's sender: one word.
std::string EnvelopeWord(const std::string& address) {
    std::string sender = address.empty() ? LoginName() : address;
    for (char& c : sender)
        if (c == ' ' || c == '\t' || c == '\n' || c == '\r') c = '_';
    return sender;
}

// The C asctime form with English names, whatever the locale.
std::string AscTime(std::time_t when) {
    static const char* const kDays[] = {"Sun", "Mon", "Tue", "Wed", "Thu", "Fri", "Sat"};
    static const char* const kMonths[] = {"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                          "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};
    std::tm tm{};
    localtime_r(&when, &tm);
    char text[64];
    std::snprintf(text, sizeof text, "%s %s %2d %02d:%02d:%02d %d", kDays[tm.tm_wday % 7], kMonths[tm.tm_mon % 12],
                  tm.tm_mday, tm.tm_hour, tm.tm_min, tm.tm_sec, tm.tm_year + 1900);
    return text;
}

using Clock = std::chrono::steady_clock;

// Has the child ended?  It is not reaped, so its process group stays its own
// until it is.
bool HasEnded(pid_t pid) {
    siginfo_t info{};
    if (::waitid(P_PID, static_cast<id_t>(pid), &info, WEXITED | WNOHANG | WNOWAIT) != 0) return errno != EINTR;
    return info.si_pid == pid;
}

// Waits for the child to end until the deadline; true when it ended.
bool WaitUntil(pid_t pid, std::optional<Clock::time_point> deadline) {
    while (!HasEnded(pid)) {
        if (deadline && Clock::now() >= *deadline) return false;
        ::usleep(10 * 1000);
    }
    return true;
}

// Ends the child's process group: politely, then for good.
void EndGroup(pid_t pid) {
    ::kill(-pid, SIGTERM);
    if (!WaitUntil(pid, Clock::now() + std::chrono::seconds(2))) ::kill(-pid, SIGKILL);
    ::kill(-pid, SIGKILL);  // whatever it left running in its group
}

// Writes the text to the pipe as the child reads it, until the deadline or
// until the child stops reading.  Returns 0 when all was written, else the
// errno of the failure (ETIMEDOUT at the deadline).
int Feed(int fd, pid_t pid, const std::string& text, std::optional<Clock::time_point> deadline) {
    std::size_t done = 0;
    while (done < text.size()) {
        pollfd p{fd, POLLOUT, 0};
        const int ready = ::poll(&p, 1, 100);
        if (ready < 0 && errno != EINTR) return errno;
        if (ready > 0) {
            const ssize_t n = ::write(fd, text.data() + done, std::min<std::size_t>(text.size() - done, 65536));
            if (n > 0) {
                done += static_cast<std::size_t>(n);
                continue;
            }
            if (n < 0 && errno != EAGAIN && errno != EINTR) return errno;
        }
        if (deadline && Clock::now() >= *deadline) return ETIMEDOUT;
        if (ready == 0 && HasEnded(pid)) return EPIPE;
    }
    return 0;
}

// Holds the mailbox's dot-lock while it lives.
class DotLock {
public:
    explicit DotLock(std::string name) : name_(std::move(name)) {
        constexpr int kRetries = 3;  // liblockfile waits a little longer each time
        held_ = lockfile_create(name_.c_str(), kRetries, L_PID) == L_SUCCESS;
    }
    ~DotLock() {
        if (held_) lockfile_remove(name_.c_str());
    }
    DotLock(const DotLock&) = delete;
    DotLock& operator=(const DotLock&) = delete;
    bool Held() const { return held_; }

private:
    std::string name_;
    bool held_ = false;
};

bool LockRange(int fd) {
    constexpr int kTries = 50;
    for (int i = 0; i < kTries; ++i) {
        struct flock fl {};
        fl.l_type = F_WRLCK;
        fl.l_whence = SEEK_SET;
        if (::fcntl(fd, F_SETLK, &fl) == 0) return true;
        if (errno != EACCES && errno != EAGAIN && errno != EINTR) return false;
        ::usleep(200 * 1000);
    }
    return false;
}

}  // namespace

std::vector<std::string> SplitCommand(const std::string& command) {
    std::vector<std::string> words;
    std::string word;
    bool inWord = false;
    bool quoted = false;
    for (const char c : command) {
        if (c == '"') {
            quoted = !quoted;
            inWord = true;
        } else if ((c == ' ' || c == '\t') && !quoted) {
            if (inWord) words.push_back(word);
            word.clear();
            inWord = false;
        } else {
            word += c;
            inWord = true;
        }
    }
    if (inWord) words.push_back(word);
    return words;
}


Result HandToSendmail(const std::string& program, const Envelope& envelope, const std::string& text,
                      unsigned timeoutSeconds) {
    std::vector<std::string> args = SplitCommand(program);
    if (args.empty() || args[0].empty()) return Fail(kUnavailable, "No mailer program is named.");
    args.push_back("-i");
    if (!envelope.sender.empty()) {
        args.push_back("-f");
        args.push_back(envelope.sender);
    }
    args.push_back("--");
    args.insert(args.end(), envelope.recipients.begin(), envelope.recipients.end());
    std::vector<char*> argv;
    for (auto& a : args) argv.push_back(a.data());
    argv.push_back(nullptr);

    int pipeFds[2];
    if (::pipe2(pipeFds, O_CLOEXEC) != 0) return Fail(kOsError, "Could not start the mailer: " + ErrnoText());
    Fd readEnd(pipeFds[0]);
    Fd writeEnd(pipeFds[1]);
    std::FILE* errorsFile = std::tmpfile();  // what the mailer says, for the report
    if (errorsFile == nullptr) return Fail(kOsError, "Could not start the mailer: " + ErrnoText());
    const Fd errors(::fcntl(fileno(errorsFile), F_DUPFD_CLOEXEC, 3));
    std::fclose(errorsFile);

    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, readEnd.Get(), 0);
    if (errors.Get() >= 0) posix_spawn_file_actions_adddup2(&actions, errors.Get(), 2);
    // A group of its own, so that a mailer that hangs goes with all it started.
    posix_spawnattr_t attributes;
    posix_spawnattr_init(&attributes);
    posix_spawnattr_setpgroup(&attributes, 0);
    sigset_t defaults;
    sigemptyset(&defaults);
    sigaddset(&defaults, SIGPIPE);
    posix_spawnattr_setsigdefault(&attributes, &defaults);
    posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETPGROUP | POSIX_SPAWN_SETSIGDEF);
    pid_t pid = 0;
    const int rc = posix_spawnp(&pid, argv[0], &actions, &attributes, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    posix_spawnattr_destroy(&attributes);
    if (rc != 0) return Fail(kUnavailable, "Could not start the mailer \"" + args[0] + "\": " + std::strerror(rc) + ".");
    readEnd.Reset();

    std::optional<Clock::time_point> deadline;
    if (timeoutSeconds > 0) deadline = Clock::now() + std::chrono::seconds(timeoutSeconds);

    // A mailer that stops reading early says why through its exit status.
    std::signal(SIGPIPE, SIG_IGN);
    ::fcntl(writeEnd.Get(), F_SETFL, ::fcntl(writeEnd.Get(), F_GETFL) | O_NONBLOCK);
    const int writeError = Feed(writeEnd.Get(), pid, text, deadline);
    writeEnd.Reset();

    const bool ended = writeError != ETIMEDOUT && WaitUntil(pid, deadline);
    if (!ended) EndGroup(pid);
    int status = 0;
    while (::waitpid(pid, &status, 0) < 0) {
        if (errno != EINTR) return Fail(kOsError, "Could not wait for the mailer: " + ErrnoText());
    }
    const std::string said = errors.Get() >= 0 ? Trimmed(ReadAll(errors.Get())) : std::string();
    if (!ended) {
        std::string reason = "The mailer \"" + args[0] + "\" did not finish within " + std::to_string(timeoutSeconds) +
                             " seconds and was stopped.";
        if (!said.empty()) reason += "\n" + said;
        return Fail(kTempFail, reason);
    }
    if (WIFEXITED(status) && WEXITSTATUS(status) != 0) return Fail(WEXITSTATUS(status), DescribeStatus(args[0], status, said));
    if (!WIFEXITED(status)) return Fail(kTempFail, DescribeStatus(args[0], status, said));
    // A failure's report carries what the mailer said; a mailer that went on
    // but said something is passed on as it is.
    if (!said.empty()) std::fprintf(stderr, "%s\n", said.c_str());
    if (writeError != 0)
        return Fail(kIoError, "The mailer \"" + args[0] + "\" did not take the whole message: " + std::strerror(writeError) + ".");
    return {};
}

std::string MboxEntry(const std::string& sender, const std::string& text, std::time_t when) {
    std::string entry = "From " + EnvelopeWord(sender) + " " + AscTime(when) + "\n";
    std::size_t start = 0;
    while (start < text.size()) {
        std::size_t end = text.find('\n', start);
        end = end == std::string::npos ? text.size() : end + 1;
        if (text.compare(start, 5, "From ") == 0) entry += '>';
        entry.append(text, start, end - start);
        start = end;
    }
    if (entry.back() != '\n') entry += '\n';
    entry += '\n';
    return entry;
}

namespace {

// Opens the mailbox for appending: an existing regular file of this user,
// reached through a symbolic link only when the link's target exists; else
// a new file of mode 0600, made where the name itself stands.
Result OpenMailbox(const std::string& mailbox, Fd& fd) {
    constexpr int kFlags = O_RDWR | O_APPEND | O_CLOEXEC | O_NOCTTY | O_NONBLOCK;
    fd.Reset(::open(mailbox.c_str(), kFlags | O_NOFOLLOW));
    if (fd.Get() < 0 && errno == ELOOP) fd.Reset(::open(mailbox.c_str(), kFlags));  // an existing target only
    if (fd.Get() < 0 && errno == ENOENT) {
        fd.Reset(::open(mailbox.c_str(), kFlags | O_CREAT | O_EXCL, 0600));
        if (fd.Get() < 0 && errno == EEXIST)
            return Fail(kCantCreate, "The mailbox " + mailbox + " is a symbolic link to nowhere; it is not made through it.");
    }
    if (fd.Get() < 0) return Fail(kCantCreate, "Could not open the mailbox " + mailbox + ": " + ErrnoText() + ".");
    struct stat st {};
    if (::fstat(fd.Get(), &st) != 0 || !S_ISREG(st.st_mode)) return Fail(kCantCreate, "The mailbox " + mailbox + " is not a file.");
    if (st.st_uid != ::getuid()) return Fail(kCantCreate, "The mailbox " + mailbox + " belongs to another user.");
    ::fcntl(fd.Get(), F_SETFL, ::fcntl(fd.Get(), F_GETFL) & ~O_NONBLOCK);
    return {};
}

}  // namespace

Result AppendToMailbox(const std::string& mailbox, const std::string& sender, const std::string& text) {
    // A mailbox reached through a link is locked under both names, as
    // delivery agents may know it by either.
    const DotLock dotLock(mailbox + ".lock");
    if (!dotLock.Held()) return Fail(kTempFail, "Could not lock the mailbox " + mailbox + ".");
    std::optional<DotLock> realLock;
    if (char* real = ::realpath(mailbox.c_str(), nullptr)) {
        if (mailbox != real) realLock.emplace(std::string(real) + ".lock");
        std::free(real);
        if (realLock && !realLock->Held()) return Fail(kTempFail, "Could not lock the mailbox " + mailbox + ".");
    }
    Fd fd;
    if (Result opened = OpenMailbox(mailbox, fd); opened.Failed()) return opened;
    if (!LockRange(fd.Get())) return Fail(kTempFail, "Could not lock the mailbox " + mailbox + ".");
    struct stat st {};
    if (::fstat(fd.Get(), &st) != 0) return Fail(kIoError, "Could not read the mailbox " + mailbox + ": " + ErrnoText() + ".");

    std::string entry = MboxEntry(sender, text, std::time(nullptr));
    if (st.st_size > 0) {
        // Start on a line of its own after an empty line, whatever the last
        // message ended with.
        char last[2] = {};
        const off_t from = st.st_size >= 2 ? st.st_size - 2 : 0;
        const ssize_t n = ::pread(fd.Get(), last, 2, from);
        const std::string tail(last, n > 0 ? static_cast<std::size_t>(n) : 0);
        if (!tail.empty() && tail.back() != '\n') {
            entry.insert(0, "\n\n");
        } else if (tail.size() == 2 && tail[0] != '\n') {
            entry.insert(0, "\n");
        }
    }
    if (!WriteAll(fd.Get(), entry) || ::fsync(fd.Get()) != 0) {
        const std::string reason = ErrnoText();
        // Leave no half message behind.
        if (::ftruncate(fd.Get(), st.st_size) != 0)
            return Fail(kIoError, "Could not write to the mailbox " + mailbox + ": " + reason + "; it may hold part of the message.");
        ::fsync(fd.Get());
        return Fail(kIoError, "Could not write to the mailbox " + mailbox + ": " + reason + ".");
    }
    return {};
}

std::string DeadLetterPath() {
    const char* home = std::getenv("HOME");
    std::string dir = home != nullptr ? home : "";
    if (dir.empty()) {
        const passwd* pw = getpwuid(getuid());
        if (pw != nullptr && pw->pw_dir != nullptr) dir = pw->pw_dir;
    }
    if (dir.empty()) dir = "/";
    if (dir.back() != '/') dir += '/';
    return dir + "dead.letter";
}

}  // namespace mailer
