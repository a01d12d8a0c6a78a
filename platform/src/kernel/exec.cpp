// WinExec: the command line is split into words and the program started
// directly, never through a shell, so no character of a file name or a
// setting can change what runs.  The child runs on its own; a thread of its
// own reaps it.
#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <condition_variable>
#include <cstdlib>
#include <mutex>
#include <set>
#include <thread>

#include "core/state.h"

extern char** environ;

namespace core {

namespace {

constexpr UINT kStarted = 33;
constexpr UINT kNotFound = 2;
constexpr UINT kNotAllowed = 5;
constexpr UINT kCannotStart = 11;

bool IsBlank(char c) { return c == ' ' || c == '\t'; }

struct Running {
    std::mutex mutex;
    std::condition_variable ended;
    std::set<pid_t> running;
};

Running& Kids() {
    static Running* kids = new Running;  // outlives the reaper threads at exit
    return *kids;
}

void Reap(pid_t pid) {
    int status;
    while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {
    }
    Running& k = Kids();
    std::lock_guard<std::mutex> lock(k.mutex);
    k.running.erase(pid);
    k.ended.notify_all();
}

// Where the program is: a name with a slash as it is, else along PATH.
UINT Locate(const std::string& name, std::string* path) {
    auto check = [](const std::string& p) -> UINT {
        struct stat st;
        if (stat(p.c_str(), &st) != 0 || !S_ISREG(st.st_mode)) return kNotFound;
        return access(p.c_str(), X_OK) == 0 ? kStarted : kNotAllowed;
    };
    if (name.empty()) return kNotFound;
    if (name.find('/') != std::string::npos) {
        *path = name;
        return check(name);
    }
    const char* env = std::getenv("PATH");
    std::string dirs = env ? env : "/usr/local/bin:/usr/bin:/bin";
    UINT best = kNotFound;
    std::size_t start = 0;
    while (start <= dirs.size()) {
        std::size_t end = dirs.find(':', start);
        if (end == std::string::npos) end = dirs.size();
        std::string dir = dirs.substr(start, end - start);
        std::string candidate = (dir.empty() ? std::string(".") : dir) + "/" + name;
        UINT r = check(candidate);
        if (r == kStarted) {
            *path = candidate;
            return r;
        }
        if (r == kNotAllowed) best = r;
        start = end + 1;
    }
    // Then the directory this program was started from, as the system it
    // came from searched it: a build tree that is not on PATH still finds
    // its own pager, editor and mailer.
    if (best == kNotFound) {
        char self[4096];
        const ssize_t n = readlink("/proc/self/exe", self, sizeof self - 1);
        if (n > 0) {
            std::string candidate(self, static_cast<std::size_t>(n));
            candidate.erase(candidate.rfind('/') + 1);
            candidate += name;
            const UINT r = check(candidate);
            if (r == kStarted) *path = candidate;
            if (r != kNotFound) return r;
        }
    }
    return best;
}

}  // namespace

std::vector<std::string> SplitCommandLine(const std::string& line) {
    struct Word {
        std::size_t start;
        std::string text;
    };
    std::vector<Word> words;
    std::size_t i = 0, n = line.size();
    while (i < n) {
        while (i < n && IsBlank(line[i])) ++i;
        if (i >= n) break;
        Word w{i, {}};
        bool quoted = false;
        for (; i < n && (quoted || !IsBlank(line[i])); ++i) {
            // Inside quotes \" and \\ stand for the character itself.
            if (quoted && line[i] == '\\' && i + 1 < n && (line[i + 1] == '"' || line[i + 1] == '\\'))
                w.text += line[++i];
            else if (line[i] == '"')
                quoted = !quoted;
            else
                w.text += line[i];
        }
        words.push_back(std::move(w));
    }
    std::vector<std::string> argv;
    for (std::size_t k = 0; k < words.size(); ++k) {
        // The file name the program appended: an absolute path to the end
        // of the line naming a file that exists, blanks and all.
        if (k > 0 && line[words[k].start] == '/') {
            std::string rest = line.substr(words[k].start);
            while (!rest.empty() && IsBlank(rest.back())) rest.pop_back();
            struct stat st;
            if (rest.find_first_of(" \t") != std::string::npos && rest.find('"') == std::string::npos &&
                stat(rest.c_str(), &st) == 0) {
                argv.push_back(rest);
                return argv;
            }
        }
        argv.push_back(words[k].text);
    }
    return argv;
}

UINT StartProgram(const std::vector<std::string>& argv, int* pidOut) {
    if (pidOut) *pidOut = 0;
    if (argv.empty()) return kNotFound;
    std::string path;
    UINT found = Locate(argv[0], &path);
    if (found != kStarted) return found;

    std::vector<char*> args;
    for (const std::string& a : argv) args.push_back(const_cast<char*>(a.c_str()));
    args.push_back(nullptr);

    posix_spawnattr_t attr;
    posix_spawnattr_init(&attr);
    sigset_t none, defaults;
    sigemptyset(&none);
    sigemptyset(&defaults);
    for (int sig : {SIGPIPE, SIGCHLD, SIGINT, SIGQUIT, SIGTERM, SIGHUP, SIGUSR1, SIGUSR2}) sigaddset(&defaults, sig);
    posix_spawnattr_setsigmask(&attr, &none);
    posix_spawnattr_setsigdefault(&attr, &defaults);
    // Its own process group: a Ctrl+C meant for this program spares the
    // user's editor.
    posix_spawnattr_setpgroup(&attr, 0);
    posix_spawnattr_setflags(&attr, POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF | POSIX_SPAWN_SETPGROUP);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addclosefrom_np(&actions, 3);

    pid_t pid = 0;
    Running& k = Kids();
    int err;
    {
        std::lock_guard<std::mutex> lock(k.mutex);
        err = posix_spawnp(&pid, path.c_str(), &actions, &attr, args.data(), environ);
        if (err == 0) k.running.insert(pid);
    }
    posix_spawn_file_actions_destroy(&actions);
    posix_spawnattr_destroy(&attr);
    if (err != 0) return err == ENOENT ? kNotFound : (err == EACCES ? kNotAllowed : kCannotStart);
    std::thread(Reap, pid).detach();
    if (pidOut) *pidOut = pid;
    return kStarted;
}

void WaitForChildren() {
    Running& k = Kids();
    std::unique_lock<std::mutex> lock(k.mutex);
    k.ended.wait(lock, [&k] { return k.running.empty(); });
}

}  // namespace core

UINT WinExec(LPCSTR commandLine, int cmdShow) {
    std::string line = commandLine ? commandLine : "";
    return core::B().Exec(line, core::SplitCommandLine(line), cmdShow);
}
