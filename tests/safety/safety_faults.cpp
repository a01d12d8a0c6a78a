// Faults around the files that receive mail outside the commit: the viewing
// copy in a shared TEMP, Save and Write destinations.  Each case runs the
// safety driver (the mailbox module's own routines) in a process of its
// own, with real files, FIFOs, links, locks held by other processes, a
// file-size limit or a full file system; a step that hangs is killed and
// fails the case.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <signal.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstring>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "../commit/mailgen.h"

namespace {

namespace fs = std::filesystem;
using mailgen::Exists;
using mailgen::ReadFile;
using mailgen::WriteFile;
using Clock = std::chrono::steady_clock;

const std::string kDriver = SAFETY_DRIVER;
const std::string kDeliver = std::string(COMMIT_SCRIPTS) + "/deliver.sh";
constexpr auto kHang = std::chrono::seconds(20);  // far beyond any step here
constexpr uid_t kOtherUser = 65534;

struct DriverRun {
    std::string output;
    bool hung = false;  // killed after kHang
    int status = -1;
    Clock::duration took{};

    bool Says(const std::string& line) const { return output.find(line + "\n") != std::string::npos; }
    bool SaysBox(const std::string& part) const {
        const auto at = output.find("box ");
        return at != std::string::npos && output.find(part, at) != std::string::npos;
    }
};

// Runs the driver on `mailbox` with `args`.  Each time it says "paused",
// `atPause` runs and the driver goes on.  TEMP is `temp`.
DriverRun RunDriver(const std::string& mailbox, const std::string& temp, std::vector<std::string> args,
              const std::function<void(int)>& atPause = nullptr) {
    DriverRun run;
    int out[2], in[2];
    if (pipe(out) != 0 || pipe(in) != 0) return run;
    args.insert(args.begin(), {kDriver, mailbox});
    const Clock::time_point start = Clock::now();
    const pid_t child = fork();
    if (child == 0) {
        dup2(out[1], 1);
        dup2(in[0], 0);
        close(out[0]);
        close(out[1]);
        close(in[0]);
        close(in[1]);
        setenv("TEMP", temp.c_str(), 1);
        std::vector<char*> argv;
        for (auto& a : args) argv.push_back(a.data());
        argv.push_back(nullptr);
        execv(argv[0], argv.data());
        _exit(127);
    }
    close(out[1]);
    close(in[0]);
    int pauses = 0;
    std::size_t seen = 0;
    for (;;) {
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(start + kHang - Clock::now());
        pollfd p{out[0], POLLIN, 0};
        if (left.count() <= 0 || poll(&p, 1, static_cast<int>(left.count())) == 0) {
            run.hung = true;
            kill(child, SIGKILL);
            break;
        }
        char buffer[4096];
        const ssize_t n = read(out[0], buffer, sizeof buffer);
        if (n <= 0) break;
        run.output.append(buffer, static_cast<std::size_t>(n));
        for (std::size_t at; (at = run.output.find("paused\n", seen)) != std::string::npos;) {
            seen = at + 7;
            if (atPause) atPause(pauses);
            ++pauses;
            if (write(in[1], "\n", 1) != 1) break;
        }
    }
    close(out[0]);
    close(in[1]);
    int status = 0;
    waitpid(child, &status, 0);
    run.took = Clock::now() - start;
    run.status = WIFEXITED(status) ? WEXITSTATUS(status) : -WTERMSIG(status);
    return run;
}

std::string Fifo(const std::string& path) {
    EXPECT_EQ(mkfifo(path.c_str(), 0666), 0) << path;
    return path;
}

bool IsFifo(const std::string& path) {
    struct stat st {};
    return lstat(path.c_str(), &st) == 0 && S_ISFIFO(st.st_mode);
}

mode_t Mode(const std::string& path) {
    struct stat st {};
    return lstat(path.c_str(), &st) == 0 ? (st.st_mode & 07777) : 0;
}

// A process of its own that holds an fcntl write lock on `path` until it
// is killed.
pid_t HoldFcntlLock(const std::string& path) {
    int ready[2];
    if (pipe(ready) != 0) return -1;
    const pid_t child = fork();
    if (child == 0) {
        const int fd = open(path.c_str(), O_RDWR);
        struct flock region {};
        region.l_type = F_WRLCK;
        region.l_whence = SEEK_SET;
        const char said = fd >= 0 && fcntl(fd, F_SETLK, &region) == 0 ? 'y' : 'n';
        if (write(ready[1], &said, 1) != 1) _exit(1);
        for (;;) pause();
    }
    close(ready[1]);
    char said = 'n';
    const bool locked = read(ready[0], &said, 1) == 1 && said == 'y';
    close(ready[0]);
    if (!locked) {
        kill(child, SIGKILL);
        waitpid(child, nullptr, 0);
        return -1;
    }
    return child;
}

void EndProcess(pid_t pid) {
    if (pid <= 0) return;
    kill(pid, SIGKILL);
    waitpid(pid, nullptr, 0);
}

int Shell(const std::string& command) { return std::system(command.c_str()); }

// A number of trials from the environment, else `fallback`.
int EnvCount(const char* name, int fallback) {
    const char* value = std::getenv(name);
    return value != nullptr && std::atoi(value) > 0 ? std::atoi(value) : fallback;
}

class Safety : public ::testing::Test {
protected:
    void SetUp() override {
        char templ[] = "/tmp/corvane-safety-XXXXXX";
        ASSERT_NE(mkdtemp(templ), nullptr);
        dir_ = templ;
        chmod(dir_.c_str(), 0755);
        temp_ = dir_ + "/temp";
        ASSERT_EQ(mkdir(temp_.c_str(), 01777), 0);
        chmod(temp_.c_str(), 01777);  // a TEMP shared with other users
        mailbox_ = dir_ + "/mbox";
        box_ = mailgen::Make(6, 4);
        // One large message, so that a Write is far more than the writer's
        // buffer and fails while bytes are on their way out.
        box_.messages.push_back(mailgen::Message(7, "large", 12000));
        WriteFile(mailbox_, box_.Text());
    }
    void TearDown() override {
        if (!mount_.empty()) umount2(mount_.c_str(), MNT_DETACH);
        std::error_code ec;
        fs::remove_all(dir_, ec);
    }
    std::string Path(const std::string& name) const { return dir_ + "/" + name; }
    std::string Messages(std::initializer_list<int> indexes) const {
        std::string text;
        for (const int i : indexes) text += box_.Share(static_cast<std::size_t>(i));
        return text;
    }
    // The messages a Save leaves: each from its "From:" line on.
    std::string Saved(int i) const {
        const std::string& m = box_.messages[static_cast<std::size_t>(i)];
        return m.substr(m.find("\nFrom: ") + 1);
    }

    std::string dir_, temp_, mailbox_, mount_;
    mailgen::Mailbox box_;
};

// ------------------------------------------------------------ the viewing copy

// Something planted under the name the next copy gets, in a TEMP shared
// with other users: the view must neither hang nor write into it nor show
// it, and what was planted stays as it was.
struct Plant {
    const char* what;
    bool needsRoot;
    std::function<void(const std::string& name, const std::string& dir)> make;
    std::function<void(const std::string& name, const std::string& dir)> check;
};

const std::vector<Plant>& Plants() {
    static const std::vector<Plant> plants = {
        {"a FIFO", false, [](const std::string& name, const std::string&) { Fifo(name); },
         [](const std::string& name, const std::string&) { EXPECT_TRUE(IsFifo(name)); }},
        {"a symbolic link to a file of the user's", false,
         [](const std::string& name, const std::string& dir) {
             WriteFile(dir + "/own", "the user's file\n");
             ASSERT_EQ(symlink((dir + "/own").c_str(), name.c_str()), 0);
         },
         [](const std::string&, const std::string& dir) { EXPECT_EQ(ReadFile(dir + "/own"), "the user's file\n"); }},
        {"a hard link to a file of the user's", false,
         [](const std::string& name, const std::string& dir) {
             WriteFile(dir + "/own", "the user's file\n");
             ASSERT_EQ(link((dir + "/own").c_str(), name.c_str()), 0);
         },
         [](const std::string&, const std::string& dir) { EXPECT_EQ(ReadFile(dir + "/own"), "the user's file\n"); }},
        {"a directory", false, [](const std::string& name, const std::string&) { ASSERT_EQ(mkdir(name.c_str(), 0777), 0); },
         [](const std::string& name, const std::string&) { EXPECT_TRUE(fs::is_directory(name)); }},
        {"another user's file", true,
         [](const std::string& name, const std::string&) {
             WriteFile(name, "someone else's\n");
             chmod(name.c_str(), 0666);
             ASSERT_EQ(chown(name.c_str(), kOtherUser, kOtherUser), 0);
         },
         [](const std::string& name, const std::string&) { EXPECT_EQ(ReadFile(name), "someone else's\n"); }},
    };
    return plants;
}

TEST_F(Safety, ViewCopyRefusesWhatIsPlantedUnderItsName) {
    for (const Plant& plant : Plants()) {
        SCOPED_TRACE(plant.what);
        if (plant.needsRoot && geteuid() != 0) {
            std::printf("(skipped without root: %s)\n", plant.what);
            continue;
        }
        const std::string name = temp_ + "/tmp0001.tqx";
        fs::remove_all(name);
        plant.make(name, dir_);
        const DriverRun run = RunDriver(mailbox_, temp_, {"view", "2"});
        EXPECT_FALSE(run.hung) << run.output;
        EXPECT_TRUE(run.Says("box Could not create TMP file.")) << run.output;
        EXPECT_TRUE(run.Says("nocopy")) << run.output;
        plant.check(name, dir_);
        fs::remove_all(name);
    }
}

// A copy made and then replaced from outside before it is shown again: the
// replacement is not used, a new copy is made and holds the message.
TEST_F(Safety, ViewCopyReusedOnlyWhileItIsTheUsersOwnFile) {
    for (const Plant& plant : Plants()) {
        SCOPED_TRACE(plant.what);
        if (plant.needsRoot && geteuid() != 0) continue;
        for (const auto& entry : fs::directory_iterator(temp_)) fs::remove_all(entry.path());
        const std::string first = temp_ + "/tmp0001.tqx";
        const DriverRun run = RunDriver(mailbox_, temp_, {"view", "3", "pause", "view", "3", "view", "3"}, [&](int) {
            ASSERT_EQ(ReadFile(first), Saved(3));
            fs::remove(first);
            plant.make(first, dir_);
        });
        EXPECT_FALSE(run.hung) << run.output;
        const std::string second = temp_ + "/tmp0002.tqx";
        EXPECT_EQ(run.output, "copy " + first + "\npaused\ncopy " + second + "\ncopy " + second + "\n");
        EXPECT_EQ(ReadFile(second), Saved(3));
        EXPECT_EQ(Mode(second), 0600u);
        plant.check(first, dir_);
    }
}

// ------------------------------------------------------------ Write

// A Write that cannot be finished (a file-size limit reached anywhere in
// it, from the first byte to the last) takes the destination back to its
// former bytes and says why; beyond the limit's reach it is complete.
TEST_F(Safety, FailedWriteLeavesTheDestinationAsItWas) {
    const std::string archive = Path("archive");
    const std::string before = mailgen::Message(90, "kept", 5);
    const std::string appended = Messages({1, 6, 2});
    const auto size = static_cast<long long>(before.size());
    const auto total = static_cast<long long>(appended.size());
    int trials = 0;
    for (long long cut = 0; cut < total; cut += total / 40 + 1, ++trials) {
        SCOPED_TRACE("limit " + std::to_string(size + cut));
        WriteFile(archive, before);
        const DriverRun run =
            RunDriver(mailbox_, temp_, {"--fsize", std::to_string(size + cut), "write", archive, "1,6,2"});
        EXPECT_FALSE(run.hung);
        EXPECT_TRUE(run.Says("result 0")) << run.output;
        EXPECT_TRUE(run.Says("box Could not write to the destination mailbox (File too large).\\nIt was left as it was."))
            << run.output;
        EXPECT_EQ(ReadFile(archive), before);
        EXPECT_FALSE(Exists(archive + ".lock"));
    }
    EXPECT_GE(trials, 40);
    std::printf("%d limits from byte %lld to byte %lld of the append\n", trials, size, size + total - 1);
    // The same Write with room for it.
    const DriverRun run = RunDriver(mailbox_, temp_, {"--fsize", std::to_string(size + total), "write", archive, "1,6,2"});
    EXPECT_TRUE(run.Says("result 1")) << run.output;
    EXPECT_EQ(ReadFile(archive), before + appended);
}

// A destination mailbox that Write made and could not fill is not left
// behind, empty or in part.
TEST_F(Safety, FailedWriteToANewMailboxLeavesNoFile) {
    const std::string archive = Path("new-archive");
    for (const long long limit : {0LL, 100LL, 70000LL}) {
        SCOPED_TRACE(limit);
        const DriverRun run = RunDriver(mailbox_, temp_, {"--fsize", std::to_string(limit), "write", archive, "6"});
        EXPECT_TRUE(run.Says("result 0")) << run.output;
        EXPECT_FALSE(Exists(archive));
        EXPECT_FALSE(Exists(archive + ".lock"));
    }
}

// No space left on a small file system of its own (root only): the same.
TEST_F(Safety, WriteOntoAFullFileSystemLeavesTheDestinationAsItWas) {
    if (geteuid() != 0) GTEST_SKIP() << "mounting a small tmpfs needs root";
    const std::string small = Path("small");
    ASSERT_EQ(mkdir(small.c_str(), 0755), 0);
    if (mount("tmpfs", small.c_str(), "tmpfs", 0, "size=256k") != 0)
        GTEST_SKIP() << "no tmpfs can be mounted here: " << std::strerror(errno);
    mount_ = small;
    const std::string archive = small + "/archive";
    const std::string before = mailgen::Message(90, "kept", 5);
    WriteFile(archive, before);
    // Room for a few kilobytes more, not for the large message.
    WriteFile(small + "/filler", std::string(256 * 1024 - 24 * 1024, 'x'));
    int trials = 0;
    for (const char* selection : {"6", "0,1,6", "1,2,3,4,5,6"}) {
        SCOPED_TRACE(selection);
        const DriverRun run = RunDriver(mailbox_, temp_, {"write", archive, selection});
        EXPECT_TRUE(run.Says("result 0")) << run.output;
        EXPECT_TRUE(run.SaysBox("(No space left on device).\\nIt was left as it was.")) << run.output;
        EXPECT_EQ(ReadFile(archive), before);
        ++trials;
    }
    // A small one fits and is written whole.
    const DriverRun run = RunDriver(mailbox_, temp_, {"write", archive, "0"});
    EXPECT_TRUE(run.Says("result 1")) << run.output;
    EXPECT_EQ(ReadFile(archive), before + Messages({0}));
    EXPECT_EQ(trials, 3);
}

// Write waits for the delivery agents' locks, a dot-lock made by
// dotlockfile or an fcntl lock held by another process, for a bounded
// time, and writes nothing while another holds one.
TEST_F(Safety, WriteWaitsForTheDeliveryLocksAndGivesUp) {
    const std::string archive = Path("archive");
    const std::string before = mailgen::Message(90, "kept", 5);
    WriteFile(archive, before);

    ASSERT_EQ(Shell("dotlockfile -l '" + archive + ".lock'"), 0);
    DriverRun run = RunDriver(mailbox_, temp_, {"write", archive, "0"});
    EXPECT_TRUE(run.Says("result 0")) << run.output;
    EXPECT_TRUE(run.Says("box The destination mailbox is locked by another program.\\nNothing was written."))
        << run.output;
    EXPECT_GE(run.took, std::chrono::seconds(4));
    EXPECT_EQ(ReadFile(archive), before);
    EXPECT_TRUE(Exists(archive + ".lock"));  // the other program's lock stays
    ASSERT_EQ(Shell("dotlockfile -u '" + archive + ".lock'"), 0);

    const pid_t holder = HoldFcntlLock(archive);
    ASSERT_GT(holder, 0);
    run = RunDriver(mailbox_, temp_, {"write", archive, "0"});
    EndProcess(holder);
    EXPECT_TRUE(run.Says("result 0")) << run.output;
    EXPECT_TRUE(run.SaysBox("locked by another program")) << run.output;
    EXPECT_EQ(ReadFile(archive), before);
    EXPECT_FALSE(Exists(archive + ".lock"));

    run = RunDriver(mailbox_, temp_, {"write", archive, "0"});
    EXPECT_TRUE(run.Says("result 1")) << run.output;
    EXPECT_EQ(ReadFile(archive), before + Messages({0}));
}

int Occurrences(const std::string& hay, const std::string& needle) {
    int n = 0;
    for (auto at = hay.find(needle); at != std::string::npos; at = hay.find(needle, at + needle.size())) ++n;
    return n;
}

// What deliver.sh delivers under `tag`, from its body's first line to its
// last (the agents differ in the lines they put in front).
std::string DeliveredBody(const std::string& tag) {
    const int n = std::atoi(tag.substr(tag.rfind('-') + 1).c_str());
    std::string body = "Begin " + tag + "\n";
    for (int i = 0; i < n % 7 + 3; ++i) body += "Line " + std::to_string(i) + " of " + tag + ", some words to fill it.\n";
    return body + "End " + tag + "\n";
}

// Writes again and again while delivery agents append to the same mailbox:
// dotlockfile (its dot-lock, each message in two writes with a pause
// between) and procmail (dot-lock and fcntl).  Every message of all of them
// ends up in the mailbox once and whole, none inside another.  (getmail,
// which locks with fcntl only, is left out: under load it gives up waiting
// for its own delivery child and reports a delivery that it made as failed.
// The fcntl lock is tried on its own above.)
TEST_F(Safety, WriteAndDeliveryAgentsNeverInterleave) {
    const std::vector<std::vector<const char*>> rounds = {{"dotlockfile", "procmail"}};
    for (std::size_t round = 0; round < rounds.size(); ++round) {
        const std::vector<const char*>& agents = rounds[round];
        SCOPED_TRACE(std::string(agents[0]) + " and " + agents[1]);
        const std::string archive = Path("archive" + std::to_string(round));
        const std::string stop = Path("stop" + std::to_string(round));
        // The archive holds a message from the start, as a mailbox does.
        const std::string first = mailgen::Message(90, "kept", 5);
        WriteFile(archive, first);
        std::vector<pid_t> loops;
        std::vector<std::string> logs;
        for (const char* agent : agents) {
            logs.push_back(Path("log-" + std::to_string(round) + "-" + agent));
            const pid_t pid = fork();
            if (pid == 0) {
                execl("/bin/sh", "sh", kDeliver.c_str(), agent, archive.c_str(), logs.back().c_str(), stop.c_str(),
                      static_cast<char*>(nullptr));
                _exit(127);
            }
            ASSERT_GT(pid, 0);
            loops.push_back(pid);
        }
        const int writes = EnvCount("CORVANE_WRITE_TRIALS", 100);
        int done = 0;
        for (; done < writes; ++done) {
            const DriverRun run = RunDriver(mailbox_, temp_, {"write", archive, "0,3"});
            if (!run.Says("result 1")) {
                ADD_FAILURE() << run.output;
                break;
            }
        }
        WriteFile(stop, "");
        for (const pid_t pid : loops) {
            int status = 0;
            waitpid(pid, &status, 0);
            EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "a delivery loop failed";
        }

        std::string text = ReadFile(archive);
        ASSERT_EQ(text.rfind(first, 0), 0u);
        text.erase(0, first.size());
        for (const int i : {0, 3}) {
            const std::string& m = box_.Share(static_cast<std::size_t>(i));
            EXPECT_EQ(Occurrences(text, m), done) << "written message " << i;
            for (auto at = text.find(m); at != std::string::npos; at = text.find(m)) text.erase(at, m.size());
        }
        std::string counts;
        for (std::size_t a = 0; a < logs.size(); ++a) {
            std::istringstream tags(ReadFile(logs[a]));
            int delivered = 0;
            for (std::string tag; std::getline(tags, tag);) {
                if (tag.empty()) continue;
                ++delivered;
                const std::string body = DeliveredBody(tag);
                EXPECT_EQ(Occurrences(text, body), 1) << tag;
                if (const auto at = text.find(body); at != std::string::npos) text.erase(at, body.size());
            }
            std::istringstream unsure(ReadFile(logs[a] + ".unsure"));  // once or not at all
            for (std::string tag; std::getline(unsure, tag);) {
                if (tag.empty()) continue;
                const std::string body = DeliveredBody(tag);
                EXPECT_LE(Occurrences(text, body), 1) << tag;
                if (const auto at = text.find(body); at != std::string::npos) text.erase(at, body.size());
            }
            EXPECT_GT(delivered, 0) << logs[a];
            counts += std::string(a == 0 ? " " : " and ") + std::to_string(delivered) + " by " + agents[a];
        }
        EXPECT_EQ(Occurrences(text, "Begin "), 0) << "a delivered message stands twice or in parts";
        EXPECT_EQ(Occurrences(text, "Line 0 of message"), 0) << "a written message stands in parts";
        std::printf("%d Writes of two messages while%s were delivered\n", done, counts.c_str());
    }
}

// ------------------------------------------------------------ destinations

// Where a destination would be made: a dangling symbolic link (to a name in
// a directory anyone may write), a FIFO, another user's file or a link to
// one.  Neither Save nor Write hangs, makes a file through the link, or
// writes into what is not the user's.
TEST_F(Safety, DestinationsAreNotMadeThroughLinksNorOtherUsersFiles) {
    const std::string open = Path("public");
    ASSERT_EQ(mkdir(open.c_str(), 0777), 0);
    chmod(open.c_str(), 01777);
    struct Case {
        const char* what;
        bool needsRoot;
        std::function<void(const std::string&)> plant;
    };
    const std::string others = open + "/theirs";
    const std::vector<Case> cases = {
        {"a dangling symbolic link", false,
         [&](const std::string& dest) { ASSERT_EQ(symlink((open + "/planted").c_str(), dest.c_str()), 0); }},
        {"a FIFO", false, [](const std::string& dest) { Fifo(dest); }},
        {"another user's file", true,
         [&](const std::string& dest) {
             WriteFile(dest, "someone else's\n");
             chmod(dest.c_str(), 0666);
             ASSERT_EQ(chown(dest.c_str(), kOtherUser, kOtherUser), 0);
         }},
        {"a link to another user's file", true,
         [&](const std::string& dest) {
             WriteFile(others, "someone else's\n");
             chmod(others.c_str(), 0666);
             ASSERT_EQ(chown(others.c_str(), kOtherUser, kOtherUser), 0);
             ASSERT_EQ(symlink(others.c_str(), dest.c_str()), 0);
         }},
    };
    for (const Case& c : cases) {
        for (const char* step : {"save", "write"}) {
            SCOPED_TRACE(std::string(step) + " onto " + c.what);
            if (c.needsRoot && geteuid() != 0) {
                std::printf("(skipped without root: %s)\n", c.what);
                continue;
            }
            const std::string dest = Path("dest");
            fs::remove_all(dest);
            fs::remove_all(open + "/planted");
            fs::remove_all(others);
            c.plant(dest);
            const std::string planted = !IsFifo(dest) && Exists(dest) ? ReadFile(dest) : "";
            const DriverRun run = RunDriver(mailbox_, temp_, {"--replace", "yes", step, dest, "0"});
            EXPECT_FALSE(run.hung) << run.output;
            EXPECT_TRUE(run.Says("result 0")) << run.output;
            EXPECT_TRUE(run.SaysBox("")) << run.output;
            EXPECT_FALSE(Exists(open + "/planted"));
            if (!IsFifo(dest) && Exists(dest)) EXPECT_EQ(ReadFile(dest), planted);
            EXPECT_FALSE(Exists(dest + ".lock"));
        }
    }
}

// A Write that cannot append says what stands in the way: a destination
// that is not there, one that is no mailbox file, one the user may not write.
TEST_F(Safety, FailedWriteSaysWhatStandsInTheWay) {
    struct Case {
        const char* what;
        const char* name;  // under the test's directory
        bool asRootToo;    // root may write any file
        std::function<void(const std::string&)> plant;
        const char* says;
    };
    const std::vector<Case> cases = {
        {"a directory that is not there", "nodir/dest", true, [](const std::string&) {},
         "Destination Mailbox not Found"},
        {"a FIFO", "fifo", true, [](const std::string& dest) { Fifo(dest); }, "is not a regular file"},
        {"a read-only file", "readonly", false,
         [](const std::string& dest) {
             WriteFile(dest, "From a@b Mon Jan  1 00:00:00 2024\n\nkept\n");
             chmod(dest.c_str(), 0444);
         },
         "cannot be written (Permission denied)"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        if (!c.asRootToo && geteuid() == 0) {
            std::printf("(skipped as root: %s)\n", c.what);
            continue;
        }
        const std::string dest = Path(c.name);
        c.plant(dest);
        const DriverRun run = RunDriver(mailbox_, temp_, {"write", dest, "0"});
        EXPECT_FALSE(run.hung) << run.output;
        EXPECT_TRUE(run.Says("result 0")) << run.output;
        EXPECT_TRUE(run.SaysBox(c.says)) << run.output;
        EXPECT_FALSE(Exists(dest + ".lock"));
    }
}

// What Save and Write make is the user's alone, whatever the umask; Save
// asks before it replaces a file, and No leaves it.
TEST_F(Safety, DestinationsMadePrivateAndReplacedOnlyWhenAgreed) {
    for (const char* step : {"save", "write"}) {
        SCOPED_TRACE(step);
        const std::string dest = Path(std::string(step) + "-new");
        const DriverRun run = RunDriver(mailbox_, temp_, {"--umask", "0", step, dest, "0,2"});
        EXPECT_TRUE(run.Says("result 1")) << run.output;
        EXPECT_EQ(Mode(dest), 0600u);
        EXPECT_EQ(ReadFile(dest), std::string(step) == "save" ? Saved(0) + Saved(2) : Messages({0, 2}));
    }
    const std::string dest = Path("save-new");
    const std::string saved = ReadFile(dest);
    DriverRun run = RunDriver(mailbox_, temp_, {"--replace", "no", "save", dest, "4"});
    EXPECT_TRUE(run.Says("ask " + dest + " already exists.\\nReplace it?")) << run.output;
    EXPECT_TRUE(run.Says("result 0")) << run.output;
    EXPECT_EQ(ReadFile(dest), saved);
    run = RunDriver(mailbox_, temp_, {"--replace", "yes", "save", dest, "4"});
    EXPECT_TRUE(run.Says("result 1")) << run.output;
    EXPECT_EQ(ReadFile(dest), Saved(4));
}

// A Save that cannot be finished says why; a file it made is not left
// holding part of the text.
TEST_F(Safety, FailedSaveSaysWhyAndLeavesNoPartOfTheText) {
    const std::string dest = Path("saved.txt");
    for (const long long limit : {0LL, 500LL, 60000LL}) {
        SCOPED_TRACE(limit);
        const DriverRun run = RunDriver(mailbox_, temp_, {"--fsize", std::to_string(limit), "save", dest, "0,6"});
        EXPECT_TRUE(run.Says("result 0")) << run.output;
        EXPECT_TRUE(run.Says("box Could not write the file (File too large).")) << run.output;
        EXPECT_FALSE(Exists(dest));
    }
}

}  // namespace
