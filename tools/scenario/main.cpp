// corvane-scenario FILE...: runs each scenario against the real program on
// the headless backend, each in a child process of its own and a fresh
// directory, and prints what failed and "N passed, N failed".
#include <ftw.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <sstream>
#include <string>

#include "filsel.h"
#include "platform/headless.h"
#include "runner.h"
#include "script.h"

namespace {

constexpr unsigned kDefaultTimeoutSeconds = 120;

// The result can take "/name" after it: "a/b.scn" gives "a", a bare "b.scn" gives ".", and
// "/b.scn" gives "/" rather than an empty string.
std::string DirectoryOf(const std::string& path) {
    const auto slash = path.rfind('/');
    if (slash == std::string::npos) return ".";
    return slash == 0 ? "/" : path.substr(0, slash);
}

// When realpath fails, for example on a file that does not exist, the path comes back as it was
// given, so a result need not be absolute.
std::string Absolute(const std::string& path) {
    char resolved[PATH_MAX];
    return ::realpath(path.c_str(), resolved) != nullptr ? resolved : path;
}

// Callback for nftw. A nonzero result ends the walk, so removal stops at the first entry that
// cannot be removed.
int RemoveEntry(const char* path, const struct stat*, int, struct FTW*) { return ::remove(path); }

bool MakeDir(const std::string& path, mode_t mode) { return ::mkdir(path.c_str(), mode) == 0; }

// The fresh directory: the settings (config), TEMP (temp), the runtime
// directory (run), a home, and the working directory itself.
std::string MakeWorkDirectory() {
    // An empty TMPDIR counts as an unset one.
    const char* base = std::getenv("TMPDIR");
    std::string pattern = std::string(base != nullptr && *base != '\0' ? base : "/tmp") + "/corvane-scn-XXXXXX";
    if (::mkdtemp(pattern.data()) == nullptr) return {};
    // mkdtemp has put the real name into pattern. The path is made absolute with its links
    // resolved, since it is still used after the working directory changes.
    const std::string dir = Absolute(pattern);
    if (!MakeDir(dir + "/config", 0700) || !MakeDir(dir + "/temp", 0700) || !MakeDir(dir + "/run", 0700) ||
        !MakeDir(dir + "/home", 0700))
        return {};
    return dir;
}

void PrepareEnvironment(const std::string& dir, const std::string& toolDir) {
    ::setenv("HOME", (dir + "/home").c_str(), 1);
    ::setenv("XDG_CONFIG_HOME", (dir + "/config").c_str(), 1);
    ::setenv("XDG_RUNTIME_DIR", (dir + "/run").c_str(), 1);
    ::unsetenv("XDG_STATE_HOME");  // the commit's journal under the home above
    ::setenv("TEMP", (dir + "/temp").c_str(), 1);
    ::unsetenv("TMPDIR");  // a scenario that wants one sets it
    const char* path = std::getenv("PATH");
    ::setenv("PATH", (toolDir + ":" + (path != nullptr ? path : "/usr/bin:/bin")).c_str(), 1);
}

// Runs in the child: returns its exit status.
int RunOne(const std::string& file, const std::string& toolDir) {
    std::ifstream in(file, std::ios::binary);
    if (!in) {
        std::printf("%s: cannot be read\n", file.c_str());
        return 1;
    }
    std::ostringstream text;
    text << in.rdbuf();
    // Parsed before anything is created, so a script with errors leaves no directory behind.
    const scenario::Script script = scenario::ParseScript(text.str());
    if (!script.errors.empty()) {
        for (const auto& e : script.errors) std::printf("%s:%s\n", file.c_str(), e.c_str());
        return 1;
    }
    // Resolved before the chdir below, after which a relative file name would no longer lead to
    // the script.
    const std::string scriptDir = DirectoryOf(Absolute(file));
    const std::string dir = MakeWorkDirectory();
    if (dir.empty()) {
        std::printf("%s: cannot make a working directory\n", file.c_str());
        return 1;
    }
    PrepareEnvironment(dir, toolDir);
    if (::chdir(dir.c_str()) != 0) return 1;
    headless::Install();
    // Installing starts the layer afresh, dropping what the file-selection
    // library registered when it was loaded: load it into this session again.
    LIBMAIN(GetModuleHandle(kFilselModule), 0, 1024, nullptr);
    scenario::Runner runner({file, scriptDir, dir}, script.commands, stdout);
    const bool passed = runner.Run();
    std::fflush(stdout);
    // Being set is enough, whatever the value: even an empty one keeps the directory.
    if (std::getenv("CORVANE_SCENARIO_KEEP") != nullptr) {
        std::printf("%s: kept %s\n", file.c_str(), dir.c_str());
    } else {
        ::chdir("/");
        ::nftw(dir.c_str(), RemoveEntry, 16, FTW_DEPTH | FTW_PHYS);
    }
    return passed ? 0 : 1;
}

// Unset, "0" and text without a leading number all give the default of 120; "30s" gives 30.
unsigned TimeoutSeconds() {
    const char* value = std::getenv("CORVANE_SCENARIO_TIMEOUT");
    const unsigned long n = value != nullptr ? std::strtoul(value, nullptr, 10) : 0;
    return n > 0 ? static_cast<unsigned>(n) : kDefaultTimeoutSeconds;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc < 2) {
        std::fprintf(stderr, "usage: corvane-scenario FILE...\n");
        return 2;
    }
    // The link leads to the running executable, so the directory is right however the tool was
    // called.
    const std::string toolDir = DirectoryOf(Absolute("/proc/self/exe"));
    int passed = 0, failed = 0;
    for (int i = 1; i < argc; ++i) {
        const std::string file = argv[i];
        // Text still buffered at the fork would be copied into the child and printed twice.
        std::fflush(stdout);
        const pid_t pid = ::fork();
        if (pid < 0) {
            std::printf("%s: cannot start: %s\n", file.c_str(), std::strerror(errno));
            ++failed;
            continue;
        }
        // The child must never get back into the loop, so it leaves by _exit. The alarm is its
        // time limit: SIGALRM ends it, and the parent reports that below.
        if (pid == 0) {
            ::alarm(TimeoutSeconds());
            const int status = RunOne(file, toolDir);
            // _exit does not flush the stdio buffers, so the child's report would be lost without
            // these calls.
            std::fflush(stdout);
            std::fflush(stderr);
            ::_exit(status);
        }
        int status = 0;
        // A signal can interrupt the wait before the child has ended; only then is it repeated.
        while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
        }
        if (WIFEXITED(status) && WEXITSTATUS(status) == 0) {
            ++passed;
            continue;
        }
        ++failed;
        // A child killed by a signal could not report its own end, so the parent does it here.
        if (WIFSIGNALED(status)) {
            const int sig = WTERMSIG(status);
            std::printf("%s: ended by signal %d (%s)%s\n", file.c_str(), sig, strsignal(sig),
                        sig == SIGALRM ? ", it ran out of time" : "");
        }
    }
    std::printf("%d passed, %d failed\n", passed, failed);
    return failed == 0 ? 0 : 1;
}
