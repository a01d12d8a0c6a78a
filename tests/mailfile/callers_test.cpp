// The one lock and append of the mail files, driven through every caller
// that takes it: the commit, Write, the sent-mail record, corvane-send's
// --mbox and its dead.letter.  Each meets the same files: a free one, one
// whose dot-lock a live program holds, one with a stale dot-lock, one under
// another program's fcntl lock, a symbolic link to the user's file, a link
// to nowhere, and another user's file.
#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <string>
#include <vector>

#include "delivery.h"
#include "mailfile/lock.h"
#include "outgoing_fixture.h"

namespace {

namespace fs = std::filesystem;

const std::string kBox =
    "From a@b Mon Jan  6 14:05:09 1992\nSubject: one\n\nfirst\n\n"
    "From c@d Mon Jan  6 14:06:09 1992\nSubject: two\n\nsecond\n";
const std::string kSource = "From s@t Mon Jan  6 14:07:09 1992\nSubject: written\n\nwritten body\n";
const char* const kEdited = "From: alee@pc7.lab\nTo: bob\nSubject: Minutes\n\nSee you Tuesday.\n";

enum class Caller { kCommit, kWrite, kSentRecord, kSendMbox, kDeadLetter };
constexpr Caller kCallers[] = {Caller::kCommit, Caller::kWrite, Caller::kSentRecord, Caller::kSendMbox,
                               Caller::kDeadLetter};
const char* const kCallerNames[] = {"commit", "Write", "sent-mail record", "corvane-send --mbox", "dead.letter"};

enum class Fixture { kFree, kLiveDotLock, kStaleDotLock, kFcntlLock, kLink, kDanglingLink, kOtherUser };

struct Expect {
    bool written;
    const char* says;  // part of what the user is told; "" for nothing
};

struct Case {
    const char* name;
    Fixture fixture;
    Expect by[5];  // in the order of kCallers
};

constexpr const char* kLocked = "is locked by another program";
const Case kCases[] = {
    {"AFreeFile", Fixture::kFree, {{true, ""}, {true, ""}, {true, ""}, {true, ""}, {true, ""}}},
    {"AForeignLiveDotLock",
     Fixture::kLiveDotLock,
     {{false, "Mailbox is locked by another program."},
      {false, "The destination mailbox is locked by another program.\nNothing was written."},
      {false, "Could not access Mail sent file.\nIt is locked by another program.\nThe message is sent without a record."},
      {false, kLocked},
      {false, kLocked}}},
    {"AStaleDotLock", Fixture::kStaleDotLock, {{true, ""}, {true, ""}, {true, ""}, {true, ""}, {true, ""}}},
    {"AForeignFcntlLock",
     Fixture::kFcntlLock,
     {{false, "Mailbox is locked by another program."},
      {false, "The destination mailbox is locked by another program."},
      {false, "It is locked by another program"},
      {false, kLocked},
      {false, kLocked}}},
    {"ALinkToTheUsersFile", Fixture::kLink, {{true, ""}, {true, ""}, {true, ""}, {true, ""}, {true, ""}}},
    {"ALinkToNowhere",
     Fixture::kDanglingLink,
     {{false, "Mailbox empty"},
      {false, "Destination Mailbox not Found"},
      {false, "Could not access Mail sent file."},
      {false, "a symbolic link to nowhere"},
      {false, "a symbolic link to nowhere"}}},
    // The commit rewrites a mailbox it may write whoever owns it, keeping
    // the owner; nothing else appends to another user's file.
    {"AnotherUsersFile",
     Fixture::kOtherUser,
     {{true, ""},
      {false, "The destination mailbox belongs to another user."},
      {false, "It belongs to another user"},
      {false, "belongs to another user"},
      {false, "belongs to another user"}}},
};

void PrintTo(const Case& c, std::ostream* os) { *os << c.name; }

// The host of the commit and of Write: message 1 is marked deleted, message
// 0 selected, the file asked for is `target`.
class Host : public MailboxHost {
public:
    explicit Host(std::string target) : target_(std::move(target)) {}
    void Yield() override {}
    void Warn(const char* text) override { told += text; }
    void BeginWait() override {}
    void EndWait() override {}
    MessageMarks Marks(int index) override { return {index == 1, false}; }
    std::vector<int> Selection() override { return {0}; }
    bool AskFileName(const char*, std::string& name) override {
        name = target_;
        return true;
    }
    bool Ask(const char*, const std::string&) override { return false; }
    std::string told;

private:
    std::string target_;
};

// Another program: a process of its own that sleeps, holding an fcntl lock
// of `path` when given one, until it is ended.
class OtherProgram {
public:
    explicit OtherProgram(const std::string& fcntlPath = {}) {
        int ready[2];
        if (pipe(ready) != 0) return;
        pid_ = fork();
        if (pid_ == 0) {
            if (!fcntlPath.empty()) {
                const int fd = ::open(fcntlPath.c_str(), O_RDWR);
                struct flock region {};
                region.l_type = F_WRLCK;
                region.l_whence = SEEK_SET;
                if (fd < 0 || fcntl(fd, F_SETLK, &region) != 0) _exit(1);
            }
            const char byte = 1;
            (void)!::write(ready[1], &byte, 1);
            for (;;) pause();
        }
        char byte = 0;
        ::close(ready[1]);
        if (::read(ready[0], &byte, 1) != 1) pid_ = -1;
        ::close(ready[0]);
    }
    ~OtherProgram() {
        if (pid_ <= 0) return;
        kill(pid_, SIGKILL);
        waitpid(pid_, nullptr, 0);
    }
    OtherProgram(const OtherProgram&) = delete;
    OtherProgram& operator=(const OtherProgram&) = delete;
    pid_t Pid() const { return pid_; }

private:
    pid_t pid_ = -1;
};

pid_t EndedProcess() {
    const pid_t pid = fork();
    if (pid == 0) _exit(0);
    waitpid(pid, nullptr, 0);
    return pid;
}

class Callers : public OutgoingTest, public ::testing::WithParamInterface<Case> {
protected:
    void SetUp() override {
        OutgoingTest::SetUp();
        setenv("CORVANE_LOCK_WAIT", "0.3", 1);
        setenv("XDG_STATE_HOME", Path("state").c_str(), 1);
        setenv("HOME", dir_.c_str(), 1);
    }
    void TearDown() override {
        other_.reset();
        unsetenv("CORVANE_LOCK_WAIT");
        unsetenv("XDG_STATE_HOME");
        OutgoingTest::TearDown();
    }

    static std::string FileOf(Caller caller) {
        switch (caller) {
        case Caller::kCommit:
            return "mbox";
        case Caller::kDeadLetter:
            return "dead.letter";
        default:
            return "box";
        }
    }

    // Makes the file a caller meets; the file that holds its bytes.
    std::string Plant(Fixture fixture, const std::string& path) {
        std::string real = path;
        if (fixture == Fixture::kLink) {
            real = path + ".real";
            fs::create_symlink(real, path);
        }
        if (fixture == Fixture::kDanglingLink) {
            fs::create_symlink(Path("nowhere"), path);
            return Path("nowhere");
        }
        std::ofstream(real, std::ios::binary) << kBox;
        switch (fixture) {
        case Fixture::kLiveDotLock:
            other_ = std::make_unique<OtherProgram>();
            std::ofstream(path + ".lock") << other_->Pid() << "\n";
            break;
        case Fixture::kStaleDotLock:
            std::ofstream(path + ".lock") << EndedProcess() << "\n";
            break;
        case Fixture::kFcntlLock:
            other_ = std::make_unique<OtherProgram>(path);
            break;
        case Fixture::kOtherUser:
            EXPECT_EQ(chown(real.c_str(), 65534, 65534), 0);
            break;
        default:
            break;
        }
        return real;
    }

    // Runs the caller on `path`; what the user was told.
    std::string Run(Caller caller, const std::string& path, bool toldSomething) {
        switch (caller) {
        case Caller::kCommit: {
            QuietView view;
            IndexMailbox(path, 0, view);
            Host host(path);
            CommitMarks(host, path, "");
            return host.told;
        }
        case Caller::kWrite: {
            Mailbox(kSource);
            Host host(path);
            SaveSelection(host, CurrentUser.Mailbox, kModeWrite);
            return host.told;
        }
        case Caller::kSentRecord: {
            CurrentUser.MailSent = path;
            EditFile = Write("edit.txt", kEdited);
            if (toldSomething) ExpectBoxes(1);
            EXPECT_TRUE(SendMailMessage(-1, 'm'));
            EXPECT_EQ(headless::Execs().size(), 1u) << "the mail is sent whatever became of its record";
            std::string told;
            for (const std::string& text : NewBoxes()) told += text;
            return told;
        }
        case Caller::kSendMbox:
            return mailer::AppendToMailbox(path, "a@b", "To: x\n\nmboxed body\n").reason;
        case Caller::kDeadLetter:
            EXPECT_EQ(mailer::DeadLetterPath(), path);
            return mailer::KeepUnsent("a@b", "To: x\n\nunsent body\n").reason;
        }
        return {};
    }

    std::unique_ptr<OtherProgram> other_;
};

TEST_P(Callers, EveryCallerTakesTheOneLock) {
    const Case& c = GetParam();
    if (c.fixture == Fixture::kOtherUser && geteuid() != 0) GTEST_SKIP() << "another user's file needs root to be made";
    for (std::size_t i = 0; i < std::size(kCallers); ++i) {
        const Caller caller = kCallers[i];
        const Expect& expect = c.by[i];
        SCOPED_TRACE(kCallerNames[i]);
        const std::string path = Path(FileOf(caller));
        const std::string real = Plant(c.fixture, path);
        const std::string foreignLock = fs::exists(path + ".lock") ? Read(path + ".lock") : std::string();
        struct stat before {};
        const bool existed = ::stat(real.c_str(), &before) == 0;

        const std::string told = Run(caller, path, expect.says[0] != '\0');
        if (expect.says[0] == '\0')
            EXPECT_EQ(told, "");
        else
            EXPECT_NE(told.find(expect.says), std::string::npos) << told;

        const std::string after = fs::exists(real) ? Read(real) : std::string();
        if (!expect.written) {
            EXPECT_EQ(fs::exists(real), existed) << "a file was made";
            EXPECT_EQ(after, existed ? kBox : "") << "written under another program's lock";
        } else if (caller == Caller::kCommit) {
            EXPECT_EQ(after.find("second"), std::string::npos) << after;
            EXPECT_EQ(after.rfind("From a@b Mon Jan  6 14:05:09 1992\n", 0), 0u) << after;
        } else {
            // After an empty line; a message copied whole (Write) on a line
            // of its own, its separator being perhaps of the older form.
            const std::size_t lead = caller == Caller::kWrite ? 0 : 1;
            EXPECT_EQ(after.rfind(kBox, 0), 0u) << after;
            EXPECT_EQ(after.find("From ", kBox.size()), kBox.size() + lead) << after;
        }
        struct stat now {};
        if (existed && ::stat(real.c_str(), &now) == 0) {
            EXPECT_EQ(now.st_ino, before.st_ino);
            EXPECT_EQ(now.st_uid, before.st_uid);
        }
        // Another program's lock stays as it was; none of ours is left.
        if (c.fixture == Fixture::kLiveDotLock)
            EXPECT_EQ(Read(path + ".lock"), foreignLock);
        else
            EXPECT_FALSE(fs::exists(path + ".lock"));
        if (real != path) EXPECT_FALSE(fs::exists(real + ".lock"));
        if (c.fixture == Fixture::kLink) EXPECT_TRUE(fs::is_symlink(path));

        other_.reset();
        std::error_code ec;
        for (const std::string& name : {path, real, path + ".lock", CurrentUser.Mailbox}) fs::remove(name, ec);
        headless::Install();
        Sequence = 1;
        seenBoxes_ = 0;
    }
}

INSTANTIATE_TEST_SUITE_P(Mailfile, Callers, ::testing::ValuesIn(kCases),
                         [](const auto& info) { return std::string(info.param.name); });

// The sent-mail record while another program holds sent.lock: it waits the
// bounded time, the user is told, the mail goes to the mailer whole, and
// the record file is left as it was.
class SentLock : public OutgoingTest {};

TEST_F(SentLock, AForeignLockCostsTheRecordNotTheMail) {
    setenv("CORVANE_LOCK_WAIT", "1", 1);
    const std::string sent = Write("sent", kBox);
    OtherProgram other;
    const std::string lock = Write("sent.lock", std::to_string(other.Pid()) + "\n");
    const std::string mailer = Write("mailer", "#!/bin/sh\ncp \"$3\" '" + Path("delivered") + "'\n");
    fs::permissions(mailer, fs::perms::owner_all);
    Mailer = mailer;
    CurrentUser.MailSent = sent;
    EditFile = Write("edit.txt", kEdited);
    headless::SetExecRun(true);
    ExpectBoxes(1);
    const auto start = std::chrono::steady_clock::now();
    EXPECT_TRUE(SendMailMessage(-1, 'm'));
    const auto waited = std::chrono::steady_clock::now() - start;
    headless::WaitForExecs();
    headless::SetExecRun(false);
    unsetenv("CORVANE_LOCK_WAIT");

    EXPECT_GE(waited, std::chrono::milliseconds(1000)) << "the lock was not waited for";
    EXPECT_EQ(NewBoxes(), std::vector<std::string>{"Could not access Mail sent file.\nIt is locked by another "
                                                   "program.\nThe message is sent without a record."});
    const std::string delivered = Read(Path("delivered"));
    EXPECT_NE(delivered.find("To: bob\n"), std::string::npos) << delivered;
    EXPECT_NE(delivered.find("\nSee you Tuesday.\n"), std::string::npos) << delivered;
    EXPECT_EQ(Read(sent), kBox);
    EXPECT_EQ(Read(lock), std::to_string(other.Pid()) + "\n");
}

}  // namespace
