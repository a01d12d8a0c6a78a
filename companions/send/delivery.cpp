/*
 * Delivers a message by piping it to a mailer program or by appending it to a mailbox file, and
 * reports either outcome as a Result. HandToSendmail starts the mailer in its own process group,
 * feeds it the text, waits for it and turns its exit into the Result. Its order matters: the
 * pipe's write end is closed before the wait, and the child is reaped only after its group has
 * been signalled. AppendToMailbox writes an mbox entry instead, and KeepUnsent uses it for the
 * dead letter file.
 */
#include "delivery.h"

#include <optional>

#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <poll.h>
#include <pwd.h>
#include <spawn.h>
#include <sys/stat.h>
#include <climits>
#include <cstdlib>
#include <sys/wait.h>
#include <unistd.h>

#include "mailfile/append.h"
#include "mailfile/blockio.h"
#include "mailfile/fromline.h"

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
    // Closes the descriptor held so far before taking the new one. Reset() without an argument
    // closes early and leaves -1, so the destructor then has nothing to close.
    void Reset(int fd = -1) {
        if (fd_ >= 0) ::close(fd_);
        fd_ = fd;
    }

private:
    int fd_;
};

// Rewinds first, because the mailer wrote through a descriptor that shares this file offset and
// left it at the end. A read error ends the loop like the end of the file, and what was read so
// far is returned.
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
    // Keeps the end of a long text, where the last messages stand: of 2500 characters the first
    // 500 go and "..." takes their place.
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

using Clock = std::chrono::steady_clock;

// Has the child ended?  It is not reaped, so its process group stays its own
// until it is.
bool HasEnded(pid_t pid) {
    // Zeroed because waitid also returns 0 while the child is still running; si_pid is then 0 and
    // does not match. An error such as a missing child counts as ended, so that callers do not
    // wait forever, while EINTR means asking again.
    siginfo_t info{};
    if (::waitid(P_PID, static_cast<id_t>(pid), &info, WEXITED | WNOHANG | WNOWAIT) != 0) return errno != EINTR;
    return info.si_pid == pid;
}

// Waits for the child to end until the deadline; true when it ended.
bool WaitUntil(pid_t pid, std::optional<Clock::time_point> deadline) {
    // Looks every 10 ms; without a deadline it waits as long as the child runs.
    while (!HasEnded(pid)) {
        if (deadline && Clock::now() >= *deadline) return false;
        ::usleep(10 * 1000);
    }
    return true;
}

// Ends the child's process group: politely, then for good.
void EndGroup(pid_t pid) {
    ::kill(-pid, SIGTERM);
    // The negative number addresses the whole group. The two seconds depend on the child alone, so
    // others in the group may still be running when it ends.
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
        // Waits at most 100 ms at a time, so that a full pipe does not keep the deadline and the
        // child's end from being checked.
        const int ready = ::poll(&p, 1, 100);
        if (ready < 0 && errno != EINTR) return errno;
        if (ready > 0) {
            // A write may take less than it was offered, so done moves by what was taken. Of
            // 100000 bytes the first call offers 65536, and 34464 remain if all of those go
            // through.
            const ssize_t n = ::write(fd, text.data() + done, std::min<std::size_t>(text.size() - done, 65536));
            if (n > 0) {
                done += static_cast<std::size_t>(n);
                continue;
            }
            if (n < 0 && errno != EAGAIN && errno != EINTR) return errno;
        }
        if (deadline && Clock::now() >= *deadline) return ETIMEDOUT;
        // The child can be gone while a process it started still holds the read end. The pipe then
        // stays full without an error, and this check ends the loop.
        if (ready == 0 && HasEnded(pid)) return EPIPE;
    }
    return 0;
}

}  // namespace

// Splits at blanks and tabs outside double quotes: "/opt/my mailer" -t gives two words, the first
// with its blank and without the quotes. An empty pair of quotes gives an empty word, a quote left
// open runs to the end, and a backslash is an ordinary character.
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
    // Tells sendmail that a line with a single dot does not end the message.
    args.push_back("-i");
    if (!envelope.sender.empty()) {
        args.push_back("-f");
        args.push_back(envelope.sender);
    }
    // Ends the options, so that a recipient beginning with a dash is read as an address.
    args.push_back("--");
    args.insert(args.end(), envelope.recipients.begin(), envelope.recipients.end());
    std::vector<char*> argv;
    // These pointers lead into the strings of args, which must not change or grow until the mailer
    // has been started.
    for (auto& a : args) argv.push_back(a.data());
    argv.push_back(nullptr);

    int pipeFds[2];
    // Close-on-exec keeps the write end out of the mailer, which would otherwise hold its own
    // input open and never see its end. The copy made on descriptor 0 does not carry the flag.
    if (::pipe2(pipeFds, O_CLOEXEC) != 0) return Fail(kOsError, "Could not start the mailer: " + ErrnoText());
    Fd readEnd(pipeFds[0]);
    Fd writeEnd(pipeFds[1]);
    std::FILE* errorsFile = std::tmpfile();  // what the mailer says, for the report
    if (errorsFile == nullptr) return Fail(kOsError, "Could not start the mailer: " + ErrnoText());
    // The duplicate keeps the temporary file alive after fclose. Its number is at least 3, so
    // putting the pipe on descriptor 0 cannot overwrite it before it is copied to 2.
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
    // Ignored signals stay ignored across exec, and this process ignores SIGPIPE from the first
    // delivery on; the mailer gets the default back.
    sigaddset(&defaults, SIGPIPE);
    posix_spawnattr_setsigdefault(&attributes, &defaults);
    posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETPGROUP | POSIX_SPAWN_SETSIGDEF);
    pid_t pid = 0;
    const int rc = posix_spawnp(&pid, argv[0], &actions, &attributes, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    posix_spawnattr_destroy(&attributes);
    // posix_spawnp returns the error number itself, so the text comes from rc and not from errno.
    if (rc != 0) return Fail(kUnavailable, "Could not start the mailer \"" + args[0] + "\": " + std::strerror(rc) + ".");
    // With this copy still open, a write after the mailer stopped reading would not fail with
    // EPIPE.
    readEnd.Reset();

    std::optional<Clock::time_point> deadline;
    // A timeout of 0 leaves the deadline unset, and the mailer may take as long as it likes.
    if (timeoutSeconds > 0) deadline = Clock::now() + std::chrono::seconds(timeoutSeconds);

    // A mailer that stops reading early says why through its exit status.
    std::signal(SIGPIPE, SIG_IGN);
    ::fcntl(writeEnd.Get(), F_SETFL, ::fcntl(writeEnd.Get(), F_GETFL) | O_NONBLOCK);
    const int writeError = Feed(writeEnd.Get(), pid, text, deadline);
    // Gives the mailer the end of its input. It must come before the wait, as a mailer that reads
    // to the end would not finish until then.
    writeEnd.Reset();

    // After a write error other than the timeout the child is still waited for, since its exit
    // status tells more than a broken pipe.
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
    // The mailer's own exit status becomes the Result's status, so an exit with 67 is reported as
    // 67. It goes before any write error.
    if (WIFEXITED(status) && WEXITSTATUS(status) != 0) return Fail(WEXITSTATUS(status), DescribeStatus(args[0], status, said));
    if (!WIFEXITED(status)) return Fail(kTempFail, DescribeStatus(args[0], status, said));
    // A failure's report carries what the mailer said; a mailer that went on
    // but said something is passed on as it is.
    if (!said.empty()) std::fprintf(stderr, "%s\n", said.c_str());
    // Reached only after exit status 0: a mailer that claims success without having taken the
    // whole text still counts as a failure.
    if (writeError != 0)
        return Fail(kIoError, "The mailer \"" + args[0] + "\" did not take the whole message: " + std::strerror(writeError) + ".");
    return {};
}

std::string MboxEntry(const std::string& sender, const std::string& text, std::time_t when) {
    std::string entry = mailfile::FromLine(sender.empty() ? LoginName() : sender, when) + mailfile::QuoteFromLines(text);
    // The text ends in one line end before the empty line is added, so "Hi" with or without its
    // own line end closes the entry the same way.
    if (entry.back() != '\n') entry += '\n';
    return entry + '\n';
}

Result AppendToMailbox(const std::string& mailbox, const std::string& sender, const std::string& text) {
    int error = 0;
    const mailfile::Status status = mailfile::AppendMessage(mailbox, MboxEntry(sender, text, std::time(nullptr)),
                                                            mailfile::Separation::kEmptyLine, nullptr, nullptr, &error);
    if (status == mailfile::Status::kOk) return {};
    const std::string reason = "The mailbox " + mailbox + " " + mailfile::Describe(status, error) + ".";
    // A mailbox that is busy or cannot be locked may be free later, hence the temporary failure.
    // Statuses not listed are reported as a mailbox that cannot be created.
    switch (status) {
    case mailfile::Status::kBusy:
    case mailfile::Status::kCannotLock:
        return Fail(kTempFail, reason);
    case mailfile::Status::kWriteFailed:
    case mailfile::Status::kTornEnd:
        return Fail(kIoError, reason);
    default:
        return Fail(kCantCreate, reason);
    }
}

Result KeepUnsent(const std::string& sender, const std::string& text) {
    return AppendToMailbox(DeadLetterPath(), sender, text);
}

std::string DeadLetterPath() {
    const char* home = std::getenv("HOME");
    std::string dir = home != nullptr ? home : "";
    // An empty HOME counts as an unset one; the password entry comes next and the root directory
    // last. Both /home/ann and /home/ann/ lead to /home/ann/dead.letter.
    if (dir.empty()) {
        const passwd* pw = getpwuid(getuid());
        if (pw != nullptr && pw->pw_dir != nullptr) dir = pw->pw_dir;
    }
    if (dir.empty()) dir = "/";
    if (dir.back() != '/') dir += '/';
    return dir + "dead.letter";
}

}  // namespace mailer
