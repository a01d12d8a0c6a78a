#include "delivery.h"

#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <lockfile.h>
#include <pwd.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

extern char** environ;

namespace send {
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

// The From_ line's sender: one word.
std::string EnvelopeWord(const Outgoing& message) {
    std::string sender = message.sender;
    if (sender.empty()) {
        const passwd* pw = getpwuid(getuid());
        sender = pw != nullptr && pw->pw_name != nullptr ? pw->pw_name : "MAILER-DAEMON";
    }
    for (char& c : sender)
        if (c == ' ' || c == '\t') c = '_';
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

Failure HandToSendmail(const std::string& program, const Outgoing& message) {
    std::vector<std::string> args = SplitCommand(program);
    if (args.empty()) return "No mailer program is named.";
    args.push_back("-i");
    if (!message.sender.empty()) {
        args.push_back("-f");
        args.push_back(message.sender);
    }
    args.push_back("--");
    args.insert(args.end(), message.recipients.begin(), message.recipients.end());
    std::vector<char*> argv;
    for (auto& a : args) argv.push_back(a.data());
    argv.push_back(nullptr);

    int pipeFds[2];
    if (::pipe2(pipeFds, O_CLOEXEC) != 0) return "Could not start the mailer: " + ErrnoText();
    Fd readEnd(pipeFds[0]);
    Fd writeEnd(pipeFds[1]);
    std::FILE* errorsFile = std::tmpfile();  // what the mailer says, for the report
    if (errorsFile == nullptr) return "Could not start the mailer: " + ErrnoText();
    const Fd errors(::fcntl(fileno(errorsFile), F_DUPFD_CLOEXEC, 3));
    std::fclose(errorsFile);

    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, readEnd.Get(), 0);
    if (errors.Get() >= 0) posix_spawn_file_actions_adddup2(&actions, errors.Get(), 2);
    pid_t pid = 0;
    const int rc = posix_spawnp(&pid, argv[0], &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    if (rc != 0) return "Could not start the mailer \"" + args[0] + "\": " + std::strerror(rc);
    readEnd.Reset();

    // A mailer that stops reading early says why through its exit status.
    std::signal(SIGPIPE, SIG_IGN);
    const bool written = WriteAll(writeEnd.Get(), message.message);
    const int writeError = errno;
    writeEnd.Reset();

    int status = 0;
    while (::waitpid(pid, &status, 0) < 0) {
        if (errno != EINTR) return "Could not wait for the mailer: " + ErrnoText();
    }
    const std::string said = errors.Get() >= 0 ? Trimmed(ReadAll(errors.Get())) : std::string();
    if (!said.empty()) std::fprintf(stderr, "%s\n", said.c_str());
    if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) return DescribeStatus(args[0], status, said);
    if (!written)
        return "The mailer \"" + args[0] + "\" did not take the whole message: " + std::strerror(writeError);
    return {};
}

std::string MboxEntry(const Outgoing& message, std::time_t when) {
    std::string entry = "From " + EnvelopeWord(message) + " " + AscTime(when) + "\n";
    std::size_t start = 0;
    const std::string& text = message.message;
    while (start < text.size()) {
        std::size_t end = text.find('\n', start);
        end = end == std::string::npos ? text.size() : end + 1;
        if (text.compare(start, 5, "From ") == 0) entry += '>';
        entry.append(text, start, end - start);
        start = end;
    }
    if (!entry.empty() && entry.back() != '\n') entry += '\n';
    entry += '\n';
    return entry;
}

Failure AppendToMailbox(const std::string& mailbox, const Outgoing& message) {
    const DotLock dotLock(mailbox + ".lock");
    if (!dotLock.Held()) return "Could not lock the mailbox " + mailbox + ".";
    const Fd fd(::open(mailbox.c_str(), O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC, 0600));
    if (fd.Get() < 0) return "Could not open the mailbox " + mailbox + ": " + ErrnoText();
    struct stat st {};
    if (::fstat(fd.Get(), &st) != 0 || !S_ISREG(st.st_mode)) return "The mailbox " + mailbox + " is not a file.";
    if (!LockRange(fd.Get())) return "Could not lock the mailbox " + mailbox + ".";
    if (::fstat(fd.Get(), &st) != 0) return "Could not read the mailbox " + mailbox + ": " + ErrnoText();

    std::string text = MboxEntry(message, std::time(nullptr));
    if (st.st_size > 0) {
        // Start on a line of its own when the last message lacks its line end.
        const Fd reader(::open(mailbox.c_str(), O_RDONLY | O_CLOEXEC));
        char last = '\n';
        if (reader.Get() >= 0 && ::pread(reader.Get(), &last, 1, st.st_size - 1) == 1 && last != '\n')
            text.insert(0, "\n");
    }
    if (!WriteAll(fd.Get(), text) || ::fsync(fd.Get()) != 0) {
        const std::string reason = ErrnoText();
        // Leave no half message behind.
        if (::ftruncate(fd.Get(), st.st_size) != 0) return "Could not write to the mailbox " + mailbox + ": " + reason +
                                                            "; it may hold part of the message.";
        return "Could not write to the mailbox " + mailbox + ": " + reason;
    }
    return {};
}

}  // namespace send
