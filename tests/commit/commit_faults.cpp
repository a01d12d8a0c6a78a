// Faults a commit must survive without losing mail: the program killed at
// any moment and started again, delivery agents writing while commits run,
// no room to write, a mail spool where the user may create no file, two
// copies of the program at once, a mailbox behind a symbolic link, a
// message still arriving, a lock left by a killed commit.  Each case runs
// the commit driver (a real commit on the headless backend) in processes
// of its own, beside real delivery agents.
//
// The counts of the longer cases can be raised for a run by hand:
// CORVANE_KILL_MESSAGES, CORVANE_KILL_TRIALS, CORVANE_DELIVERY_COMMITS,
// CORVANE_TRIALS, CORVANE_SYSCALL_KILLS (kills at system calls for each way
// of reaching a mailbox; 0: at every one there is; CORVANE_SYSCALL_WORKERS
// runs that many trials side by side), CORVANE_EMPTYING_ROUNDS.
#include <fcntl.h>
#include <grp.h>
#include <gtest/gtest.h>
#include <pwd.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <deque>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <random>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "mailgen.h"

namespace {

namespace fs = std::filesystem;
using mailgen::Exists;
using mailgen::ReadFile;
using mailgen::SameText;
using mailgen::WriteFile;
using Clock = std::chrono::steady_clock;

// The driver, the libraries it loads and the delivery scripts, copied where
// the other users these tests run as (the spool's user, nobody) can reach
// them: the build tree may lie under a directory that only its owner may
// enter, as a clone made in a private temporary directory does.
struct Reachable {
    std::string driver = COMMIT_DRIVER;
    std::string scripts = COMMIT_SCRIPTS;
    std::string libs;
};

const Reachable& Copied() {
    static const Reachable copied = [] {
        Reachable r;
        char templ[] = "/tmp/corvane-faults-bin-XXXXXX";
        if (mkdtemp(templ) == nullptr) return r;
        const std::string dir = templ;
        std::error_code ec;
        chmod(dir.c_str(), 0755);
        fs::create_directories(dir + "/lib", ec);
        fs::copy(COMMIT_SCRIPTS, dir + "/scripts", fs::copy_options::recursive, ec);
        fs::copy_file(COMMIT_DRIVER, dir + "/commit_driver", ec);
        const fs::path buildLibs = fs::path(COMMIT_DRIVER).parent_path().parent_path() / "lib";
        for (const auto& e : fs::directory_iterator(buildLibs, ec))
            if (e.path().extension() == ".so") fs::copy_file(e.path(), dir + "/lib/" + e.path().filename().string(), ec);
        if (ec) return r;  // the build tree's own paths, reachable or not
        for (const char* sub : {"", "/lib", "/scripts"}) chmod((dir + sub).c_str(), 0755);
        static const std::string removeAtExit = dir;
        std::atexit([] {
            std::error_code ignored;
            fs::remove_all(removeAtExit, ignored);
        });
        r.driver = dir + "/commit_driver";
        r.scripts = dir + "/scripts";
        r.libs = dir + "/lib";
        return r;
    }();
    return copied;
}

// The words that start the driver: its libraries found in the copy, which
// comes before the build tree's run path.
std::vector<std::string> Driver() {
    const Reachable& r = Copied();
    if (r.libs.empty()) return {r.driver};
    return {"/usr/bin/env", "LD_LIBRARY_PATH=" + r.libs, r.driver};
}
constexpr const char* kChanged = "box The mailbox was changed by another program.\\nThe mailbox was not changed.";

int EnvCount(const char* name, int fallback) {
    const char* value = std::getenv(name);
    return value != nullptr && std::atoi(value) > 0 ? std::atoi(value) : fallback;
}

struct DriverRun {
    std::string output;
    bool exited = false;  // on its own, not killed
    int status = -1;
    bool killed = false;
    Clock::duration commitTime{};  // from "ready" to "result"

    bool Says(const std::string& line) const { return output.find(line + "\n") != std::string::npos; }
    bool SaysSomething(const std::string& part) const { return output.find(part) != std::string::npos; }
    bool KilledInTheCommit() const { return killed && output.find("\nresult ") == std::string::npos; }
};

std::vector<char*> Argv(std::vector<std::string>& args) {
    std::vector<char*> argv;
    for (auto& a : args) argv.push_back(a.data());
    argv.push_back(nullptr);
    return argv;
}

// A process with its standard output on a pipe.  Trials run side by side
// in threads, so its descriptor is closed once only (a number closed twice
// may by then be another trial's open file) and the process is waited for
// by its own number only (waiting for any would reap another trial's).
struct Child {
    pid_t pid = -1;
    int out = -1;
    std::string output;

    explicit Child(std::vector<std::string> args) {
        // Made before the fork: in the child of a process with threads only
        // plain system calls are safe (another thread may have held the
        // allocator's lock at the fork, and the child would wait for ever).
        auto argv = Argv(args);
        int fds[2];
        if (pipe2(fds, O_CLOEXEC) != 0) return;
        pid = fork();
        if (pid == 0) {
            dup2(fds[1], 1);
            // Nothing else that is open here goes with it: a file or pipe of
            // one trial kept open by another's programs would tie the two
            // together.
            close_range(3, ~0U, 0);
            execv(argv[0], argv.data());
            _exit(127);
        }
        close(fds[1]);
        if (pid < 0) {
            close(fds[0]);
            return;
        }
        out = fds[0];
    }
    Child(const Child&) = delete;
    Child& operator=(const Child&) = delete;
    ~Child() { CloseOutput(); }

    // Reads until `line` was said or the output ended.
    bool WaitFor(const std::string& line) { return WaitForPart(line + "\n"); }
    bool WaitForPart(const std::string& part) {
        char buffer[4096];
        while (out >= 0 && output.find(part) == std::string::npos) {
            const ssize_t n = read(out, buffer, sizeof buffer);
            if (n < 0 && errno == EINTR) continue;
            if (n <= 0) return false;
            output.append(buffer, static_cast<std::size_t>(n));
        }
        return output.find(part) != std::string::npos;
    }
    void Kill() {
        if (pid > 0) kill(pid, SIGKILL);
    }
    void CloseOutput() {
        if (out >= 0) close(out);
        out = -1;
    }
    // Whether it ended, without waiting; an ended one is reaped.
    bool Ended() {
        if (pid < 0) return true;
        int status = 0;
        if (waitpid(pid, &status, WNOHANG) == 0) return false;
        pid = -1;
        return true;
    }
    DriverRun Finish() {
        WaitForPart("\x01never");
        CloseOutput();
        DriverRun run;
        run.output = output;
        if (pid <= 0) return run;  // it never started, or was reaped already
        int status = 0;
        while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {
        }
        pid = -1;
        run.exited = WIFEXITED(status);
        run.status = WIFEXITED(status) ? WEXITSTATUS(status) : -WTERMSIG(status);
        run.killed = WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL;
        return run;
    }
};

// Runs `args` to its end.  With `killAfter` set, the process is killed
// that long after it said "ready".
DriverRun Start(std::vector<std::string> args, std::chrono::microseconds killAfter = std::chrono::microseconds(-1)) {
    Child child(std::move(args));
    if (!child.WaitFor("ready")) return child.Finish();
    const Clock::time_point ready = Clock::now();
    if (killAfter.count() >= 0) {
        std::this_thread::sleep_for(killAfter);
        child.Kill();
    }
    child.WaitForPart("\nresult ");
    const Clock::duration took = Clock::now() - ready;
    DriverRun run = child.Finish();
    run.commitTime = took;
    run.killed = run.killed && killAfter.count() >= 0;
    return run;
}

std::vector<std::string> DriverArgs(const std::string& mailbox, std::vector<std::string> more) {
    std::vector<std::string> args = Driver();
    args.push_back(mailbox);
    args.insert(args.end(), more.begin(), more.end());
    return args;
}

// Counts the places where `needle` stands in `hay`.
int Occurrences(const std::string& hay, const std::string& needle) {
    int n = 0;
    for (auto at = hay.find(needle); at != std::string::npos; at = hay.find(needle, at + needle.size())) ++n;
    return n;
}

class Faults : public ::testing::Test {
protected:
    void SetUp() override {
        char templ[] = "/tmp/corvane-faults-XXXXXX";
        ASSERT_NE(mkdtemp(templ), nullptr);
        dir_ = templ;
        chmod(dir_.c_str(), 0755);
        mailbox_ = dir_ + "/mbox";
        mailRead_ = dir_ + "/read";
        state_ = dir_ + "/state";
        setenv("XDG_STATE_HOME", state_.c_str(), 1);
    }
    void TearDown() override {
        std::error_code ec;
        fs::permissions(dir_, fs::perms::owner_all, fs::perm_options::add, ec);
        fs::remove_all(dir_, ec);
    }
    // No journal, copy or lock is left.
    void ExpectNothingLeft(const std::string& dir) {
        for (const auto& e : fs::directory_iterator(dir))
            EXPECT_EQ(e.path().string().find(".lock"), std::string::npos) << e.path();
        if (fs::is_directory(state_ + "/corvane")) {
            for (const auto& e : fs::directory_iterator(state_ + "/corvane"))
                ADD_FAILURE() << "a journal or a copy was left: " << e.path().filename();
        }
    }
    std::string dir_, mailbox_, mailRead_, state_;
};

// --- killed at any moment, then started again

TEST_F(Faults, KilledAtAnyMomentAndStartedAgainTheMailboxIsTheOldOrTheNew) {
    const int messages = EnvCount("CORVANE_KILL_MESSAGES", 3000);
    const int kTrials = EnvCount("CORVANE_KILL_TRIALS", 60);
    std::string marks;
    for (int i = 0; i < messages; ++i) marks += "..d.r..R.D."[i % 11];
    const mailgen::Mailbox box = mailgen::Make(messages, 24, 7);
    const std::string late = mailgen::Message(90001, "late1") + mailgen::Message(90002, "late2");
    const std::string afterKill = mailgen::Message(90003, "after the kill");
    const std::string oldRead = mailgen::Message(90000, "earlier");
    const mailgen::Outcome want = mailgen::Expect(box, marks, true);
    const std::string oldMailbox = box.Text() + late;
    const std::string newMailbox = want.mailbox + late;
    const std::string newRead = oldRead + want.moved;
    WriteFile(dir_ + "/late", late);
    WriteFile(dir_ + "/marks", marks);
    const auto args = DriverArgs(mailbox_, {"--mailread", mailRead_, "--marks-file", dir_ + "/marks", "--late", dir_ + "/late"});
    const auto recover = DriverArgs(mailbox_, {"--mailread", mailRead_, "--recover"});
    auto reset = [&] {
        WriteFile(mailbox_, box.Text());
        WriteFile(mailRead_, oldRead);
    };

    // How long a commit takes here, so that the kills fall within it: the
    // last commits that ran to their end, as the machine runs now (on a
    // busy machine the time changes from one minute to the next).
    std::deque<Clock::duration> took;
    for (int i = 0; i < 3; ++i) {
        reset();
        const DriverRun run = Start(args);
        ASSERT_TRUE(run.Says("result 1")) << run.output;
        ASSERT_TRUE(SameText(ReadFile(mailbox_), newMailbox));
        ASSERT_TRUE(SameText(ReadFile(mailRead_), newRead));
        took.push_back(run.commitTime);
    }
    int stretch = 110, recentTrials = 0, recentInCommit = 0;  // percent of the commit's time
    auto currentWindow = [&] {
        std::vector<Clock::duration> times(took.begin(), took.end());
        std::sort(times.begin(), times.end());
        return std::chrono::duration_cast<std::chrono::microseconds>(times[times.size() / 2]) * stretch / 100;
    };
    auto window = currentWindow();

    std::mt19937 random(20250106);
    int trials = 0, killedInCommit = 0, leftOld = 0, leftNew = 0, finished = 0, givenUp = 0;
    const int mostTrials = kTrials * 3;
    auto covered = [&] { return killedInCommit >= trials / 2 && leftOld > 0 && leftNew > 0; };
    for (; trials < kTrials || (!covered() && trials < mostTrials); ++trials) {
        if (recentTrials == 20) {  // too few inside: kill sooner; none after the rewrite: later
            if (recentInCommit < 12) stretch = std::max(40, stretch * 3 / 4);
            if (trials >= kTrials && leftNew == 0) stretch = stretch * 3 / 2;
            recentTrials = recentInCommit = 0;
        }
        window = currentWindow();
        reset();
        std::uniform_int_distribution<long> moment(0, window.count());
        const DriverRun run = Start(args, std::chrono::microseconds(moment(random)));
        const bool inCommit = run.KilledInTheCommit();
        killedInCommit += inCommit ? 1 : 0;
        ++recentTrials;
        recentInCommit += inCommit ? 1 : 0;
        if (run.SaysSomething("\nresult ")) {
            took.push_back(run.commitTime);
            if (took.size() > 9) took.pop_front();
        }
        SCOPED_TRACE("trial " + std::to_string(trials) + (inCommit ? " (killed)" : " (commit ended)"));
        // Mail delivered while the program was down, then the start.
        mailgen::AppendFile(mailbox_, afterKill);
        const DriverRun start = Start(recover);
        ASSERT_TRUE(start.Says("recovered")) << start.output;
        finished += start.SaysSomething("was finished.") ? 1 : 0;
        givenUp += start.SaysSomething("was given up") ? 1 : 0;
        const std::string mailbox = ReadFile(mailbox_);
        const std::string read = ReadFile(mailRead_);
        if (mailbox == newMailbox + afterKill) {
            ++leftNew;
            ASSERT_TRUE(SameText(read, newRead)) << "moved mail reached the read-mail file";
        } else {
            ASSERT_TRUE(SameText(mailbox, oldMailbox + afterKill)) << "neither the old mailbox nor the new one";
            ++leftOld;
            ASSERT_TRUE(SameText(read, oldRead)) << "what the cut commit moved is taken back out";
        }
        ExpectNothingLeft(dir_);
        // The user is told once.
        if (trials < 5 && (start.SaysSomething("was finished.") || start.SaysSomething("was given up"))) {
            const DriverRun again = Start(recover);
            EXPECT_FALSE(again.SaysSomething("box ")) << again.output;
        }
    }
    std::printf("kill trials: %d (%d inside the commit), %.1f MB; after the start: old mailbox %d, new mailbox %d; "
                "the start finished %d commits and gave up %d; window %ld us\n",
                trials, killedInCommit, box.Text().size() / 1e6, leftOld, leftNew, finished, givenUp,
                static_cast<long>(window.count()));
    EXPECT_TRUE(covered()) << "the kills must fall inside the commit, before and after the rewrite";
}

// --- delivery agents writing while commits run

// What deliver.sh writes as the body of the message tagged `tag`.
std::string DeliveredBody(const std::string& tag) {
    const int n = std::atoi(tag.substr(tag.rfind('-') + 1).c_str());
    std::string body = "Begin " + tag + "\n";
    for (int i = 0; i < n % 7 + 3; ++i) body += "Line " + std::to_string(i) + " of " + tag + ", some words to fill it.\n";
    return body + "End " + tag + "\n";
}

std::vector<std::string> Lines(const std::string& text) {
    std::vector<std::string> lines;
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);)
        if (!line.empty()) lines.push_back(line);
    return lines;
}

struct Agent {
    const char* name;
    std::string path;  // the mailbox as the agent is given it
};

// Agents deliver in loops while commits of `commitPath` (whose first
// messages carry marks in their subjects) run again and again: every
// delivered message is in the mailbox once, whole, and nothing else.
void DeliverWhileCommitting(const std::string& dir, const std::string& realMailbox, const std::string& commitPath,
                            const std::vector<Agent>& agents, int commits, const std::string& mailRead) {
    mailgen::Mailbox box;
    for (int i = 1; i <= 30; ++i)
        box.messages.push_back(mailgen::Message(i, i % 3 == 0 ? "first [d]" : i % 3 == 1 ? "first [r]" : "first", 8));
    WriteFile(realMailbox, box.Text());
    chmod(realMailbox.c_str(), 0666);  // getmail runs as nobody under root
    const std::string stop = dir + "/stop";
    std::vector<pid_t> loops;
    std::vector<std::string> logs;
    for (const Agent& agent : agents) {
        logs.push_back(dir + "/log-" + agent.name);
        std::vector<std::string> args{"/bin/sh", Copied().scripts + "/deliver.sh", agent.name, agent.path, logs.back(), stop};
        auto argv = Argv(args);
        const pid_t pid = fork();
        if (pid == 0) {
            execv(argv[0], argv.data());
            _exit(127);
        }
        ASSERT_GT(pid, 0);
        loops.push_back(pid);
    }
    // The loops end however this function ends.
    struct StopLoops {
        std::string stop;
        std::vector<pid_t>& loops;
        ~StopLoops() {
            WriteFile(stop, "");
            for (const pid_t pid : loops) waitpid(pid, nullptr, 0);
            loops.clear();
        }
    } stopLoops{stop, loops};
    const auto commitArgs = DriverArgs(commitPath, {"--mailread", mailRead, "--marks-by-subject", "--refresh"});
    int done = 0, kept = 0;
    for (; done < commits; ++done) {
        const DriverRun run = Start(commitArgs);
        ASSERT_TRUE(run.Says("result 1")) << run.output;
        kept += run.SaysSomething("still arriving") ? 1 : 0;
    }
    WriteFile(stop, "");
    for (const pid_t pid : loops) {
        int status = 0;
        waitpid(pid, &status, 0);
        ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "a delivery loop failed";
    }
    ASSERT_TRUE(Start(commitArgs).Says("result 1"));

    std::string mailbox = ReadFile(realMailbox);
    const std::string read = ReadFile(mailRead);
    std::size_t delivered = 0;
    std::string counts;
    for (std::size_t a = 0; a < agents.size(); ++a) {
        const auto tags = Lines(ReadFile(logs[a]));
        counts += std::string(counts.empty() ? "" : ", ") + std::to_string(tags.size()) + " by " + agents[a].name;
        EXPECT_GT(tags.size(), 0u) << agents[a].name << " delivered nothing";
        for (const std::string& tag : tags) {
            ++delivered;
            const std::string body = DeliveredBody(tag);
            EXPECT_EQ(Occurrences(mailbox, body), 1) << tag;
            if (const auto at = mailbox.find(body); at != std::string::npos) mailbox.erase(at, body.size());
        }
        for (const std::string& tag : Lines(ReadFile(logs[a] + ".unsure"))) {  // once or not at all
            const std::string body = DeliveredBody(tag);
            EXPECT_LE(Occurrences(mailbox, body), 1) << tag;
            if (const auto at = mailbox.find(body); at != std::string::npos) mailbox.erase(at, body.size());
        }
    }
    for (std::size_t i = 0; i < box.messages.size(); ++i) {
        const std::string& m = box.messages[i];
        const bool deleted = m.find("[d]") != std::string::npos, moved = m.find("[r]") != std::string::npos;
        EXPECT_EQ(Occurrences(mailbox, m), deleted || moved ? 0 : 1) << "first message " << i + 1;
        EXPECT_EQ(Occurrences(read, m), moved ? 1 : 0) << "first message " << i + 1;
    }
    EXPECT_EQ(Occurrences(mailbox, "Begin "), 0) << "a delivered message stands twice or in parts";
    std::printf("%d commits of %s while %s delivered %zu messages (%s); %d commits kept a message still arriving\n",
                done + 1, commitPath.c_str(), agents.size() > 1 ? "agents" : agents[0].name, delivered, counts.c_str(),
                kept);
}

// getmail locks with fcntl only, procmail with MAILBOX.lock and fcntl:
// the two agents keep out of each other's way, and the commit out of both.
TEST_F(Faults, GetmailAndProcmailDeliveringWhileCommitsRun) {
    if (access("/usr/bin/getmail_mbox", X_OK) != 0) GTEST_SKIP() << "getmail6 is not installed (scripts/setup installs it)";
    DeliverWhileCommitting(dir_, mailbox_, mailbox_, {{"getmail", mailbox_}, {"procmail", mailbox_}},
                           EnvCount("CORVANE_DELIVERY_COMMITS", 200), mailRead_);
}

TEST_F(Faults, DotlockfileDeliveringInTwoWritesWhileCommitsRun) {
    DeliverWhileCommitting(dir_, mailbox_, mailbox_, {{"dotlockfile", mailbox_}}, EnvCount("CORVANE_TRIALS", 60),
                           mailRead_);
}

// The mailbox is a link to a file in another directory, and the commit is
// given the link: an agent given the link (procmail, MAILBOX.lock beside
// the link) and one given the file (dotlockfile, the lock beside the
// file) are each kept out.  (Two agents given the two names would not
// keep out of each other, so each has a run of its own.)
TEST_F(Faults, MailboxBehindALinkWithAnAgentOnEitherName) {
    fs::create_directory(dir_ + "/spool");
    chmod((dir_ + "/spool").c_str(), 0777);
    const std::string real = dir_ + "/spool/user";
    WriteFile(real, "");
    fs::create_symlink(real, mailbox_);
    DeliverWhileCommitting(dir_ + "/spool", real, mailbox_, {{"procmail", mailbox_}}, EnvCount("CORVANE_TRIALS", 40),
                           mailRead_);
    fs::remove(mailRead_);
    fs::remove(dir_ + "/spool/stop");
    DeliverWhileCommitting(dir_, real, mailbox_, {{"dotlockfile", real}}, EnvCount("CORVANE_TRIALS", 40), mailRead_);
}

// --- no room to write

struct NoRoomCase {
    const char* name;
    int messages;
    const char* markPattern;   // repeated over the lines
    long long fileSizeLimit;   // bytes; negative: this part of the mailbox's size
    std::size_t oldReadBytes;  // the read-mail file's size before
    const char* text;
};

const char* const kTmpWriteText = "box Could not write TMP file (disk full?).\\nThe mailbox was not changed.";
const char* const kReadWriteText = "box Could not write MailRead file (disk full?).\\nThe mailbox was not changed.";

const NoRoomCase kNoRoom[] = {
    {"CopyOverTheFileSizeLimit", 300, ".d", 50000, 1000, kTmpWriteText},
    {"ReadMailFileOverTheFileSizeLimit", 60, ".rd", 155000, 150000, kReadWriteText},
};

void PrintTo(const NoRoomCase& c, std::ostream* os) { *os << c.name; }

class NoRoom : public Faults, public ::testing::WithParamInterface<NoRoomCase> {};

TEST_P(NoRoom, TheCommitFailsAndChangesNothing) {
    const NoRoomCase& c = GetParam();
    const mailgen::Mailbox box = mailgen::Make(c.messages, 10);
    WriteFile(mailbox_, box.Text());
    std::string oldRead;
    while (oldRead.size() < c.oldReadBytes) oldRead += mailgen::Message(9000, "earlier", 20);
    WriteFile(mailRead_, oldRead);
    std::string marks;
    const std::string pattern = c.markPattern;
    for (int i = 0; i < c.messages; ++i) marks += pattern[static_cast<std::size_t>(i) % pattern.size()];

    const DriverRun run = Start(DriverArgs(
        mailbox_, {"--mailread", mailRead_, "--marks", marks, "--fsize", std::to_string(c.fileSizeLimit)}));
    EXPECT_TRUE(run.exited) << run.output;
    EXPECT_TRUE(run.Says(c.text)) << run.output;
    EXPECT_TRUE(run.Says("result 0")) << run.output;
    EXPECT_TRUE(SameText(ReadFile(mailbox_), box.Text()));
    EXPECT_TRUE(SameText(ReadFile(mailRead_), oldRead));
    ExpectNothingLeft(dir_);
}

INSTANTIATE_TEST_SUITE_P(Commit, NoRoom, ::testing::ValuesIn(kNoRoom),
                         [](const auto& info) { return std::string(info.param.name); });

// The copy fits but writing the mailbox fails (past a file-size limit, as
// it would on a full copy-on-write file system): the user is told that the
// commit will be finished when the mailbox is next opened and where the new
// mailbox is kept; the next start finishes it.
TEST_F(Faults, ARewriteThatFailsIsFinishedAtTheNextStart) {
    const mailgen::Mailbox box = mailgen::Make(300, 10);
    WriteFile(mailbox_, box.Text());
    std::string marks(300, '.');
    marks[100] = 'd';
    const long long limit = static_cast<long long>(box.Text().size()) * 8 / 10;
    const DriverRun run =
        Start(DriverArgs(mailbox_, {"--marks", marks, "--fsize", std::to_string(limit)}));
    EXPECT_TRUE(run.Says("result 0")) << run.output;
    EXPECT_TRUE(run.SaysSomething("The commit will be finished when the mailbox is next opened")) << run.output;
    const auto copies = mailgen::Exists(state_ + "/corvane") ? std::distance(fs::directory_iterator(state_ + "/corvane"), fs::directory_iterator()) : 0;
    EXPECT_EQ(copies, 2) << "the journal and the copy stay";
    const std::size_t at = run.output.find(state_ + "/corvane/");
    ASSERT_NE(at, std::string::npos) << "where the new mailbox is kept: " << run.output;
    const std::size_t end = run.output.find(".new", at);
    ASSERT_NE(end, std::string::npos) << run.output;
    const std::string copy = run.output.substr(at, end + 4 - at);
    EXPECT_TRUE(Exists(copy)) << copy;

    const std::string arrived = mailgen::Message(500, "arrived meanwhile");
    mailgen::AppendFile(mailbox_, arrived);
    const DriverRun start = Start(DriverArgs(mailbox_, {"--recover"}));
    EXPECT_TRUE(start.SaysSomething("was finished.")) << start.output;
    EXPECT_TRUE(SameText(ReadFile(mailbox_), mailgen::Expect(box, marks, false).mailbox + arrived));
    ExpectNothingLeft(dir_);
}

// A file system that is full: a small tmpfs for the mailbox and the
// user's state directory, which needs root.
TEST_F(Faults, FullFileSystemFailsTheCommitAndChangesNothing) {
    if (geteuid() != 0) GTEST_SKIP() << "mounting a small file system needs root";
    const std::string fixture = dir_ + "/fixture", small = dir_ + "/small", out = dir_ + "/out";
    fs::create_directories(fixture);
    fs::create_directories(small);
    fs::create_directories(out);
    const mailgen::Mailbox box = mailgen::Make(250, 30);  // about 400 kB in a file system of 512 kB
    WriteFile(fixture + "/mbox", box.Text());
    WriteFile(fixture + "/read", "");
    std::string marks;
    for (int i = 0; i < 250; ++i) marks += i % 10 == 0 ? 'r' : '.';

    std::vector<std::string> args{"/bin/sh", Copied().scripts + "/in_small_fs.sh", "512k", small, fixture, out,
                                  "/usr/bin/env", "XDG_STATE_HOME=" + small + "/state"};
    for (const std::string& word : DriverArgs(small + "/mbox", {"--mailread", small + "/read", "--marks", marks}))
        args.push_back(word);
    const DriverRun run = Start(args);
    if (!run.Says("ready")) GTEST_SKIP() << "no small file system could be mounted here: " << run.output;
    EXPECT_TRUE(run.Says(kTmpWriteText)) << run.output;
    EXPECT_TRUE(run.Says("result 0")) << run.output;
    EXPECT_TRUE(SameText(ReadFile(out + "/mbox"), box.Text()));
    EXPECT_TRUE(SameText(ReadFile(out + "/read"), ""));
    EXPECT_TRUE(!fs::is_directory(out + "/state/corvane") || fs::is_empty(out + "/state/corvane"));
}

// --- the system's mail spool

// A user made for the spool test: an ordinary user, not in group mail.
struct SpoolUser {
    static constexpr const char* kName = "corvane-spool";
    uid_t uid = 0;
    gid_t gid = 0;
    bool Ensure() {
        if (getpwnam(kName) == nullptr &&
            std::system((std::string("useradd -M -d /nonexistent -s /usr/sbin/nologin ") + kName + " 2>/dev/null").c_str()) != 0)
            return false;
        const passwd* pw = getpwnam(kName);
        if (pw == nullptr) return false;
        uid = pw->pw_uid;
        gid = pw->pw_gid;
        const group* mail = getgrnam("mail");
        return mail != nullptr && gid != mail->gr_gid;
    }
    std::vector<std::string> As(const std::string& home, std::vector<std::string> args) const {
        std::vector<std::string> all{"/usr/bin/setpriv", "--reuid=" + std::to_string(uid), "--regid=" + std::to_string(gid),
                                     "--init-groups", "/usr/bin/env", "HOME=" + home,
                                     "XDG_STATE_HOME=" + home + "/.local/state"};
        all.insert(all.end(), args.begin(), args.end());
        return all;
    }
};

// A spool made as Debian makes it: the directory root:mail 2775, the
// mailbox user:mail 0660; the user is not in group mail, so the lock file
// is made by liblockfile's setgid helper.
TEST_F(Faults, ACommitInTheMailSpoolKeepsTheFileAndLeavesNothingElse) {
    if (geteuid() != 0) GTEST_SKIP() << "making a mail spool and its user needs root";
    SpoolUser user;
    ASSERT_TRUE(user.Ensure()) << "no user " << SpoolUser::kName << " outside group mail";
    const group* mail = getgrnam("mail");
    const std::string spool = dir_ + "/mail", home = dir_ + "/home";
    fs::create_directory(spool);
    ASSERT_EQ(chown(spool.c_str(), 0, mail->gr_gid), 0);
    ASSERT_EQ(chmod(spool.c_str(), 02775), 0);
    fs::create_directory(home);
    ASSERT_EQ(chown(home.c_str(), user.uid, user.gid), 0);
    const std::string mailbox = spool + "/" + SpoolUser::kName;
    const mailgen::Mailbox box = mailgen::Make(40, 6);
    WriteFile(mailbox, box.Text());
    ASSERT_EQ(chown(mailbox.c_str(), user.uid, mail->gr_gid), 0);
    ASSERT_EQ(chmod(mailbox.c_str(), 0660), 0);
    struct stat before {};
    ASSERT_EQ(stat(mailbox.c_str(), &before), 0);
    std::string marks;
    for (int i = 0; i < 40; ++i) marks += "..d.r"[i % 5];

    for (int round = 0; round < 3; ++round) {  // and again on what the last one left
        SCOPED_TRACE("commit " + std::to_string(round + 1));
        const std::string text = ReadFile(mailbox);
        const DriverRun run = Start(user.As(home, DriverArgs(mailbox, {"--mailread", home + "/read", "--marks", marks})));
        EXPECT_TRUE(run.Says("result 1")) << run.output;
        struct stat after {};
        ASSERT_EQ(stat(mailbox.c_str(), &after), 0);
        EXPECT_EQ(after.st_ino, before.st_ino);
        EXPECT_EQ(after.st_uid, before.st_uid);
        EXPECT_EQ(after.st_gid, before.st_gid);
        EXPECT_EQ(after.st_mode, before.st_mode);
        std::vector<std::string> left;
        for (const auto& e : fs::directory_iterator(spool)) left.push_back(e.path().filename());
        EXPECT_EQ(left, std::vector<std::string>{SpoolUser::kName}) << "nothing else is left in the spool";
        if (round == 0) {
            EXPECT_TRUE(SameText(ReadFile(mailbox), mailgen::Expect(box, marks, true).mailbox));
            EXPECT_TRUE(SameText(ReadFile(home + "/read"), mailgen::Expect(box, marks, true).moved));
        } else {
            EXPECT_LT(ReadFile(mailbox).size(), text.size());
        }
    }
}

// A directory where not even liblockfile's helper can make a lock file:
// the commit says so and changes nothing.
TEST_F(Faults, NoLockCanBeMadeChangesNothing) {
    const std::string spool = dir_ + "/spool", state = dir_ + "/nobody";
    fs::create_directory(spool);
    fs::create_directory(state);
    const mailgen::Mailbox box = mailgen::Make(5);
    WriteFile(spool + "/mbox", box.Text());
    const std::string oldRead = mailgen::Message(9000, "earlier");
    WriteFile(state + "/read", oldRead);
    std::vector<std::string> args = DriverArgs(spool + "/mbox", {"--mailread", state + "/read", "--marks", "dr.r."});
    if (geteuid() == 0) {
        for (const auto& p : {spool + "/mbox", state, state + "/read"}) chown(p.c_str(), 65534, 65534);
        args.insert(args.begin(), {"/usr/bin/setpriv", "--reuid=65534", "--regid=65534", "--clear-groups",
                                   "/usr/bin/env", "XDG_STATE_HOME=" + state});
    }
    chmod((spool + "/mbox").c_str(), 0666);
    chmod(spool.c_str(), 0555);
    const DriverRun run = Start(args);
    chmod(spool.c_str(), 0755);
    EXPECT_TRUE(run.Says("box Could not lock the mailbox.\\nThe mailbox was not changed.")) << run.output;
    EXPECT_TRUE(run.Says("result 0")) << run.output;
    EXPECT_TRUE(SameText(ReadFile(spool + "/mbox"), box.Text()));
    EXPECT_TRUE(SameText(ReadFile(state + "/read"), oldRead));
    EXPECT_EQ(std::distance(fs::directory_iterator(spool), fs::directory_iterator()), 1);
}

// --- two copies of the program at once

// Two copies (sessions with runtime directories of their own, one state
// directory) index, then commit at the same moment.
std::vector<DriverRun> CommitTogether(const std::string& dir, const std::vector<std::vector<std::string>>& runs) {
    const std::string go = dir + "/go";
    fs::remove(go);
    std::vector<std::unique_ptr<Child>> children;
    for (std::size_t i = 0; i < runs.size(); ++i) {
        const std::string runtime = dir + "/run" + std::to_string(i);
        fs::create_directories(runtime);
        std::vector<std::string> args{"/usr/bin/env", "XDG_RUNTIME_DIR=" + runtime};
        args.insert(args.end(), runs[i].begin(), runs[i].end());
        args.insert(args.end(), {"--go", go});
        children.push_back(std::make_unique<Child>(args));
    }
    for (auto& c : children) c->WaitFor("indexed");
    WriteFile(go, "");
    std::vector<DriverRun> done;
    for (auto& c : children) done.push_back(c->Finish());
    return done;
}

// Messages of lengths of their own, so that no message stands where
// another did once a commit moved them.
mailgen::Mailbox Varied(int count, const std::string& tag) {
    mailgen::Mailbox box;
    for (int i = 1; i <= count; ++i) box.messages.push_back(mailgen::Message(i, tag + std::to_string(i), 3 + i * 7 % 11));
    return box;
}

TEST_F(Faults, TwoProgramsCommitTwoMailboxesOfOneDirectory) {
    const int trials = EnvCount("CORVANE_TRIALS", 10);
    const mailgen::Mailbox a = Varied(2000, "a"), b = Varied(2000, "b");
    std::string marksA, marksB;
    for (int i = 0; i < 2000; ++i) marksA += "d.r.."[i % 5], marksB += ".rd"[i % 3];
    WriteFile(dir_ + "/marks-a", marksA);
    WriteFile(dir_ + "/marks-b", marksB);
    for (int t = 0; t < trials; ++t) {
        SCOPED_TRACE("trial " + std::to_string(t));
        WriteFile(dir_ + "/a", a.Text());
        WriteFile(dir_ + "/b", b.Text());
        WriteFile(dir_ + "/read-a", "");
        WriteFile(dir_ + "/read-b", "");
        const auto done = CommitTogether(
            dir_, {DriverArgs(dir_ + "/a", {"--mailread", dir_ + "/read-a", "--marks-file", dir_ + "/marks-a"}),
                   DriverArgs(dir_ + "/b", {"--mailread", dir_ + "/read-b", "--marks-file", dir_ + "/marks-b"})});
        ASSERT_TRUE(done[0].Says("result 1")) << done[0].output;
        ASSERT_TRUE(done[1].Says("result 1")) << done[1].output;
        ASSERT_TRUE(SameText(ReadFile(dir_ + "/a"), mailgen::Expect(a, marksA, true).mailbox));
        ASSERT_TRUE(SameText(ReadFile(dir_ + "/b"), mailgen::Expect(b, marksB, true).mailbox));
        ASSERT_TRUE(SameText(ReadFile(dir_ + "/read-a"), mailgen::Expect(a, marksA, true).moved));
        ASSERT_TRUE(SameText(ReadFile(dir_ + "/read-b"), mailgen::Expect(b, marksB, true).moved));
        ExpectNothingLeft(dir_);
    }
    std::printf("two mailboxes of one directory committed at once: %d of %d trials each mailbox its own\n", trials,
                trials);
}

// Both copies commit the same mailbox: the lock puts one after the other,
// and the second finds the mailbox changed and leaves it so.
TEST_F(Faults, TwoProgramsCommitTheSameMailbox) {
    const int trials = EnvCount("CORVANE_TRIALS", 10);
    const mailgen::Mailbox box = Varied(2000, "m");
    std::string marks[2];
    for (int i = 0; i < 2000; ++i) marks[0] += "d.r.."[i % 5], marks[1] += ".rd"[i % 3];
    WriteFile(dir_ + "/marks-0", marks[0]);
    WriteFile(dir_ + "/marks-1", marks[1]);
    int firstWon = 0;
    for (int t = 0; t < trials; ++t) {
        SCOPED_TRACE("trial " + std::to_string(t));
        WriteFile(mailbox_, box.Text());
        WriteFile(mailRead_, "");
        const auto done = CommitTogether(
            dir_, {DriverArgs(mailbox_, {"--mailread", mailRead_, "--marks-file", dir_ + "/marks-0"}),
                   DriverArgs(mailbox_, {"--mailread", mailRead_, "--marks-file", dir_ + "/marks-1"})});
        const int won = done[0].Says("result 1") ? 0 : 1;
        ASSERT_TRUE(done[won].Says("result 1")) << done[won].output;
        ASSERT_TRUE(done[1 - won].Says("result 0")) << done[1 - won].output;
        ASSERT_TRUE(done[1 - won].Says(kChanged)) << done[1 - won].output;
        ASSERT_TRUE(SameText(ReadFile(mailbox_), mailgen::Expect(box, marks[won], true).mailbox));
        ASSERT_TRUE(SameText(ReadFile(mailRead_), mailgen::Expect(box, marks[won], true).moved));
        ExpectNothingLeft(dir_);
        firstWon += won == 0 ? 1 : 0;
    }
    std::printf("one mailbox committed by two copies at once: %d trials, one commit and one refusal each "
                "(the first started won %d)\n",
                trials, firstWon);
}

// --- a message still arriving when the list was made

// A delivery holds MAILBOX.lock and writes its message in two parts with a
// second between them; the list is made in between and every message,
// the half one too, is marked deleted.  The commit waits for the lock, and
// keeps the message that was still arriving, whole.
TEST_F(Faults, AMessageStillArrivingIsKeptWhole) {
    const mailgen::Mailbox box = mailgen::Make(20, 5);
    const std::string delivered = mailgen::Message(77, "arriving", 12);
    WriteFile(dir_ + "/msg", delivered);
    // Cut inside its From_ line, at the end of a header line, in the body.
    const std::size_t cuts[] = {10, delivered.find('\n') + 1, delivered.find("Subject"), delivered.size() / 2,
                                delivered.size() - 30};
    int trial = 0;
    for (const std::size_t cut : cuts) {
        SCOPED_TRACE("cut at " + std::to_string(cut));
        WriteFile(mailbox_, box.Text());
        fs::remove(dir_ + "/half");
        const std::string script = "head -c " + std::to_string(cut) + " \"$1\" >>\"$2\"; touch \"$3\"; sleep 1; tail -c +" +
                                   std::to_string(cut + 1) + " \"$1\" >>\"$2\"";
        Child delivery({"/usr/bin/dotlockfile", "-p", "-r", "-1", "-P", mailbox_ + ".lock", "/bin/sh", "-c", script, "sh",
                        dir_ + "/msg", mailbox_, dir_ + "/half"});
        while (!Exists(dir_ + "/half")) std::this_thread::sleep_for(std::chrono::milliseconds(2));
        const DriverRun run = Start(DriverArgs(mailbox_, {"--marks", std::string(21, 'd')}));
        delivery.Finish();
        EXPECT_TRUE(run.Says("result 1")) << run.output;
        // A cut inside the From_ line leaves the half line to the message
        // before: then the delivered message is not in the list at all.
        const bool listed = cut > 10;
        EXPECT_EQ(run.SaysSomething("still arriving"), listed) << run.output;
        EXPECT_TRUE(SameText(ReadFile(mailbox_), delivered));
        ExpectNothingLeft(dir_);
        ++trial;
    }
    std::printf("a message still arriving: %d trials, kept whole each time\n", trial);
}

// --- a lock left by a commit that was killed

// The commit is killed while it holds MAILBOX.lock; procmail, which waits
// for a lock until it is very old, is then started, and so is the program:
// its start removes the lock this user's ended process left, finishes the
// commit, and procmail delivers.  A lock of another user's ended process
// stays.
TEST_F(Faults, ALockLeftByAKilledCommitIsRemovedAtTheNextStart) {
    const int trials = EnvCount("CORVANE_TRIALS", 10);
    const mailgen::Mailbox box = mailgen::Make(3000, 20);
    std::string marks;
    for (int i = 0; i < 3000; ++i) marks += "d.r"[i % 3];
    WriteFile(dir_ + "/marks", marks);
    const std::string lock = mailbox_ + ".lock";
    const std::string rc = dir_ + "/rc";
    WriteFile(rc, "LOCKSLEEP=1\n:0:\n$MBOX\n");
    const std::string delivered = mailgen::Message(88, "waited for the lock");
    WriteFile(dir_ + "/msg", delivered);
    int caught = 0, newBoxes = 0;
    for (int t = 0; t < trials * 3 && caught < trials; ++t) {
        SCOPED_TRACE("trial " + std::to_string(t));
        WriteFile(mailbox_, box.Text());
        WriteFile(mailRead_, "");
        Child commit(DriverArgs(mailbox_, {"--mailread", mailRead_, "--marks-file", dir_ + "/marks"}));
        commit.WaitFor("ready");
        while (!Exists(lock) && !commit.Ended()) std::this_thread::sleep_for(std::chrono::microseconds(200));
        commit.Kill();
        const DriverRun killed = commit.Finish();
        if (!Exists(lock)) continue;  // ended before it could be caught
        ++caught;
        Child procmail({"/bin/sh", "-c", "exec procmail -m MBOX=\"$1\" \"$2\" <\"$3\"", "sh", mailbox_, rc, dir_ + "/msg"});
        std::this_thread::sleep_for(std::chrono::milliseconds(300));
        EXPECT_FALSE(procmail.Ended()) << "procmail waits for the lock";
        const DriverRun start = Start(DriverArgs(mailbox_, {"--mailread", mailRead_, "--recover"}));
        EXPECT_TRUE(start.Says("recovered")) << start.output;
        const auto waitStart = Clock::now();
        procmail.Finish();
        EXPECT_LT(Clock::now() - waitStart, std::chrono::seconds(5)) << "procmail delivered soon after the start";
        const std::string mailbox = ReadFile(mailbox_);
        const mailgen::Outcome want = mailgen::Expect(box, marks, true);
        if (mailbox == want.mailbox + delivered) {
            ++newBoxes;
            EXPECT_TRUE(SameText(ReadFile(mailRead_), want.moved));
        } else {
            EXPECT_TRUE(SameText(mailbox, box.Text() + delivered));
            EXPECT_TRUE(SameText(ReadFile(mailRead_), ""));
        }
        ExpectNothingLeft(dir_);
    }
    EXPECT_GT(caught, 0) << "no commit was caught holding its lock";

    // Another user's lock, its process ended, is not this program's to remove.
    if (geteuid() == 0) {
        WriteFile(mailbox_, box.Text());
        const pid_t ended = fork();
        if (ended == 0) _exit(0);
        waitpid(ended, nullptr, 0);
        WriteFile(lock, std::to_string(ended) + "\n");
        ASSERT_EQ(chown(lock.c_str(), 65534, 65534), 0);
        EXPECT_TRUE(Start(DriverArgs(mailbox_, {"--recover"})).Says("recovered"));
        EXPECT_TRUE(Exists(lock));
        fs::remove(lock);
    }
    std::printf("killed holding the lock: %d trials caught, the start removed the lock each time; new mailbox %d, "
                "old %d\n",
                caught, newBoxes, caught - newBoxes);
}

// --- the real program killed at every write, flush, rename, unlink and
// truncate of a commit and of what finishes it, whichever way the mailbox
// was reached

// A system call of the program: its name and which call of that name it
// is in the program's process (as strace counts for `when=`).
struct Syscall {
    std::string name;
    int ordinal = 0;
    std::string line;  // as strace showed it
};

// A delivery agent that locks the mailbox with fcntl only and appends:
// python3 -c kFcntlAgent MAILBOX MESSAGE.
constexpr const char* kFcntlAgent = R"(import fcntl, os, sys
fd = os.open(sys.argv[1], os.O_WRONLY | os.O_APPEND)
fcntl.lockf(fd, fcntl.LOCK_EX)
data = open(sys.argv[2], "rb").read()
while data:
    data = data[os.write(fd, data):]
os.fsync(fd)
)";

constexpr const char* kTraced = "write,pwrite64,writev,fsync,fdatasync,rename,renameat,renameat2,linkat,unlink,unlinkat,"
                                "ftruncate,truncate";

// Runs `program` under strace, writing its calls (of `traced`) to `log`;
// with `kill`, it is killed at that call.  The calls it made on files
// below `below` (and not below `outside`) are returned.
std::vector<Syscall> RunTraced(const std::vector<std::string>& program, const std::string& log, const Syscall* kill,
                               const std::string& below, const std::string& outside, std::string& output,
                               const char* traced = kTraced) {
    // Without address randomisation the sanitizers' own writes (their
    // probes of memory) come the same in every run, so that a call's
    // number names the same call each time.
    std::vector<std::string> args{"/usr/bin/setarch", "-R", "/usr/bin/strace", "-f", "-qq", "-y", "-o", log, "-e",
                                  std::string("trace=") + traced};
    if (kill != nullptr)
        args.insert(args.end(), {"-e", "inject=" + kill->name + ":signal=KILL:when=" + std::to_string(kill->ordinal)});
    args.insert(args.end(), program.begin(), program.end());
    Child child(args);
    output = child.Finish().output;
    std::vector<Syscall> events;
    std::map<std::pair<std::string, std::string>, int> counts;  // (pid, name) -> calls so far
    std::istringstream in(ReadFile(log));
    for (std::string line; std::getline(in, line);) {
        const auto blank = line.find(' ');
        const auto word = line.find_first_not_of(' ', blank);
        const auto paren = line.find('(');
        if (word == std::string::npos || paren == std::string::npos || paren < word) continue;
        const std::string pid = line.substr(0, blank), name = line.substr(word, paren - word);
        if (name.find_first_of(" <") != std::string::npos) continue;  // a resumed call, counted already
        const int ordinal = ++counts[{pid, name}];
        if (line.find(below) == std::string::npos || (!outside.empty() && line.find(outside) != std::string::npos) ||
            line.find("/window") != std::string::npos)  // where the window was: not mail
            continue;
        events.push_back({name, ordinal, line.substr(0, 160)});
    }
    fs::remove(log);
    return events;
}

// The scenario FILE run by corvane-scenario, its working directories below
// `outside`.
std::vector<Syscall> RunScenario(const std::string& file, const Syscall* kill, const std::string& below,
                                 const std::string& outside, std::string& output) {
    return RunTraced({"/usr/bin/env", "TMPDIR=" + outside, CORVANE_SCENARIO, file}, file + ".strace", kill, below,
                     outside, output);
}

// One way of reaching the mailbox: the scenario that marks and commits it
// (killed somewhere), and the one that opens it next.
struct Approach {
    const char* name;
    const char* commit;  // after the settings
    const char* open;
};

// Line marks: 'r' read (moved), 'd' deleted.
constexpr const char* kApproachMarks = ".r.d.r.d..rd.";

const Approach kApproaches[] = {
    {"the start mailbox",
     "start\nselect 2 6 11\npress Mark\nselect 4 8 12\npress Delete\nanswer Yes\nsys close\n",
     "start\n"},
    {"a mailbox opened with File > Open",
     "ini ann MAILBOX \"${OTHER}\"\nstart\nchoose ${MBOX}\nmenu 11\nselect 2 6 11\npress Mark\nselect 4 8 12\n"
     "press Delete\nanswer Yes\nchoose ${OTHER}\nmenu 11\n",
     "ini ann MAILBOX \"${OTHER}\"\nstart\nchoose ${MBOX}\nmenu 11\n"},
    {"a mailbox reached by Change User",
     "ini ann MAILBOX \"${OTHER}\"\nini bob MAILBOX \"${MBOX}\"\nini bob MAILREAD \"${READ}\"\nstart\nmenu 43\n"
     "select in 101 3\npress OK\nselect 2 6 11\npress Mark\nselect 4 8 12\npress Delete\nmenu 43\nselect in 101 2\n"
     "answer Yes\npress OK\n",
     "ini ann MAILBOX \"${OTHER}\"\nini bob MAILBOX \"${MBOX}\"\nini bob MAILREAD \"${READ}\"\nstart\nmenu 43\n"
     "select in 101 3\npress OK\n"},
};

std::string Substituted(std::string text, const std::map<std::string, std::string>& values) {
    for (const auto& [name, value] : values)
        for (auto at = text.find(name); at != std::string::npos; at = text.find(name, at + value.size()))
            text.replace(at, name.size(), value);
    return text;
}

// The files of one run of trials: a directory of its own, so that runs go
// side by side.
class KillBench {
public:
    KillBench(const std::string& dir, const Approach& a) : dir_(dir) {
        fs::create_directories(work_);
        WriteFile(dir_ + "/rc", "LOCKSLEEP=1\n:0:\n$MBOX\n");
        commit_ = Script("commit", a.commit, false);
        open_ = Script("open", a.open, true);
    }
    // The scenario file for `body`, after the settings every run shares.
    std::string Script(const std::string& name, const std::string& body, bool answers) {
        const std::map<std::string, std::string> values{
            {"${MBOX}", mailbox_}, {"${OTHER}", other_}, {"${READ}", mailRead_}};
        const std::string text = "env XDG_STATE_HOME \"" + state_ +
                                 "\"\nini Corvane USER \"ann\"\nini Users ann \" \"\nini Users bob \" \"\n"
                                 "ini ann MAILBOX \"${MBOX}\"\nini ann MAILREAD \"${READ}\"\n" +
                                 // what an opening may have to tell
                                 std::string(answers ? "answer OK\nanswer OK\nanswer OK\nanswer OK\n" : "");
        const std::string path = dir_ + "/" + name + ".scn";
        WriteFile(path, Substituted(text + body, values));
        return path;
    }
    std::vector<Syscall> Commit(const Syscall* kill) { return Run(commit_, kill, "commit"); }
    // The commit with the calls on the settings file too (its run's working
    // directory is below work_).
    std::vector<Syscall> CommitWithSettings(const Syscall* kill) {
        std::string output;
        auto calls = RunTraced({"/usr/bin/env", "TMPDIR=" + work_, "CORVANE_SCENARIO_KEEP=1", CORVANE_SCENARIO, commit_}, commit_ + ".strace",
                               kill, dir_ + "/", "", output);
        killed_ = output.find("ended by signal 9 ") != std::string::npos;
        return calls;
    }
    // The settings file of the last run (a killed run leaves its working
    // directory).
    std::string Settings() const {
        for (const std::string& name : Names(work_)) {
            const std::string text = ReadFile(work_ + "/" + name + "/config/corvane/corvane.ini");
            if (!text.empty()) return text;
        }
        return {};
    }
    std::vector<Syscall> Open(const Syscall* kill) { return Run(open_, kill, "opening"); }
    std::vector<Syscall> Run(const std::string& script, const Syscall* kill, const char* step) {
        std::string output;
        auto calls = RunScenario(script, kill, dir_ + "/", work_, output);
        killed_ = output.find("ended by signal 9 ") != std::string::npos;
        Note(kill != nullptr ? (std::string("killed ") + step).c_str() : step, output);
        return calls;
    }
    void Reset() {
        WriteFile(mailbox_, box_.Text());
        WriteFile(mailRead_, oldRead_);
        WriteFile(other_, mailgen::Message(7000, "other mailbox"));
        std::error_code ec;
        fs::remove_all(state_, ec);
        for (const std::string& name : Names(dir_))
            if (name.find(".lock") != std::string::npos) fs::remove(dir_ + "/" + name, ec);
        fs::remove_all(work_, ec);  // what killed runs left
        fs::create_directories(work_, ec);
        delivered_.clear();
        agentTrouble_.clear();
    }
    // Mail arrives before the program comes again.  With no dot-lock left,
    // procmail (the dot-lock and fcntl) delivers it.  With the dot-lock of
    // the killed program left, an agent that locks with fcntl only (as
    // getmail does) delivers at once, into whatever the kill left; procmail
    // then waits behind the lock while the program opens the mailbox, and
    // must end after that.  Returns whether the dot-lock was left.
    bool Deliver() {
        const bool lockLeft = Exists(mailbox_ + ".lock");
        if (lockLeft) {
            const std::string early = NextLate();
            WriteFile(dir_ + "/early", early);
            const DriverRun run = Child({"/usr/bin/python3", "-c", kFcntlAgent, mailbox_, dir_ + "/early"}).Finish();
            if (run.status == 0)
                delivered_ += early;
            else
                agentTrouble_ += "the fcntl agent failed: " + run.output + "; ";
        }
        const std::string late = NextLate();
        delivered_ += late;
        lastLate_ = late;
        WriteFile(dir_ + "/late", late);
        agent_ = std::make_unique<Child>(std::vector<std::string>{
            "/bin/sh", "-c", "exec procmail -m MBOX=\"$1\" \"$2\" <\"$3\"", "sh", mailbox_, dir_ + "/rc", dir_ + "/late"});
        if (!lockLeft) agent_->Finish();
        return lockLeft;
    }
    std::string NextLate() const {
        const int n = static_cast<int>(delivered_.size());
        return mailgen::Message(80000 + n, "late " + std::to_string(n));
    }
    // The agent ended, within a bound: false when it was still waiting for
    // a lock.  One that was stopped then delivered nothing.
    bool AgentEnded(int patience = 1000) {
        if (agent_ == nullptr) return true;
        agent_->CloseOutput();
        bool ended = agent_->Ended();
        for (int i = 0; i < patience && !ended; ++i) {  // in hundredths of a second
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
            ended = agent_->Ended();
        }
        if (!ended) {
            agent_->Kill();
            agent_->Finish();
            if (ReadWhole(mailbox_).find(lastLate_) == std::string::npos)
                delivered_.erase(delivered_.size() - lastLate_.size());
        }
        agent_.reset();
        return ended;
    }
    // The agent, waiting behind a dot-lock whose program is gone (killed),
    // will not deliver until an opening removes it: it is stopped, and
    // comes again.  One delivering under its own lock (procmail's is
    // empty) is waited for: stopped, it would leave half a message.
    void StopAgentBehindALockLeft() {
        const std::string holder = ReadFile(mailbox_ + ".lock");
        const int pid = std::atoi(holder.c_str());
        const bool gone = pid > 0 && kill(pid, 0) != 0 && errno == ESRCH;
        AgentEnded(gone ? 30 : 1000);
    }
    // With CORVANE_SYSCALL_TRACE set, what each step left.
    void Note(const char* step, const std::string& output) {
        if (std::getenv("CORVANE_SYSCALL_TRACE") == nullptr) return;
        std::string state;
        for (const std::string& name : Names(state_ + "/corvane")) state += " " + name;
        std::printf("%s: mailbox %zu, read %zu, delivered %zu; state:%s\n%s", step, ReadFile(mailbox_).size(),
                    ReadFile(mailRead_).size(), delivered_.size(), state.c_str(), output.c_str());
    }
    // What is wrong with the files now; empty when nothing.
    std::string Fault() {
        const std::string mailbox = ReadWhole(mailbox_), read = ReadWhole(mailRead_);
        std::string fault;
        const bool oldBox = mailbox == box_.Text() + delivered_, newBox = mailbox == want_.mailbox + delivered_;
        const bool oldRead = read == oldRead_, newRead = read == oldRead_ + want_.moved;
        if (!oldBox && !newBox)
            fault += "the mailbox is neither the old nor the new one with the late mail (" +
                     std::to_string(mailbox.size()) + " bytes, the old " + std::to_string(box_.Text().size()) +
                     " or the new " + std::to_string(want_.mailbox.size()) + " and " +
                     std::to_string(delivered_.size()) + " late; it begins with the " +
                     (mailbox.rfind(box_.Text(), 0) == 0 ? "old" : mailbox.rfind(want_.mailbox, 0) == 0 ? "new" : "neither") +
                     "); ";
        if (!oldRead && !newRead) fault += "the read-mail file is neither the old nor the new one; ";
        if ((oldBox && newRead) || (newBox && oldRead)) fault += "moved messages stand in both files or in neither; ";
        for (const std::string& name : Names(dir_))
            if (name.find(".lock") != std::string::npos) {
                std::string pid = ReadFile(dir_ + "/" + name);
                while (!pid.empty() && pid.back() == '\n') pid.pop_back();
                const std::string stat = ReadFile("/proc/" + pid + "/stat");
                fault += "a lock is left: " + name + " (pid " + pid + ", " +
                         (stat.empty() ? std::string("ended") : "alive: " + stat.substr(0, 60)) + "); ";
            }
        if (JournalOrCopyLeft()) fault += "a journal or a copy is left; ";
        if (delivered_.empty()) fault += "no late mail was delivered; ";
        fault += agentTrouble_;
        return fault;
    }
    bool JournalOrCopyLeft() const {
        for (const std::string& name : Names(state_ + "/corvane"))
            if (name.rfind("commit-", 0) == 0) return true;
        return false;
    }
    // The last run was killed where it was meant to be (else it ended first).
    bool Killed() const { return killed_; }
    bool NewMailbox() const { return ReadWhole(mailbox_) == want_.mailbox + delivered_; }
    bool OldMailbox() const { return ReadWhole(mailbox_) == box_.Text() + delivered_; }
    const std::string& Dir() const { return dir_; }

private:
    // A file read to its end, a read cut short by a signal (children end
    // all the time here) taken up again.
    static std::string ReadWhole(const std::string& path) {
        std::string text;
        const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
        if (fd < 0) return text;
        char block[1 << 16];
        for (;;) {
            const ssize_t n = ::read(fd, block, sizeof block);
            if (n < 0 && errno == EINTR) continue;
            if (n <= 0) break;
            text.append(block, static_cast<std::size_t>(n));
        }
        ::close(fd);
        return text;
    }
    // The names in a directory; none when it cannot be read.
    static std::vector<std::string> Names(const std::string& dir) {
        std::vector<std::string> names;
        std::error_code ec;
        for (fs::directory_iterator it(dir, ec), end; !ec && it != end; it.increment(ec))
            names.push_back(it->path().filename().string());
        return names;
    }
    std::string dir_;
    std::string mailbox_ = dir_ + "/mbox", mailRead_ = dir_ + "/read", other_ = dir_ + "/other",
                state_ = dir_ + "/state", work_ = dir_ + "/work";
    std::string commit_, open_;
    const mailgen::Mailbox box_ = mailgen::Make(13, 2000);  // about 1.3 MB: more than one block of every copy
    const std::string oldRead_ = mailgen::Message(9000, "earlier");
    const mailgen::Outcome want_ = mailgen::Expect(box_, kApproachMarks, true);
    std::string delivered_, lastLate_, agentTrouble_;
    std::unique_ptr<Child> agent_;
    bool killed_ = false;
};

class SyscallKills : public Faults, public ::testing::WithParamInterface<Approach> {};

TEST_P(SyscallKills, KilledAtEveryCallTheMailboxIsTheOldOrTheNewPlusTheLateMail) {
    if (access("/usr/bin/strace", X_OK) != 0) GTEST_SKIP() << "strace is not installed";
    if (access("/usr/bin/procmail", X_OK) != 0) GTEST_SKIP() << "procmail is not installed";
    const Approach& a = GetParam();
    // Kills of the commit spread over its calls, and a quarter as many of
    // each opening after it; 0: every call of both.
    const char* count = std::getenv("CORVANE_SYSCALL_KILLS");
    const int most = count != nullptr ? std::atoi(count) : 4;
    auto spread = [most](std::size_t calls, int share) {
        return most <= 0 ? std::size_t{1}
                         : std::max<std::size_t>(1, calls / static_cast<std::size_t>(std::max(1, most / share)));
    };

    // The calls of an undisturbed commit on the mailbox, its read-mail file,
    // their locks and the journal, and those of the opening after a commit
    // killed at each of them.
    KillBench probe(dir_ + "/probe", a);
    probe.Reset();
    const std::vector<Syscall> calls = probe.Commit(nullptr);
    ASSERT_TRUE(probe.NewMailbox()) << "the commit did not take place";
    ASSERT_GE(calls.size(), 10u);
    struct Trial {
        Syscall commit;
        std::optional<Syscall> opening;
    };
    std::vector<Trial> trials;
    for (std::size_t i = 0; i < calls.size(); i += spread(calls.size(), 1)) {
        trials.push_back({calls[i], std::nullopt});
        probe.Reset();
        probe.Commit(&calls[i]);
        probe.Deliver();
        const std::vector<Syscall> recovery = probe.Open(nullptr);
        probe.AgentEnded();
        for (std::size_t j = 0; j < recovery.size(); j += spread(recovery.size(), 4))
            trials.push_back({calls[i], recovery[j]});
    }

    // Each trial: the commit killed, mail delivered, opened (killed too in
    // the double trials, mail delivered again and opened once more).
    std::mutex mutex;
    std::size_t next = 0;
    int faults = 0, doubles = 0, commitKilled = 0, lockLeftByCommit = 0, inRecovery = 0, openingKilled = 0;
    std::string first;
    auto work = [&](int worker) {
        KillBench bench(dir_ + "/bench" + std::to_string(worker), a);
        for (;;) {
            std::size_t t;
            {
                const std::lock_guard<std::mutex> hold(mutex);
                if (next == trials.size()) return;
                t = next++;
            }
            const Trial& trial = trials[t];
            std::string what = std::string(a.name) + ", killed at " + trial.commit.name + " #" +
                               std::to_string(trial.commit.ordinal) + " (" + trial.commit.line + ")";
            bench.Reset();
            bench.Commit(&trial.commit);
            const bool killed = bench.Killed();
            const bool lockLeft = bench.Deliver();
            bool recovering = false, openingDied = false;
            if (trial.opening) {
                what += ", its opening killed at " + trial.opening->name + " #" + std::to_string(trial.opening->ordinal) +
                        " (" + trial.opening->line + ")";
                recovering = bench.JournalOrCopyLeft();
                bench.Open(&*trial.opening);
                openingDied = bench.Killed();
                bench.StopAgentBehindALockLeft();
                bench.Deliver();
            }
            bench.Open(nullptr);
            const bool agentsEnded = bench.AgentEnded();
            std::string fault = bench.Fault();
            if (!agentsEnded) fault += "the agent waited for a lock left behind; ";
            const std::lock_guard<std::mutex> hold(mutex);
            doubles += trial.opening ? 1 : 0;
            commitKilled += killed ? 1 : 0;
            lockLeftByCommit += lockLeft ? 1 : 0;
            openingKilled += openingDied ? 1 : 0;
            inRecovery += openingDied && recovering ? 1 : 0;
            if (fault.empty()) continue;
            ++faults;
            if (faults <= 12) std::printf("fault: %s: %s\n", what.c_str(), fault.c_str());
            if (!first.empty()) continue;
            first = what + ": " + fault;
            if (const char* keep = std::getenv("CORVANE_SYSCALL_KEEP")) {  // the files, to look at
                std::error_code ec;
                fs::copy(bench.Dir(), keep, fs::copy_options::recursive, ec);
            }
        }
    };
    std::vector<std::thread> workers;
    for (int w = 0; w < EnvCount("CORVANE_SYSCALL_WORKERS", 1); ++w) workers.emplace_back(work, w);
    for (auto& w : workers) w.join();
    EXPECT_EQ(faults, 0) << first;
    std::printf("%s: %zu calls of the commit, %zu trials, the commit killed in %d (its dot-lock left in %d: the "
                "fcntl-only agent delivered, procmail waited); %d double trials, the opening killed in %d, %d of "
                "them inside the roll-forward or clean-up of a journal; %d faults\n",
                a.name, calls.size(), trials.size(), commitKilled, lockLeftByCommit, doubles, openingKilled, inRecovery,
                faults);
}

INSTANTIATE_TEST_SUITE_P(Commit, SyscallKills, ::testing::ValuesIn(kApproaches), [](const auto& info) {
    const std::string name = info.param.name;
    return name.find("Open") != std::string::npos ? std::string("FileOpen")
           : name.find("Change") != std::string::npos ? std::string("ChangeUser")
                                                       : std::string("Start");
});

// Change User commits the old user's mailbox before it writes the new
// default user: killed anywhere in that commit, the settings still name the
// old user, whose mailbox the next start opens (and finishes); killed as
// the new default user is written, the commit is complete.
TEST_F(Faults, ChangeUserCommitsTheOldMailboxBeforeItWritesTheNewDefaultUser) {
    if (access("/usr/bin/strace", X_OK) != 0) GTEST_SKIP() << "strace is not installed";
    const Approach& changeUser = kApproaches[2];  // bob's mailbox committed, ann made the default
    KillBench bench(dir_ + "/bench", changeUser);
    bench.Reset();
    const std::vector<Syscall> calls = bench.CommitWithSettings(nullptr);
    ASSERT_TRUE(bench.NewMailbox()) << "the commit did not take place";
    ASSERT_NE(bench.Settings().find("USER=ann"), std::string::npos) << bench.Settings();
    // The settings as the scenario wrote them name ann; the first Change
    // User made bob the default, the second makes it ann again.
    auto writes = [](const std::string& user) {
        return [user](const Syscall& c) {
            return c.name == "write" && c.line.find("corvane.ini") != std::string::npos &&
                   c.line.find("USER=" + user) != std::string::npos;
        };
    };
    const auto writesBob = std::find_if(calls.begin(), calls.end(), writes("bob"));
    const auto writesAnn = std::find_if(writesBob, calls.end(), writes("ann"));
    ASSERT_NE(writesAnn, calls.end()) << "the new default user was not written";
    auto onTheMailbox = [&](const Syscall& c) {
        return c.line.find(bench.Dir() + "/mbox>") != std::string::npos ||
               c.line.find(bench.Dir() + "/state/corvane/commit-") != std::string::npos;
    };
    const auto rewrite = std::find_if(writesBob, calls.end(), [&](const Syscall& c) {
        return c.name == "pwrite64" && c.line.find(bench.Dir() + "/mbox>") != std::string::npos;
    });
    const auto lastOnTheMailbox = std::find_if(calls.rbegin(), calls.rend(), onTheMailbox);
    ASSERT_NE(rewrite, calls.end());
    EXPECT_LT(lastOnTheMailbox.base() - 1, writesAnn)
        << "the commit went on (" << lastOnTheMailbox->line << ") after the new default user was written ("
        << writesAnn->line << ")";

    int killed = 0;
    for (auto at = rewrite; at <= writesAnn; ++at) {
        SCOPED_TRACE("killed at " + at->line);
        bench.Reset();
        bench.CommitWithSettings(&*at);
        if (!bench.Killed()) continue;
        ++killed;
        const std::string settings = bench.Settings();
        const bool oldUser = settings.find("USER=bob") != std::string::npos;
        EXPECT_TRUE(oldUser || (bench.NewMailbox() && !bench.JournalOrCopyLeft())) << settings;
        if (at == writesAnn) {
            EXPECT_TRUE(oldUser) << settings;
            EXPECT_TRUE(bench.NewMailbox());
            EXPECT_EQ(bench.Fault(), "no late mail was delivered; ");  // nothing else is wrong
        }
    }
    EXPECT_GT(killed, 2);
}

// --- a file that receives mail, made by the program, has its directory
// flushed, so that after a crash the file is there with the mail

struct NewFileCase {
    const char* name;
    const char* file;  // made below "kept/"
    const char* steps;  // after the mailbox and the user
};

void PrintTo(const NewFileCase& c, std::ostream* os) { *os << c.name; }

const NewFileCase kNewFiles[] = {
    {"read-mail file made by a commit", "kept/read",
     "ini ann MAILREAD \"kept/read\"\nstart\nselect 1\npress Mark\nanswer Yes\nsys close\nexpect exit 0\n"
     "expect file mbox \"From b@example.org Mon Jan  1 11:00:00 2024\\nSubject: two\\n\\nSecond.\\n\"\n"},
    {"new file of Write", "kept/archive",
     "start\nselect 1\nchoose kept/archive\npress Write\nexpect nobox\nexpect mode kept/archive 600\n"},
    {"sent-mail record", "kept/sent",
     "ini Corvane MAILER \"true\"\nini Corvane \"DOMAIN NAME\" \"example.org\"\nini ann EDITOR \"corvane-pad\"\n"
     "ini ann MAILSENT \"kept/sent\"\nstart\npress Mail\ntype 107 \"bob@example.org\"\ntype 108 \"Hello\"\n"
     "press Edit\nappend temp/tmp0001.tqx \"Hi.\\n\"\nanswer OK\npress Send\nexpect dialogs 0\nexpect nobox\n"},
};

class NewMailFile : public Faults, public ::testing::WithParamInterface<NewFileCase> {};

TEST_P(NewMailFile, IsMadeWithItsDirectoryFlushed) {
    if (access("/usr/bin/strace", X_OK) != 0) GTEST_SKIP() << "strace is not installed";
    const NewFileCase& c = GetParam();
    const std::string script = dir_ + "/new.scn";
    WriteFile(script, std::string("file mbox \"From a@example.org Mon Jan  1 10:00:00 2024\\nSubject: one\\n\\nFirst.\\n"
                                  "\\nFrom b@example.org Mon Jan  1 11:00:00 2024\\nSubject: two\\n\\nSecond.\\n\"\n"
                                  "mkdir kept\nini Corvane USER \"ann\"\nini ann MAILBOX \"mbox\"\n") +
                          c.steps);
    std::string output;
    const std::vector<Syscall> calls = RunTraced({"/usr/bin/env", "TMPDIR=" + dir_, CORVANE_SCENARIO, script},
                                                 dir_ + "/strace", nullptr, dir_ + "/", "", output,
                                                 "openat,fsync,fdatasync");
    ASSERT_NE(output.find("1 passed, 0 failed"), std::string::npos) << output;
    const std::string made = std::string(c.file) + "\"";
    const auto created = std::find_if(calls.begin(), calls.end(), [&](const Syscall& s) {
        return s.name == "openat" && s.line.find(made) != std::string::npos && s.line.find("O_CREAT") != std::string::npos;
    });
    ASSERT_NE(created, calls.end()) << "the program did not make " << c.file;
    const auto flushed = std::find_if(created, calls.end(), [](const Syscall& s) {
        return (s.name == "fsync" || s.name == "fdatasync") && s.line.find("/kept>)") != std::string::npos;
    });
    EXPECT_TRUE(flushed != calls.end()) << "the directory of " << c.file << " was not flushed after it was made";
}

INSTANTIATE_TEST_SUITE_P(Commit, NewMailFile, ::testing::ValuesIn(kNewFiles), [](const auto& info) {
    const std::string name = info.param.name;
    return name.find("read-mail") != std::string::npos ? std::string("MailRead")
           : name.find("Write") != std::string::npos  ? std::string("Write")
                                                       : std::string("SentRecord");
});

// --- the clean-up of a commit that did not take place, killed

// A commit that finds the mailbox locked by another program for the whole
// wait gives up, taking its moved messages out of the read-mail file
// again.  Killed at each call of that clean-up and started again, the
// mailbox and the read-mail file are both as they were (or both new, when
// the start could finish what the commit had prepared): no message in
// both.
TEST_F(Faults, TheCleanUpAfterALockedMailboxKilledAtEachCallLeavesBothFilesAsTheyWere) {
    if (access("/usr/bin/strace", X_OK) != 0) GTEST_SKIP() << "strace is not installed";
    const mailgen::Mailbox box = mailgen::Make(30, 8);
    const std::string oldRead = mailgen::Message(9000, "earlier");
    const std::string marks = "r.d.r.r.d.r.....r..d.r..r...r.";
    const mailgen::Outcome want = mailgen::Expect(box, marks, true);
    auto reset = [&](const std::string& dir) {
        WriteFile(dir + "/mbox", box.Text());
        WriteFile(dir + "/read", oldRead);
        std::error_code ec;
        fs::remove_all(dir + "/state", ec);
    };
    auto args = [&](const std::string& dir, std::vector<std::string> more) {
        std::vector<std::string> all{"/usr/bin/env", "XDG_STATE_HOME=" + dir + "/state"};
        for (const std::string& word : DriverArgs(dir + "/mbox", more)) all.push_back(word);
        return all;
    };
    // The mailbox's fcntl lock, held by another program for a trial.
    auto holdFcntl = [](const std::string& path) {
        return std::make_unique<Child>(std::vector<std::string>{
            "/usr/bin/python3", "-c",
            "import fcntl,sys,time\nf=open(sys.argv[1],'r+')\nfcntl.lockf(f,fcntl.LOCK_EX)\nprint('held',flush=True)\n"
            "time.sleep(600)",
            path});
    };

    const std::string probe = dir_ + "/probe";
    fs::create_directories(probe);
    reset(probe);
    auto holder = holdFcntl(probe + "/mbox");
    ASSERT_TRUE(holder->WaitFor("held"));
    std::string output;
    const auto commitArgs = args(probe, {"--mailread", probe + "/read", "--marks", marks});
    const std::vector<Syscall> calls = RunTraced(commitArgs, probe + "/strace", nullptr, probe + "/", "", output);
    holder->Kill();
    holder->Finish();
    ASSERT_NE(output.find("box Mailbox is locked by another program."), std::string::npos) << output;
    // The clean-up: what comes after the last try for the lock.
    std::size_t from = 0;
    for (std::size_t i = 0; i < calls.size(); ++i)
        if (calls[i].line.find("/mbox.lock") != std::string::npos || calls[i].line.find("/.lk") != std::string::npos)
            from = i + 1;
    ASSERT_LT(from, calls.size()) << "no clean-up seen";
    std::vector<Syscall> cleanUp(calls.begin() + static_cast<long>(from), calls.end());

    std::mutex mutex;
    int faults = 0;
    std::string first;
    std::vector<std::thread> trials;
    for (std::size_t t = 0; t < cleanUp.size(); ++t) {
        trials.emplace_back([&, t] {
            const std::string dir = dir_ + "/trial" + std::to_string(t);
            fs::create_directories(dir);
            reset(dir);
            auto held = holdFcntl(dir + "/mbox");
            held->WaitFor("held");
            std::string out;
            RunTraced(args(dir, {"--mailread", dir + "/read", "--marks", marks}), dir + "/strace", &cleanUp[t], dir + "/", "",
                      out);
            held->Kill();
            held->Finish();
            RunTraced(args(dir, {"--mailread", dir + "/read", "--recover"}), dir + "/strace", nullptr, dir + "/", "", out);
            // Given up, or (killed before it could say so) carried to its end
            // by the start, the lock being free now.
            std::string fault;
            const std::string mailbox = ReadFile(dir + "/mbox"), read = ReadFile(dir + "/read");
            const bool old = mailbox == box.Text() && read == oldRead;
            const bool done = mailbox == want.mailbox && read == oldRead + want.moved;
            if (!old && !done) fault += "the mailbox and the read-mail file are neither both as they were nor both new; ";
            for (const auto& e : fs::directory_iterator(dir))
                if (e.path().filename().string().find(".lock") != std::string::npos) fault += "a lock is left; ";
            if (fs::is_directory(dir + "/state/corvane") && !fs::is_empty(dir + "/state/corvane"))
                fault += "a journal or a copy is left; ";
            const std::lock_guard<std::mutex> guard(mutex);
            if (fault.empty()) return;
            ++faults;
            if (first.empty()) first = "killed at " + cleanUp[t].line + ": " + fault;
        });
        if (trials.size() == 4 || t + 1 == cleanUp.size()) {
            for (auto& trial : trials) trial.join();
            trials.clear();
        }
    }
    EXPECT_EQ(faults, 0) << first;
    std::printf("the clean-up after a locked mailbox killed at each of its %zu calls: %d faults\n", cleanUp.size(), faults);
}

// --- a journal that no longer fits the mailbox, or is damaged

// A rewrite that fails half way (past a file-size limit) leaves its
// journal and copy, and the mailbox part written.
struct HalfWritten {
    mailgen::Mailbox box = mailgen::Make(300, 10);
    std::string marks;
    std::string copy, journal;
    std::string torn;  // the mailbox as the failed rewrite left it
};

HalfWritten FailHalfWay(const std::string& mailbox, const std::string& state) {
    HalfWritten h;
    WriteFile(mailbox, h.box.Text());
    h.marks.assign(300, '.');
    for (int i = 100; i < 300; i += 3) h.marks[static_cast<std::size_t>(i)] = 'd';
    const long long limit = static_cast<long long>(h.box.Text().size()) / 2;
    const DriverRun run = Start(DriverArgs(mailbox, {"--marks", h.marks, "--fsize", std::to_string(limit)}));
    EXPECT_TRUE(run.SaysSomething("The commit will be finished")) << run.output;
    for (const auto& e : fs::directory_iterator(state + "/corvane")) {
        const std::string name = e.path().string();
        if (name.size() > 4 && name.compare(name.size() - 4, 4, ".new") == 0) h.copy = name;
        if (name.size() > 8 && name.compare(name.size() - 8, 8, ".journal") == 0) h.journal = name;
    }
    h.torn = ReadFile(mailbox);
    return h;
}

std::vector<std::string> StateFiles(const std::string& state) {
    std::vector<std::string> names;
    if (fs::is_directory(state + "/corvane"))
        for (const auto& e : fs::directory_iterator(state + "/corvane")) names.push_back(e.path().filename().string());
    std::sort(names.begin(), names.end());
    return names;
}

// Another program changed the mailbox, past the new length, after the
// rewrite began: all of that part is checked, not a sample of it, so the
// journal is not written back; the user is told, and where the copy is.
TEST_F(Faults, AJournalThatNoLongerFitsTheMailboxIsNeverWrittenBack) {
    const HalfWritten h = FailHalfWay(mailbox_, state_);
    ASSERT_FALSE(h.journal.empty());
    std::string changed = h.torn;
    changed[changed.size() - 2000] = '#';  // far past the new length and a 4 KB sample of it
    WriteFile(mailbox_, changed);
    const DriverRun start = Start(DriverArgs(mailbox_, {"--recover"}));
    EXPECT_TRUE(start.SaysSomething("was given up: the mailbox is no longer as the commit left it")) << start.output;
    EXPECT_TRUE(SameText(ReadFile(mailbox_), changed)) << "the mailbox was written from the journal";
    const std::string kept = h.copy.substr(0, h.copy.size() - 4) + ".kept";
    EXPECT_TRUE(start.SaysSomething(kept)) << start.output;
    EXPECT_TRUE(Exists(kept));
    EXPECT_EQ(StateFiles(state_), std::vector<std::string>{fs::path(kept).filename().string()});
    // Told once: the next opening finds nothing left to do, and a commit
    // may begin again.
    const DriverRun again = Start(DriverArgs(mailbox_, {"--recover"}));
    EXPECT_FALSE(again.SaysSomething("box ")) << again.output;
}

// While a commit is left unfinished (its lock taken by another program
// now), no other commit of the mailbox begins: it would be written over.
TEST_F(Faults, NoCommitBeginsWhileAnUnfinishedOneWaits) {
    const HalfWritten h = FailHalfWay(mailbox_, state_);
    ASSERT_FALSE(h.journal.empty());
    const std::string lock = mailbox_ + ".lock";
    const pid_t holder = fork();  // another program, alive, holds the dot-lock
    if (holder == 0) {
        pause();
        _exit(0);
    }
    WriteFile(lock, std::to_string(holder) + "\n");
    const DriverRun run = Start(DriverArgs(mailbox_, {"--marks", "d"}));
    EXPECT_TRUE(run.Says("result 0")) << run.output;
    EXPECT_TRUE(run.SaysSomething("could not be finished yet")) << run.output;
    EXPECT_TRUE(SameText(ReadFile(mailbox_), h.torn));
    EXPECT_TRUE(Exists(h.journal));
    kill(holder, SIGKILL);
    waitpid(holder, nullptr, 0);
    fs::remove(lock);
    const DriverRun start = Start(DriverArgs(mailbox_, {"--recover"}));
    EXPECT_TRUE(start.SaysSomething("was finished.")) << start.output;
    EXPECT_TRUE(SameText(ReadFile(mailbox_), mailgen::Expect(h.box, h.marks, false).mailbox));
    ExpectNothingLeft(dir_);
}

struct DamageCase {
    const char* name;
    void (*damage)(const std::string& journal);
    const char* told;
};

const DamageCase kDamages[] = {
    {"Truncated", [](const std::string& j) { fs::resize_file(j, fs::file_size(j) / 2); }, "left a damaged journal"},
    {"Emptied", [](const std::string& j) { fs::resize_file(j, 0); }, "left a damaged journal"},
    {"OneByteChanged",
     [](const std::string& j) {
         std::string text = ReadFile(j);
         const auto at = text.find("new-length ");
         text[at + 11] = text[at + 11] == '1' ? '2' : '1';
         WriteFile(j, text);
     },
     "left a damaged journal"},
    {"Deleted", [](const std::string& j) { fs::remove(j); }, "without its journal"},
};

void PrintTo(const DamageCase& c, std::ostream* os) { *os << c.name; }

class DamagedJournal : public Faults, public ::testing::WithParamInterface<DamageCase> {};

// The journal of a half-written mailbox damaged or gone, its copy still
// there: the next opening says so and where the copy is kept, and the
// mailbox is never written from it.
TEST_P(DamagedJournal, IsReportedWithTheCopyAndTheMailboxIsNotWrittenFromIt) {
    const DamageCase& c = GetParam();
    const HalfWritten h = FailHalfWay(mailbox_, state_);
    ASSERT_FALSE(h.journal.empty());
    c.damage(h.journal);
    const DriverRun start = Start(DriverArgs(mailbox_, {"--recover"}));
    EXPECT_TRUE(start.SaysSomething(c.told)) << start.output;
    EXPECT_TRUE(start.SaysSomething("The mailbox was left as it is")) << start.output;
    const std::string kept = h.copy.substr(0, h.copy.size() - 4) + ".kept";
    EXPECT_TRUE(start.SaysSomething(kept)) << start.output;
    EXPECT_TRUE(Exists(kept));
    EXPECT_TRUE(SameText(ReadFile(mailbox_), h.torn));
    EXPECT_EQ(StateFiles(state_), std::vector<std::string>{fs::path(kept).filename().string()});
    const DriverRun again = Start(DriverArgs(mailbox_, {"--recover"}));
    EXPECT_FALSE(again.SaysSomething("box ")) << again.output;
}

INSTANTIATE_TEST_SUITE_P(Commit, DamagedJournal, ::testing::ValuesIn(kDamages),
                         [](const auto& info) { return std::string(info.param.name); });

// --- an emptied mailbox stays, for the agents that need it

// getmail's mbox destination opens the file before it locks it, and
// refuses to deliver into one that does not exist.  It delivers in a loop
// while the user deletes every message and commits through the close
// protocol, round after round: each message is delivered once (deleted in
// one round, or left at the end), and the file is never missing.
TEST_F(Faults, GetmailDeliversWhileEveryMessageIsDeletedAndCommitted) {
    if (access("/usr/bin/getmail_mbox", X_OK) != 0) GTEST_SKIP() << "getmail6 is not installed (scripts/setup installs it)";
    const int rounds = EnvCount("CORVANE_EMPTYING_ROUNDS", 20);
    WriteFile(mailbox_, "");
    chmod(mailbox_.c_str(), 0666);  // getmail runs as nobody under root
    const std::string stop = dir_ + "/stop", log = dir_ + "/log";
    Child loop({"/bin/sh", Copied().scripts + "/deliver.sh", "getmail", mailbox_, log, stop});
    std::atomic<bool> watching{true};
    std::atomic<int> missing{0};
    std::thread watcher([&] {
        while (watching) {
            if (!Exists(mailbox_)) ++missing;
            std::this_thread::sleep_for(std::chrono::microseconds(200));
        }
    });
    std::map<std::string, int> deleted;
    int emptied = 0;
    for (int r = 0; r < rounds; ++r) {
        const DriverRun run = Start(DriverArgs(mailbox_, {"--delete-all", "--close"}));
        EXPECT_TRUE(run.Says("result closed")) << run.output;
        EXPECT_FALSE(run.SaysSomething("box ")) << run.output;
        std::istringstream lines(run.output);
        int listed = 0;
        for (std::string line; std::getline(lines, line);) {
            const auto at = line.find("delivered getmail-");
            if (line.rfind("deleted ", 0) == 0 && at != std::string::npos) {
                ++deleted[line.substr(at + 10)];
                ++listed;
            }
        }
        emptied += listed > 0 && ReadFile(mailbox_).find("Begin ") == std::string::npos ? 1 : 0;
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    WriteFile(stop, "");
    const DriverRun ended = loop.Finish();
    watching = false;
    watcher.join();
    EXPECT_EQ(ended.status, 0) << "getmail failed to deliver: " << ended.output;
    const std::string mailbox = ReadFile(mailbox_);
    const auto tags = Lines(ReadFile(log));
    EXPECT_GT(tags.size(), 0u) << "getmail delivered nothing";
    for (const std::string& tag : tags) {
        const int inMailbox = Occurrences(mailbox, DeliveredBody(tag));
        EXPECT_EQ(deleted[tag] + inMailbox, 1) << tag << ": deleted " << deleted[tag] << " times, in the mailbox "
                                               << inMailbox << " times";
    }
    for (const std::string& tag : Lines(ReadFile(log + ".unsure")))  // getmail lost sight of its child
        EXPECT_LE(deleted[tag] + Occurrences(mailbox, DeliveredBody(tag)), 1) << tag;
    EXPECT_EQ(missing.load(), 0) << "the mailbox file was missing";
    EXPECT_TRUE(Exists(mailbox_));
    std::printf("%d rounds of deleting every message while getmail delivered %zu messages: %d rounds left the "
                "mailbox empty, the file missing %d times\n",
                rounds, tags.size(), emptied, missing.load());
}

}  // namespace
