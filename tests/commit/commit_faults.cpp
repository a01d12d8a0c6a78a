// Faults a commit must survive without losing mail: the program killed at
// any moment, mail delivered while commits run, no room to write, a
// directory where no file can be made.  Each case runs the commit driver
// (a real commit on the headless backend) in a process of its own.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <random>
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

const std::string kDriver = COMMIT_DRIVER;
const std::string kScripts = COMMIT_SCRIPTS;

struct DriverRun {
    std::string output;
    bool exited = false;  // on its own, not killed
    int status = -1;
    bool killed = false;
    Clock::duration commitTime{};  // from "ready" to "result"

    bool Says(const std::string& line) const { return output.find(line + "\n") != std::string::npos; }
    bool KilledInTheCommit() const { return killed && output.find("\nresult ") == std::string::npos; }
};

std::vector<char*> Argv(std::vector<std::string>& args) {
    std::vector<char*> argv;
    for (auto& a : args) argv.push_back(a.data());
    argv.push_back(nullptr);
    return argv;
}

// Runs `args` with standard output on a pipe.  With `killAfter` set, the
// process is killed that long after it said "ready".
DriverRun Start(std::vector<std::string> args, std::chrono::microseconds killAfter = std::chrono::microseconds(-1)) {
    DriverRun run;
    int out[2];
    if (pipe(out) != 0) return run;
    const pid_t child = fork();
    if (child == 0) {
        dup2(out[1], 1);
        close(out[0]);
        close(out[1]);
        auto argv = Argv(args);
        execv(argv[0], argv.data());
        _exit(127);
    }
    close(out[1]);
    char buffer[4096];
    Clock::time_point ready{}, done{};
    for (;;) {
        const ssize_t n = read(out[0], buffer, sizeof buffer);
        if (n <= 0) break;
        run.output.append(buffer, static_cast<std::size_t>(n));
        if (done == Clock::time_point{} && run.output.find("\nresult ") != std::string::npos) done = Clock::now();
        if (ready == Clock::time_point{} && run.Says("ready")) {
            ready = Clock::now();
            if (killAfter.count() >= 0) {
                std::this_thread::sleep_for(killAfter);
                run.killed = kill(child, SIGKILL) == 0;
            }
        }
    }
    close(out[0]);
    int status = 0;
    waitpid(child, &status, 0);
    run.commitTime = (done == Clock::time_point{} ? Clock::now() : done) - ready;
    run.exited = WIFEXITED(status);
    run.status = WIFEXITED(status) ? WEXITSTATUS(status) : -WTERMSIG(status);
    if (WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL && killAfter.count() >= 0) run.killed = true;
    return run;
}

std::vector<std::string> DriverArgs(const std::string& mailbox, std::vector<std::string> more) {
    std::vector<std::string> args{kDriver, mailbox};
    args.insert(args.end(), more.begin(), more.end());
    return args;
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
    }
    void TearDown() override {
        std::error_code ec;
        fs::permissions(dir_, fs::perms::owner_all, fs::perm_options::add, ec);
        fs::remove_all(dir_, ec);
    }
    std::string dir_, mailbox_, mailRead_;
};

// Every message of a several-megabyte mailbox has a mark of its own kind
// spread through the file; a read-mail file exists, and mail arrives after
// the index was made.
const std::string kKillMarks = [] {
    std::string marks;
    for (int i = 0; i < 3000; ++i) marks += "..d.r..R.D."[i % 11];
    return marks;
}();

TEST_F(Faults, KilledAtAnyMomentTheMailboxIsTheOldOrTheNew) {
    const mailgen::Mailbox box = mailgen::Make(static_cast<int>(kKillMarks.size()), 24, 7, "Stray text first\n\n");
    const std::string late = mailgen::Message(9001, "late1") + mailgen::Message(9002, "late2");
    const std::string oldRead = mailgen::Message(9000, "earlier");
    const mailgen::Outcome want = mailgen::Expect(box, kKillMarks, true);
    const std::string oldMailbox = box.Text() + late;
    const std::string newMailbox = want.mailbox + late;
    const std::string newRead = oldRead + want.moved;
    ASSERT_GT(box.Text().size(), 4u << 20);
    WriteFile(dir_ + "/late", late);
    const auto args = DriverArgs(mailbox_, {"--mailread", mailRead_, "--marks", kKillMarks, "--late", dir_ + "/late"});
    auto reset = [&] {
        WriteFile(mailbox_, box.Text());
        WriteFile(mailRead_, oldRead);
    };

    // How long a commit takes here, so that the kills fall within it.
    std::vector<Clock::duration> took;
    for (int i = 0; i < 3; ++i) {
        reset();
        const DriverRun run = Start(args);
        ASSERT_TRUE(run.Says("result 1")) << run.output;
        ASSERT_TRUE(SameText(ReadFile(mailbox_), newMailbox));
        ASSERT_TRUE(SameText(ReadFile(mailRead_), newRead));
        took.push_back(run.commitTime);
    }
    std::sort(took.begin(), took.end());
    // Kills fall from "ready" to a little after the commit's end.  Should a
    // loaded machine move the commit's time, the window follows, and more
    // trials run until kills have come both before and after the rename.
    auto window = std::chrono::duration_cast<std::chrono::microseconds>(took[1]) * 11 / 10;

    std::mt19937 random(20250106);
    constexpr int kTrials = 120, kMostTrials = 360;
    int trials = 0, killedInCommit = 0, leftOld = 0, leftNew = 0;
    auto covered = [&] { return killedInCommit >= trials / 2 && leftOld > 0 && leftNew > 0; };
    for (; trials < kTrials || (!covered() && trials < kMostTrials); ++trials) {
        if (trials >= kTrials && trials % 40 == 0) window = leftNew == 0 ? window * 3 / 2 : window * 3 / 4;
        reset();
        std::uniform_int_distribution<long> moment(0, window.count());
        const DriverRun run = Start(args, std::chrono::microseconds(moment(random)));
        killedInCommit += run.KilledInTheCommit() ? 1 : 0;
        const std::string mailbox = ReadFile(mailbox_);
        const std::string read = ReadFile(mailRead_);
        SCOPED_TRACE("trial " + std::to_string(trials) + (run.KilledInTheCommit() ? " (killed)" : " (commit ended)"));
        if (run.Says("result 1") || mailbox == newMailbox) {
            ++leftNew;
            ASSERT_TRUE(SameText(mailbox, newMailbox));
            // Moved mail reached the read-mail file before the mailbox lost it.
            ASSERT_TRUE(SameText(read, newRead));
        } else {
            ASSERT_TRUE(SameText(mailbox, oldMailbox)) << "the mailbox is neither the old one nor the new one";
            ++leftOld;
            // Nothing moved is lost: the read-mail file holds its old text and
            // at most a first part of the moved mail, which is still in the mailbox.
            ASSERT_GE(read.size(), oldRead.size());
            ASSERT_EQ(read.compare(0, oldRead.size(), oldRead), 0);
            ASSERT_EQ(want.moved.compare(0, read.size() - oldRead.size(), read, oldRead.size()), 0);
        }
    }
    std::printf("kill trials: %d, killed inside the commit %d, old mailbox %d, new mailbox %d, window %ld us\n",
                trials, killedInCommit, leftOld, leftNew, static_cast<long>(window.count()));
    EXPECT_TRUE(covered()) << "the kills must fall inside the commit, before and after the rename";
}

// --- deliveries while commits run

// Counts the places where `needle` stands in `hay`.
int Occurrences(const std::string& hay, const std::string& needle) {
    int n = 0;
    for (auto at = hay.find(needle); at != std::string::npos; at = hay.find(needle, at + needle.size())) ++n;
    return n;
}

class Deliveries : public Faults, public ::testing::WithParamInterface<const char*> {};

TEST_P(Deliveries, EveryDeliveredMessageIsInTheMailboxAfterwards) {
    // The first messages carry marks in their subjects, the delivered ones none.
    mailgen::Mailbox box;
    for (int i = 1; i <= 30; ++i)
        box.messages.push_back(mailgen::Message(i, i % 3 == 0 ? "first [d]" : i % 3 == 1 ? "first [r]" : "first", 8));
    WriteFile(mailbox_, box.Text());
    std::vector<std::string> delivered;
    std::vector<std::string> deliverArgs{"/bin/sh", kScripts + "/deliver.sh", GetParam(), mailbox_};
    for (int i = 1; i <= 60; ++i) {
        delivered.push_back(mailgen::Message(1000 + i, "delivered" + std::to_string(i), 5 + i % 7));
        deliverArgs.push_back(dir_ + "/msg" + std::to_string(i));
        WriteFile(deliverArgs.back(), delivered.back());
    }

    const pid_t delivery = fork();
    if (delivery == 0) {
        auto argv = Argv(deliverArgs);
        execv(argv[0], argv.data());
        _exit(127);
    }
    ASSERT_GT(delivery, 0);
    const auto commitArgs = DriverArgs(mailbox_, {"--mailread", mailRead_, "--marks-by-subject", "--refresh"});
    int commits = 0, status = 0;
    for (;;) {
        const bool deliveryDone = waitpid(delivery, &status, WNOHANG) == delivery;
        const DriverRun run = Start(commitArgs);
        ASSERT_TRUE(run.Says("result 1")) << run.output;
        ++commits;
        if (deliveryDone) break;
    }
    ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "the delivery loop failed";

    const std::string mailbox = ReadFile(mailbox_);
    const std::string read = ReadFile(mailRead_);
    for (std::size_t i = 0; i < delivered.size(); ++i)
        EXPECT_EQ(Occurrences(mailbox, delivered[i]), 1) << "delivered message " << i + 1;
    for (std::size_t i = 0; i < box.messages.size(); ++i) {
        const std::string& m = box.messages[i];
        const bool deleted = m.find("[d]") != std::string::npos, moved = m.find("[r]") != std::string::npos;
        EXPECT_EQ(Occurrences(mailbox, m), deleted || moved ? 0 : 1) << "first message " << i + 1;
        EXPECT_EQ(Occurrences(read, m), moved ? 1 : 0) << "first message " << i + 1;
    }
    std::string rest = mailbox;
    for (const auto& m : delivered) rest.erase(rest.find(m), m.size());
    for (const auto& m : box.messages)
        if (auto at = rest.find(m); at != std::string::npos) rest.erase(at, m.size());
    EXPECT_EQ(rest, "") << "nothing else is in the mailbox";
    std::printf("%s: %d commits against %zu deliveries\n", GetParam(), commits, delivered.size());
}

INSTANTIATE_TEST_SUITE_P(Commit, Deliveries, ::testing::Values("dotlockfile", "procmail"));

// --- no room to write

struct NoRoomCase {
    const char* name;
    int messages;
    const char* markPattern;   // repeated over the lines
    long long fileSizeLimit;
    std::size_t oldReadBytes;  // the read-mail file's size before
    const char* text;
};

const char* const kTmpWriteText = "box Could not write TMP file (disk full?).\\nThe mailbox was not changed.";
const char* const kReadWriteText = "box Could not write MailRead file (disk full?).\\nThe mailbox was not changed.";

const NoRoomCase kNoRoom[] = {
    {"TmpFileOverTheFileSizeLimit", 300, ".d", 50000, 1000, kTmpWriteText},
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
    EXPECT_FALSE(Exists(dir_ + "/tmpmbx.tqx"));
}

INSTANTIATE_TEST_SUITE_P(Commit, NoRoom, ::testing::ValuesIn(kNoRoom),
                         [](const auto& info) { return std::string(info.param.name); });

// A file system that is full: a small tmpfs, which needs root.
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

    const DriverRun run = Start({"/bin/sh", kScripts + "/in_small_fs.sh", "512k", small, fixture, out, kDriver,
                                 small + "/mbox", "--mailread", small + "/read", "--marks", marks});
    if (!run.Says("ready")) GTEST_SKIP() << "no small file system could be mounted here: " << run.output;
    EXPECT_TRUE(run.Says(kTmpWriteText)) << run.output;
    EXPECT_TRUE(run.Says("result 0")) << run.output;
    EXPECT_TRUE(SameText(ReadFile(out + "/mbox"), box.Text()));
    EXPECT_TRUE(SameText(ReadFile(out + "/read"), ""));
    EXPECT_FALSE(Exists(out + "/tmpmbx.tqx"));
}

// --- a directory where no file can be made

// Runs the driver so that it cannot create files in `dir`: as an ordinary
// user with the directory read-only, as root in a mount namespace with the
// directory bound read-only, else as user nobody.  Empty when none works.
DriverRun RunWithoutRoomToCreate(const std::string& dir, const std::vector<std::string>& driverArgs) {
    if (geteuid() != 0) {
        chmod(dir.c_str(), 0555);
        DriverRun run = Start(driverArgs);
        chmod(dir.c_str(), 0755);
        return run;
    }
    std::vector<std::string> args{"/bin/sh", kScripts + "/in_readonly_dir.sh", dir};
    args.insert(args.end(), driverArgs.begin(), driverArgs.end());
    DriverRun run = Start(args);
    if (run.Says("ready")) return run;
    // No mount namespace: as nobody, in a directory that nobody may not write.
    for (const auto& entry : fs::directory_iterator(dir)) chmod(entry.path().c_str(), 0666);
    args = {"/usr/bin/setpriv", "--reuid=65534", "--regid=65534", "--clear-groups"};
    args.insert(args.end(), driverArgs.begin(), driverArgs.end());
    return Start(args);
}

TEST_F(Faults, DirectoryWhereNoFileCanBeMadeChangesNothing) {
    const std::string spool = dir_ + "/spool";
    fs::create_directory(spool);
    chmod(spool.c_str(), 0755);
    const mailgen::Mailbox box = mailgen::Make(5);
    WriteFile(spool + "/mbox", box.Text());
    const std::string oldRead = mailgen::Message(9000, "earlier");
    WriteFile(mailRead_, oldRead);
    chmod(mailRead_.c_str(), 0666);

    const DriverRun run =
        RunWithoutRoomToCreate(spool, DriverArgs(spool + "/mbox", {"--mailread", mailRead_, "--marks", "dr.r."}));
    if (!run.Says("ready")) GTEST_SKIP() << "no way to make a directory unwritable here: " << run.output;
    EXPECT_TRUE(run.Says("box Could not create TMP file.")) << run.output;
    EXPECT_TRUE(run.Says("result 0")) << run.output;
    EXPECT_TRUE(SameText(ReadFile(spool + "/mbox"), box.Text()));
    EXPECT_TRUE(SameText(ReadFile(mailRead_), oldRead));
    EXPECT_EQ(std::distance(fs::directory_iterator(spool), fs::directory_iterator()), 1);
}

}  // namespace
