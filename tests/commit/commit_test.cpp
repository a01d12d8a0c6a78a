// The commit on the headless backend: a panel stand-in holds the list, the
// mailbox is indexed into it, marks are set on the lines, and the files are
// looked at after DeleteMessages.
#include <fcntl.h>
#include <grp.h>
#include <gtest/gtest.h>
#include <lockfile.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "harness.h"
#include "mailbox/mailbox.h"
#include "mailgen.h"
#include "settings/inifile.h"

namespace {

namespace fs = std::filesystem;
using mailgen::Exists;
using mailgen::ReadFile;
using mailgen::SameText;
using mailgen::WriteFile;

// Checks what committing marked mail does to real files in a temporary directory, and when an
// empty mailbox file may be removed. A commit test writes a mailbox, points the global CurrentUser
// at it, calls Prepare to index it and set one mark per message, then calls Run and compares the
// bytes on disk. Indexing has to come before the marks, since they are written into the lines it
// puts in the list; mail appended, files damaged or locks taken after it play the part of other
// programs. CurrentUser, MsgCount, the panel and the record of message boxes are shared by all
// tests in the process.
constexpr const char* kLockedText = "Mailbox is locked by another program.\nThe mailbox was not changed.";

// What one call of DeleteMessages gave. The tests expect 1 for a commit that took place and 0 for
// one given up, so the initial -1 can't pass for either. The boxes are those shown during that
// call alone.
struct Commit {
    int result = -1;
    std::vector<headless::BoxRecord> boxes;
};

class CommitTest : public ::testing::Test {
protected:
    void SetUp() override {
        // mkdtemp writes the final name over the X's, so this has to be a writable array and not a
        // pointer to a literal.
        char templ[] = "/tmp/corvane-commit-XXXXXX";
        ASSERT_NE(mkdtemp(templ), nullptr);
        dir_ = templ;
        mailbox_ = dir_ + "/mbox";
        mailRead_ = dir_ + "/read";
        // The record is global and outlives a test. Resetting it keeps a MailRead set by an
        // earlier test from turning "no read-mail file" into "move read mail".
        CurrentUser = UserRecord{};
        CurrentUser.Mailbox = mailbox_;
        // The commit keeps its journal and copy below this directory, so the tests can look for
        // leftovers there and don't touch the state of whoever runs them.
        setenv("XDG_STATE_HOME", (dir_ + "/state").c_str(), 1);
    }
    void TearDown() override {
        std::error_code ec;
        // One test makes dir_ the current directory; step out of it before it is removed. The
        // error_code forms keep a failed cleanup from throwing.
        fs::current_path("/", ec);
        fs::remove_all(dir_, ec);
    }

    // Indexes the mailbox and sets the marks; `late` arrives after that.
    void Prepare(const std::string& marks, const std::string& late = "") {
        // Indexes the path in CurrentUser, not mailbox_, so a test can name the same file in
        // another way, such as the relative "mbox". Late mail is still appended through mailbox_.
        InitMbox(hWndMain, CurrentUser.Mailbox, 0);
        // A failed ASSERT in a helper leaves only the helper, so the test body would go on without
        // marks.
        ASSERT_EQ(harness::LineCount(), MsgCount);
        harness::SetMarks(marks);
        if (!late.empty()) mailgen::AppendFile(mailbox_, late);
    }

    Commit Run() {
        // The backend's record of boxes keeps growing over the tests. Remembering its size lets
        // the tail be cut out afterwards: with 5 boxes before and 6 after, only the sixth is this
        // commit's.
        const std::size_t before = headless::Boxes().size();
        // The answer has to be set before the call, because a box shown by the commit is answered
        // inside it.
        headless::AnswerNextBox(IDOK);
        Commit c;
        c.result = DeleteMessages(hWndMain);
        const auto& all = headless::Boxes();
        c.boxes.assign(all.begin() + static_cast<long>(before), all.end());
        return c;
    }

    // A commit that took place leaves no lock, and no journal or copy.
    void ExpectCleanDirectory(const std::string& dir) {
        // Looks only at direct entries of dir. A mailbox reached through a link therefore needs a
        // second call for the directory of its target.
        for (const auto& entry : fs::directory_iterator(dir))
            EXPECT_EQ(entry.path().string().find(".lock"), std::string::npos) << entry.path();
        ExpectNoJournal();
    }
    void ExpectNoJournal() {
        const std::string state = dir_ + "/state/corvane";
        // A missing directory passes, since nothing can have been left in it. So does a regular
        // file of that name, which one of the failure cases puts there on purpose.
        if (fs::is_directory(state)) {
            EXPECT_TRUE(fs::is_empty(state)) << "a journal or a copy was left";
        }
    }

    std::string dir_, mailbox_, mailRead_;
};

// --- dispositions of the table

struct DispositionCase {
    const char* name;
    int count;
    const char* prefix;
    // One character per message, in mailbox order, so its length equals count. The letters are
    // those of harness::SetMark.
    const char* marks;
    bool hasMailRead;
    // 0 gives LF line ends throughout, 1 gives CR LF in each message, and 2 gives it to indexes 1,
    // 3, 5 and so on.
    int crlfEvery;
};

const DispositionCase kDispositions[] = {
    {"NoMarksRewritesTheSameBytes", 4, "", "....", true, 2},
    {"SecondOfThreeDeleted", 3, "", ".d.", true, 0},
    {"DeletedAndReadIsDroppedNotMoved", 3, "", "D.r", true, 0},
    {"ReadAndRepliedMove", 4, "", "r.R.", true, 0},
    {"ReadStaysWithoutReadMailFile", 4, "", "r.Rd", false, 0},
    {"ReadStaysStampedInItsLineEnds", 4, "Text in front\r\n\r\n", "R.dr", false, 2},
    {"PrefixGoesWithFirstKept", 2, "Text in front of the first message\n\n", ".d", true, 0},
    {"PrefixGoesWithFirstMoved", 2, "Text in front\r\n\r\n", "r.", true, 1},
    {"PrefixGoesWithFirstDropped", 2, "Text in front\n\n", "d.", true, 0},
    {"AllDroppedOrMovedLeavesAnEmptyMailbox", 3, "", "drR", true, 0},
    {"CrLfMessagesKeepTheirBytes", 6, "", ".r.d.R", true, 2},
};

// GoogleTest finds this by argument-dependent lookup and prints the case's name in place of a dump
// of the struct's bytes.
void PrintTo(const DispositionCase& c, std::ostream* os) { *os << c.name; }

class Dispositions : public CommitTest, public ::testing::WithParamInterface<DispositionCase> {};

TEST_P(Dispositions, EveryMessageGoesWhereItsMarksSay) {
    const DispositionCase& c = GetParam();
    const mailgen::Mailbox box = mailgen::Make(c.count, 3, c.crlfEvery, c.prefix);
    WriteFile(mailbox_, box.Text());
    const std::string oldRead = mailgen::Message(900, "earlier");
    if (c.hasMailRead) {
        WriteFile(mailRead_, oldRead);
        CurrentUser.MailRead = mailRead_;
    }
    Prepare(c.marks);
    // Prepare only compares the list with MsgCount; this ties both to the number of messages
    // written, without which the marks would fall on the wrong lines.
    ASSERT_EQ(MsgCount, c.count);

    const Commit done = Run();
    const mailgen::Outcome want = mailgen::Expect(box, c.marks, c.hasMailRead);
    EXPECT_EQ(done.result, 1);
    EXPECT_TRUE(done.boxes.empty());
    EXPECT_TRUE(SameText(ReadFile(mailbox_), want.mailbox));
    if (c.hasMailRead) {
        // Moved mail is appended: the older message has to stay in front of it, byte for byte.
        EXPECT_TRUE(SameText(ReadFile(mailRead_), oldRead + want.moved));
    }
    ExpectCleanDirectory(dir_);
}

INSTANTIATE_TEST_SUITE_P(Commit, Dispositions, ::testing::ValuesIn(kDispositions),
                         [](const auto& info) { return std::string(info.param.name); });

// --- the files around the mailbox

TEST_F(CommitTest, MailArrivedAfterIndexingIsCarriedOver) {
    const mailgen::Mailbox box = mailgen::Make(3);
    WriteFile(mailbox_, box.Text());
    CurrentUser.MailRead = mailRead_;
    const std::string late = mailgen::Message(50, "late1") + mailgen::Message(51, "late2");
    Prepare("dr.", late);

    const Commit done = Run();
    EXPECT_EQ(done.result, 1);
    // Message 0 is dropped and message 1 moved, so the mailbox is message 2 followed by the two
    // late messages, which have no line in the list and no mark.
    EXPECT_TRUE(SameText(ReadFile(mailbox_), box.messages[2] + late));
    EXPECT_TRUE(SameText(ReadFile(mailRead_), box.messages[1]));
}

// A delivery caught half-way by the index, its first line not yet ended,
// is carried over whole although the message in front of it goes.
TEST_F(CommitTest, HalfDeliveredLineAtTheEndIsCarriedOver) {
    const mailgen::Mailbox box = mailgen::Make(3);
    const std::string delivery = mailgen::Message(60, "delivered");
    const auto& m = box.messages;
    struct {
        const char* marks;
        std::string mailbox, read;
    } const cases[] = {
        {"..d", m[0] + m[1] + delivery, ""},
        {".dr", m[0] + delivery, m[2]},
    };
    CurrentUser.MailRead = mailRead_;
    for (const auto& c : cases) {
        // A cut of 1 leaves just "F", not yet recognisable as the start of a message; a cut of 30
        // stops inside the From_ line, after "Mon ". Either way the piece sits directly behind
        // message 2 when the index is made.
        for (const std::size_t cut : {1, 30}) {
            SCOPED_TRACE(std::string(c.marks) + ", cut after " + std::to_string(cut));
            // The commit of the round before changed both files, so each round writes them afresh.
            // The rest of the delivery is appended by Prepare once the marks are set.
            WriteFile(mailbox_, box.Text() + delivery.substr(0, cut));
            WriteFile(mailRead_, "");
            Prepare(c.marks, delivery.substr(cut));
            EXPECT_EQ(Run().result, 1);
            EXPECT_TRUE(SameText(ReadFile(mailbox_), c.mailbox));
            EXPECT_TRUE(SameText(ReadFile(mailRead_), c.read));
        }
    }
}

// A mailbox whose last line has no line end, and nothing came after it:
// that line ends the last message and goes where the message goes.
TEST_F(CommitTest, UnendedLastLineGoesWithTheLastMessage) {
    mailgen::Mailbox box = mailgen::Make(2);
    // A generated message ends in "\n\n". Taking off two bytes removes the empty line and the end
    // of the last body line, so the file stops at "fill it."; the expected texts are built from
    // this shortened message, so no line end may be added to it.
    box.messages[1].resize(box.messages[1].size() - 2);
    const auto& m = box.messages;
    struct {
        const char* marks;
        std::string mailbox, read;
    } const cases[] = {
        {"..", m[0] + m[1], ""},
        {".d", m[0], ""},
        {".r", m[0], m[1]},
    };
    CurrentUser.MailRead = mailRead_;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.marks);
        WriteFile(mailbox_, box.Text());
        WriteFile(mailRead_, "");
        Prepare(c.marks);
        EXPECT_EQ(Run().result, 1);
        EXPECT_TRUE(SameText(ReadFile(mailbox_), c.mailbox));
        EXPECT_TRUE(SameText(ReadFile(mailRead_), c.read));
    }
}

TEST_F(CommitTest, ReadMailFileIsCreatedPrivateWhenMissing) {
    const mailgen::Mailbox box = mailgen::Make(2);
    WriteFile(mailbox_, box.Text());
    CurrentUser.MailRead = mailRead_;
    Prepare("r.");

    EXPECT_EQ(Run().result, 1);
    EXPECT_TRUE(SameText(ReadFile(mailRead_), box.messages[0]));
    struct stat st {};
    ASSERT_EQ(stat(mailRead_.c_str(), &st), 0);
    // Only the permission bits are compared: the file holds private mail, so group and others get
    // no access.
    EXPECT_EQ(st.st_mode & 0777, 0600u);
}

TEST_F(CommitTest, ReadMailFileCutShortGetsALineEndFirst) {
    const mailgen::Mailbox box = mailgen::Make(2);
    WriteFile(mailbox_, box.Text());
    WriteFile(mailRead_, "From x Mon Jan  6 10:00:00 2025\n\nhalf a li");
    CurrentUser.MailRead = mailRead_;
    Prepare(".r");

    EXPECT_EQ(Run().result, 1);
    // Exactly one line end goes in between. Without it the From_ line of the moved message would
    // continue "half a li" and no longer start a line.
    EXPECT_TRUE(SameText(ReadFile(mailRead_), "From x Mon Jan  6 10:00:00 2025\n\nhalf a li\n" + box.messages[1]));
}

// A read-mail file that is the mailbox itself (by name or by a link) keeps
// read mail in the mailbox: moving it there and then replacing the mailbox
// would lose it.
TEST_F(CommitTest, ReadMailFileThatIsTheMailboxKeepsReadMail) {
    const mailgen::Mailbox box = mailgen::Make(3);
    for (const std::string& readName : {mailbox_, dir_ + "/link-to-mbox"}) {
        SCOPED_TRACE(readName);
        WriteFile(mailbox_, box.Text());
        if (readName != mailbox_) fs::create_symlink(mailbox_, readName);
        CurrentUser.MailRead = readName;
        Prepare("r.d");
        EXPECT_EQ(Run().result, 1);
        EXPECT_TRUE(SameText(ReadFile(mailbox_), mailgen::Stamped(box.messages[0], false) + box.messages[1]));
    }
}

TEST_F(CommitTest, PathWithoutDirectoryIsTheCurrentDirectorysFile) {
    const mailgen::Mailbox box = mailgen::Make(3);
    WriteFile(mailbox_, box.Text());
    // The current directory belongs to the whole process, so TearDown has to change it back for
    // the tests that follow.
    fs::current_path(dir_);
    CurrentUser.Mailbox = "mbox";
    Prepare(".d.");

    EXPECT_EQ(Run().result, 1);
    EXPECT_TRUE(SameText(ReadFile(mailbox_), box.messages[0] + box.messages[2]));
    ExpectCleanDirectory(dir_);
}

// The private directory of the commit's copy is not taken through a
// symbolic link: the directory it points at stays empty.
TEST_F(CommitTest, StateDirectoryThatIsALinkIsNotUsed) {
    const mailgen::Mailbox box = mailgen::Make(2);
    WriteFile(mailbox_, box.Text());
    fs::create_directories(dir_ + "/state");
    fs::create_directory(dir_ + "/victim");
    fs::create_directory_symlink(dir_ + "/victim", dir_ + "/state/corvane");
    Prepare("d.");

    const Commit done = Run();
    EXPECT_EQ(done.result, 0);
    ASSERT_EQ(done.boxes.size(), 1u);
    EXPECT_EQ(done.boxes[0].text, "Could not create TMP file.");
    EXPECT_TRUE(SameText(ReadFile(mailbox_), box.Text()));
    // Checked apart from the mailbox: a commit that wrote its copy through the link and then gave
    // up would leave the mailbox right, but not this directory empty.
    EXPECT_TRUE(fs::is_empty(dir_ + "/victim"));
}

TEST_F(CommitTest, MailboxReachedThroughALinkIsCommittedAtItsTarget) {
    const std::string targetDir = dir_ + "/spool";
    fs::create_directory(targetDir);
    const std::string target = targetDir + "/user";
    const mailgen::Mailbox box = mailgen::Make(3);
    WriteFile(target, box.Text());
    fs::create_symlink(target, mailbox_);
    Prepare("d..");

    EXPECT_EQ(Run().result, 1);
    // Replacing the file by the name in mailbox_ would put a plain file in place of the link and
    // leave the target with the old mail.
    EXPECT_TRUE(fs::is_symlink(mailbox_));
    EXPECT_EQ(fs::read_symlink(mailbox_), target);
    EXPECT_TRUE(SameText(ReadFile(target), box.messages[1] + box.messages[2]));
    ExpectCleanDirectory(dir_);
    ExpectCleanDirectory(targetDir);
}

// A spool mailbox is often mode 0660, group mail, owned by its user.
TEST_F(CommitTest, NewMailboxKeepsModeOwnerAndGroup) {
    const mailgen::Mailbox box = mailgen::Make(2);
    WriteFile(mailbox_, box.Text());
    const group* mail = getgrnam("mail");
    gid_t gid = mail != nullptr ? mail->gr_gid : getegid();
    // Root gives the mailbox to another user id, so that a new file simply left owned by root
    // would be noticed. Anyone else can only use their own id.
    const uid_t uid = geteuid() == 0 ? 65534 : geteuid();
    // An ordinary user not in group mail keeps the mode with a group of his own.
    if (chown(mailbox_.c_str(), uid, gid) != 0 && chown(mailbox_.c_str(), uid, gid = getegid()) != 0)
        GTEST_SKIP() << "cannot set the mailbox's owner and group here";
    ASSERT_EQ(chmod(mailbox_.c_str(), 0660), 0);
    Prepare(".d");

    EXPECT_EQ(Run().result, 1);
    struct stat st {};
    ASSERT_EQ(stat(mailbox_.c_str(), &st), 0);
    // The mask takes in the set-id and sticky bits as well, so the new file may not gain any of
    // them.
    EXPECT_EQ(st.st_mode & 07777, 0660u);
    EXPECT_EQ(st.st_uid, uid);
    EXPECT_EQ(st.st_gid, gid);
    EXPECT_TRUE(SameText(ReadFile(mailbox_), box.messages[0]));
}

// --- failures: the user is told, the mailbox and the read-mail file stay

struct FailureCase {
    const char* name;
    const char* text;
    // A plain function pointer, which lambdas without captures convert to; the directory is passed
    // in because they can't reach the fixture's dir_.
    void (*arrange)(const std::string& dir);  // after indexing
};

// The obstacles are made from the kind, size or absence of files and not from permissions, because
// root passes permission checks and the cases would then not fail.
const FailureCase kFailures[] = {
    {"MailboxMissing", "Mailbox empty", [](const std::string& dir) { fs::remove(dir + "/mbox"); }},
    {"TmpFileCannotBeCreated", "Could not create TMP file.",
     [](const std::string& dir) {
         fs::create_directories(dir + "/state");
         WriteFile(dir + "/state/corvane", "a file where the private directory goes\n");
     }},
    {"ReadMailFileCannotBeOpened", "Could not open MailRead file.",
     [](const std::string& dir) {
         // The file written by the test has to go before a directory can take its name. A
         // directory can't be opened for writing, not even by root.
         fs::remove(dir + "/read");
         fs::create_directory(dir + "/read");
     }},
    {"MailboxShortenedAfterIndexing",
     "The mailbox was changed by another program.\nThe mailbox was not changed.",
     [](const std::string& dir) { fs::resize_file(dir + "/mbox", fs::file_size(dir + "/mbox") / 2); }},
};

void PrintTo(const FailureCase& c, std::ostream* os) { *os << c.name; }

class Failures : public CommitTest, public ::testing::WithParamInterface<FailureCase> {};

TEST_P(Failures, TellTheUserAndChangeNothing) {
    const FailureCase& c = GetParam();
    const mailgen::Mailbox box = mailgen::Make(4);
    WriteFile(mailbox_, box.Text());
    const std::string oldRead = mailgen::Message(900, "earlier");
    WriteFile(mailRead_, oldRead);
    CurrentUser.MailRead = mailRead_;
    Prepare("dr.R");
    c.arrange(dir_);
    // Taken after arrange, which may itself remove or shorten the mailbox. "Unchanged" means as
    // the commit found it, not as it was indexed; a missing mailbox must not be created either.
    const bool hadMailbox = Exists(mailbox_);
    const std::string mailboxBefore = hadMailbox ? ReadFile(mailbox_) : "";
    const bool readIsFile = fs::is_regular_file(mailRead_);

    const Commit done = Run();
    EXPECT_EQ(done.result, 0);
    ASSERT_EQ(done.boxes.size(), 1u);
    EXPECT_EQ(done.boxes[0].text, c.text);
    // The flags also carry the buttons, so the mask picks out the icon before comparing.
    EXPECT_EQ(done.boxes[0].flags & MB_ICONMASK, MB_ICONEXCLAMATION);
    EXPECT_EQ(done.boxes[0].caption, "Error");
    EXPECT_EQ(Exists(mailbox_), hadMailbox);
    if (hadMailbox) {
        EXPECT_TRUE(SameText(ReadFile(mailbox_), mailboxBefore));
    }
    if (readIsFile) {
        EXPECT_TRUE(SameText(ReadFile(mailRead_), oldRead));
    }
    ExpectCleanDirectory(dir_);
}

INSTANTIATE_TEST_SUITE_P(Commit, Failures, ::testing::ValuesIn(kFailures),
                         [](const auto& info) { return std::string(info.param.name); });

// --- the locks of delivery agents

// Holds an fcntl lock on `path` in a child process for `seconds`; the
// child is reaped by the caller.
pid_t HoldFcntlLock(const std::string& path, int seconds) {
    int ready[2];
    if (pipe(ready) != 0) return -1;
    // fcntl locks belong to a process, and a process never conflicts with its own, so the lock has
    // to be held by a child.
    const pid_t child = fork();
    if (child == 0) {
        const int fd = ::open(path.c_str(), O_RDWR);
        struct flock region {};
        // Start and length stay 0 from the initialisation, and a length of 0 reaches to the end of
        // the file however far it grows, so the whole mailbox is locked.
        region.l_type = F_WRLCK;
        region.l_whence = SEEK_SET;
        const char ok = (fd >= 0 && fcntl(fd, F_SETLK, &region) == 0) ? 'y' : 'n';
        // Sent only after the lock attempt, so when the parent returns the child's pid the lock is
        // already held and the commit can't get in first.
        if (write(ready[1], &ok, 1) != 1) _exit(1);
        sleep(static_cast<unsigned>(seconds));
        // _exit skips the exit handlers and stdio buffers copied from the test process, which
        // would otherwise run or be written twice.
        _exit(0);
    }
    char ok = 'n';
    // The parent's own write end has to be closed before reading. Then a child that dies silently,
    // or a fork that failed, gives end of file and the result -1 instead of a read that waits
    // forever.
    close(ready[1]);
    if (read(ready[0], &ok, 1) != 1 || ok != 'y') ok = 'n';
    close(ready[0]);
    return ok == 'y' ? child : -1;
}

// The kill cuts short the remaining sleep, and the end of the process frees its lock. A child that
// has already ended stays a zombie until waitpid, so its pid can't have passed to another process.
void Reap(pid_t child) {
    kill(child, SIGKILL);
    waitpid(child, nullptr, 0);
}

class Locks : public CommitTest {
protected:
    void SetUp() override {
        // Has to run first: it makes the directory and sets the paths that the next lines write
        // to.
        CommitTest::SetUp();
        WriteFile(mailbox_, box_.Text());
        WriteFile(mailRead_, oldRead_);
        CurrentUser.MailRead = mailRead_;
        Prepare("dr.");
    }
    void ExpectLockedAndUnchanged(const Commit& done) {
        EXPECT_EQ(done.result, 0);
        ASSERT_EQ(done.boxes.size(), 1u);
        EXPECT_EQ(done.boxes[0].text, kLockedText);
        EXPECT_TRUE(SameText(ReadFile(mailbox_), box_.Text()));
        EXPECT_TRUE(SameText(ReadFile(mailRead_), oldRead_)) << "the moved message is taken back out";
        // Not ExpectCleanDirectory, since the other program's .lock file may rightly still be
        // there.
        ExpectNoJournal();
    }
    const mailgen::Mailbox box_ = mailgen::Make(3);
    const std::string oldRead_ = mailgen::Message(900, "earlier");
};

TEST_F(Locks, DotLockHeldByAnotherProgramEndsTheCommitAfterAWhile) {
    const std::string lock = mailbox_ + ".lock";
    // L_PID writes this process's own pid into the lock. That process is running, so the lock
    // counts as held, unlike the one in LockOfAnEndedProgramIsTakenOver.
    ASSERT_EQ(lockfile_create(lock.c_str(), 0, L_PID), L_SUCCESS);
    const auto start = std::chrono::steady_clock::now();
    const Commit done = Run();
    const auto waited = std::chrono::steady_clock::now() - start;
    ExpectLockedAndUnchanged(done);
    EXPECT_TRUE(Exists(lock)) << "another program's lock is not removed";
    // The lower bound shows that the commit waits for the lock and doesn't give up at once; the
    // upper one shows that the wait ends.
    EXPECT_GE(waited, std::chrono::seconds(2));
    EXPECT_LT(waited, std::chrono::seconds(30));
    lockfile_remove(lock.c_str());
}

TEST_F(Locks, FcntlLockHeldByAnotherProgramEndsTheCommitAfterAWhile) {
    // Sixty seconds is meant to outlast the commit's wait; Reap ends the child early, so the test
    // doesn't take that long.
    const pid_t holder = HoldFcntlLock(mailbox_, 60);
    ASSERT_GT(holder, 0);
    const Commit done = Run();
    Reap(holder);
    ExpectLockedAndUnchanged(done);
    EXPECT_FALSE(Exists(mailbox_ + ".lock"));
}

TEST_F(Locks, LockLetGoWhileWaitingLetsTheCommitThrough) {
    // The child lets go after one second, less than the two seconds the commit is expected to wait
    // at least for a dot lock, so a retry can succeed.
    const pid_t holder = HoldFcntlLock(mailbox_, 1);
    ASSERT_GT(holder, 0);
    const Commit done = Run();
    Reap(holder);
    EXPECT_EQ(done.result, 1);
    EXPECT_TRUE(SameText(ReadFile(mailbox_), box_.messages[2]));
    EXPECT_TRUE(SameText(ReadFile(mailRead_), oldRead_ + box_.messages[1]));
    ExpectCleanDirectory(dir_);
}

// A lock left by a program that has ended does not hold the commit up.
TEST_F(Locks, LockOfAnEndedProgramIsTakenOver) {
    const pid_t ended = fork();
    if (ended == 0) _exit(0);
    // Has to come before the pid is used: until it is waited for, an ended child still exists as a
    // zombie and its pid would look alive.
    waitpid(ended, nullptr, 0);
    WriteFile(mailbox_ + ".lock", std::to_string(ended) + "\n");
    const Commit done = Run();
    EXPECT_EQ(done.result, 1);
    EXPECT_TRUE(SameText(ReadFile(mailbox_), box_.messages[2]));
    ExpectCleanDirectory(dir_);
}

// --- an emptied mailbox stays

// The close protocol's commit of a mailbox whose every message is deleted:
// the file stays, empty, the same inode with its owner and mode, for the
// delivery agents that need it to exist; the list shows no message.
TEST_F(CommitTest, AnEmptiedMailboxStaysAnEmptyFileWithItsInodeOwnerAndMode) {
    const mailgen::Mailbox box = mailgen::Make(3);
    for (const bool throughLink : {false, true}) {
        SCOPED_TRACE(throughLink ? "through a link" : "the file itself");
        const std::string target = throughLink ? dir_ + "/target" : mailbox_;
        fs::remove(mailbox_);
        WriteFile(target, box.Text());
        if (throughLink) fs::create_symlink(target, mailbox_);
        ASSERT_EQ(chmod(target.c_str(), 0640), 0);
        struct stat before {};
        ASSERT_EQ(stat(target.c_str(), &before), 0);
        Prepare("ddd");
        SaveMailboxChanges(hWndMain);
        struct stat after {};
        ASSERT_EQ(lstat(target.c_str(), &after), 0) << "the emptied mailbox was removed";
        EXPECT_EQ(after.st_ino, before.st_ino);
        EXPECT_EQ(after.st_uid, before.st_uid);
        EXPECT_EQ(after.st_mode, before.st_mode);
        EXPECT_EQ(after.st_size, 0);
        if (throughLink) EXPECT_TRUE(fs::is_symlink(mailbox_));
        InitMbox(hWndMain, mailbox_, 0);
        EXPECT_EQ(MsgCount, 0);
        ExpectCleanDirectory(dir_);
    }
}

// --- a read-mail file that is not the user's

// Another user's file, named directly or through a link, receives nothing:
// the commit says so and leaves the mailbox as it was.
TEST_F(CommitTest, AReadMailFileOfAnotherUserIsRefused) {
    if (geteuid() != 0) GTEST_SKIP() << "a file of another user needs root";
    const mailgen::Mailbox box = mailgen::Make(3);
    for (const bool throughLink : {false, true}) {
        SCOPED_TRACE(throughLink ? "through a link" : "the file itself");
        const std::string foreign = dir_ + "/theirs";
        fs::remove(mailRead_);
        WriteFile(foreign, "From x Mon Jan  6 10:00:00 2025\n\ntheirs\n");
        ASSERT_EQ(chown(foreign.c_str(), 65534, 65534), 0);
        ASSERT_EQ(chmod(foreign.c_str(), 0666), 0);
        if (throughLink)
            fs::create_symlink(foreign, mailRead_);
        else
            fs::rename(foreign, mailRead_);
        const std::string theirs = ReadFile(mailRead_);
        WriteFile(mailbox_, box.Text());
        CurrentUser.MailRead = mailRead_;
        Prepare("r.d");
        const Commit done = Run();
        CurrentUser.MailRead.clear();
        EXPECT_EQ(done.result, 0);
        ASSERT_EQ(done.boxes.size(), 1u);
        EXPECT_EQ(done.boxes[0].text, "The MailRead file belongs to another user.\nThe mailbox was not changed.");
        EXPECT_TRUE(SameText(ReadFile(mailbox_), box.Text()));
        EXPECT_TRUE(SameText(ReadFile(mailRead_), theirs));
        ExpectCleanDirectory(dir_);
        fs::remove(mailRead_);
        fs::remove(foreign);
    }
}

}  // namespace

// The tests run inside the program's entry point on the headless backend,
// with the panel stand-in made once.
namespace {
int TestsMain(HINSTANCE instance, HINSTANCE, LPSTR, int) {
    harness::MakePanel(instance);
    return RUN_ALL_TESTS();
}
}  // namespace

int main(int argc, char** argv) {
    ::testing::InitGoogleTest(&argc, argv);
    // GoogleTest has already taken its flags out of argv, and Run is handed the program name
    // alone, so test options don't reach the program's entry point. The pid in the name keeps test
    // processes running at the same time apart.
    headless::Install();
    const std::string name = "commit_tests-" + std::to_string(getpid());
    char* args[] = {argv[0], nullptr};
    return platform::Run(1, args, name.c_str(), harness::RegisterPanel, TestsMain);
}

// --- the read state in the mailbox

// What other mbox readers make of the mailbox: Python's mailbox module's
// flags of each message, and the numbers that s-nail lists as read and as
// answered.
std::string Shell(const std::string& command) {
    std::string out;
    if (FILE* p = popen(command.c_str(), "r")) {
        char buffer[512];
        while (std::fgets(buffer, sizeof buffer, p) != nullptr) out += buffer;
        pclose(p);
    }
    return out;
}

TEST_F(CommitTest, ReadStateWrittenIsReadBackHereAndByOtherReaders) {
    const mailgen::Mailbox box = mailgen::Make(4);
    WriteFile(mailbox_, box.Text());
    Prepare("r.R.");
    ASSERT_EQ(Run().result, 1);

    if (system("python3 -c 'import mailbox' 2>/dev/null") == 0) {
        EXPECT_EQ(Shell("python3 -c \"import mailbox, sys; print([m.get_flags() for m in mailbox.mbox(sys.argv[1])])\" '" +
                        mailbox_ + "'"),
                  "['RO', '', 'ROA', '']\n");
    }
    if (system("command -v s-nail >/dev/null") == 0) {
        // Only the message numbers of the summary lines it lists.
        const std::string list = "HOME='" + dir_ + "' s-nail -n -N -R -Y 'from :r' -Y 'echo --' -Y 'from :a' -Y x -f '" +
                                 mailbox_ + "' </dev/null 2>/dev/null | awk '/^--/ { print \"--\"; next } { for (i = 1; i <= NF; i++) if ($i ~ /^[0-9]+$/) { print $i; break } }'";
        EXPECT_EQ(Shell(list), "1\n3\n--\n3\n");
    }
    // Indexed again, the mail read shows as read before, with the answered mark.
    InitMbox(hWndMain, mailbox_, 0);
    ASSERT_EQ(harness::LineCount(), 4);
    EXPECT_EQ(harness::Line(0).substr(0, 3), " o ");
    EXPECT_EQ(harness::Line(1).substr(0, 3), "   ");
    EXPECT_EQ(harness::Line(2).substr(0, 3), " a ");
    EXPECT_EQ(MsgRead(), 0);  // read in an earlier session: not a mark to save
    // Read again now: nothing to write, so the commit leaves the file alone.
    const std::string stamped = ReadFile(mailbox_);
    harness::SetMarks("r.R.");
    ASSERT_EQ(Run().result, 1);
    EXPECT_EQ(ReadFile(mailbox_), stamped);
}

// A mailbox whose read state another mbox reader wrote lists it as read.
TEST_F(CommitTest, StatusWrittenByAnotherReaderIsListedAsRead) {
    WriteFile(mailbox_,
              "From a@h Mon Jan 13 10:20:30 1992\nFrom: A <a@h>\nSubject: one\nStatus: RO\n\nx\n\n"
              "From b@h Mon Jan 13 10:20:30 1992\nFrom: B <b@h>\nSubject: two\nStatus: O\n\ny\n\n"
              "From c@h Mon Jan 13 10:20:30 1992\nFrom: C <c@h>\nSubject: three\nStatus: RO\nX-Status: A\n\nz\n\n"
              "From d@h Mon Jan 13 10:20:30 1992\nFrom: D <d@h>\nSubject: four\n\nBody text\nStatus: R\n");
    InitMbox(hWndMain, mailbox_, 0);
    ASSERT_EQ(harness::LineCount(), 4);
    EXPECT_EQ(harness::Line(0).substr(0, 3), " o ");
    EXPECT_EQ(harness::Line(1).substr(0, 3), "   ");  // old, but not read
    EXPECT_EQ(harness::Line(2).substr(0, 3), " a ");
    EXPECT_EQ(harness::Line(3).substr(0, 3), "   ");  // "Status:" in a body is text
    // It stays where it is at a commit unless the user asks it to move.
    CurrentUser.MailRead = mailRead_;
    harness::SetMark(1, 'd');
    ASSERT_EQ(Run().result, 1);
    EXPECT_EQ(ReadFile(mailRead_), "");
    EXPECT_NE(ReadFile(mailbox_).find("Subject: one"), std::string::npos);
}
