// The commit in place, its lock and its journal, without the program
// around them: an index made from a generated mailbox whose message
// positions are known, marks given as text.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <lockfile.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <utility>
#include <string>
#include <vector>

#include "journal.h"
#include "mailfile/lock.h"
#include "rewrite.h"
#include "status.h"
#include "mailgen.h"

namespace {

namespace fs = std::filesystem;
using mailgen::ReadFile;
using mailgen::SameText;
using mailgen::WriteFile;

// The index of a generated mailbox, marks as in mailgen::Expect.
class TestIndex : public CommitIndex {
public:
    // The messages are laid end to end from the length of the prefix, so End(i) equals Start(i +
    // 1). With the prefix "Stray text\n\n", 12 bytes long, message 0 starts at 12 and the prefix
    // itself lies in no message's range.
    TestIndex(const mailgen::Mailbox& box, std::string marks) : marks_(std::move(marks)) {
        FILEPOS at = static_cast<FILEPOS>(box.prefix.size());
        for (const auto& m : box.messages) {
            starts_.push_back(at);
            at += static_cast<FILEPOS>(m.size());
            ends_.push_back(at);
        }
    }
    int Count() override { return static_cast<int>(starts_.size()); }
    FILEPOS Start(int i) override { return starts_[static_cast<std::size_t>(i)]; }
    FILEPOS End(int i) override { return ends_[static_cast<std::size_t>(i)]; }
    CommitMark Mark(int i) override {
        // Marks may be shorter than the mailbox: a message past their end counts as '.', as it
        // does in mailgen::Expect.
        const char m = static_cast<std::size_t>(i) < marks_.size() ? marks_[static_cast<std::size_t>(i)] : '.';
        // 'D' counts as deleted, not as read, so a message with both marks is dropped and not
        // moved. 'R' counts as plain read here; that it was answered shows in Stamp alone.
        return m == 'd' || m == 'D' ? CommitMark::kDeleted : m == 'r' || m == 'R' ? CommitMark::kRead : CommitMark::kNone;
    }
    // Read mail that stays says so in its header (none says it yet).
    unsigned Stamp(int i) override {
        const char m = static_cast<std::size_t>(i) < marks_.size() ? marks_[static_cast<std::size_t>(i)] : '.';
        // 'D' gets no stamp, since a dropped message has no header left to write it in.
        return m == 'r' ? kStatusRead | kStatusOld : m == 'R' ? kStatusRead | kStatusOld | kStatusAnswered : 0u;
    }
    void Yield() override {
        // The callback is taken out before it runs. It may therefore set onYield again from inside
        // itself, as the lock test's watcher does, and the new value is not wiped when it returns.
        if (onYield) std::exchange(onYield, nullptr)();
    }
    std::function<void()> onYield;  // once, at the first yield
    // The index stopped `cut` bytes before the end of the last message.
    void CutLast(FILEPOS cut) { ends_.back() -= cut; }

private:
    std::string marks_;
    // Byte offsets into the mailbox file, one of each a message, the end being the first byte
    // after the message.
    std::vector<FILEPOS> starts_, ends_;
};

// Passed to the commit as its test for a separator line. substr clips at the end of the view, so
// an empty or short line compares unequal instead of throwing.
bool StartsWithFrom(std::string_view line, bool) { return line.substr(0, 5) == "From "; }

// Bytes this process has written so far.
long long BytesWritten() {
    // The kernel gives this file as pairs of a key and a number. The wchar count covers bytes
    // handed to write calls, whether or not they have reached the disk.
    std::ifstream io("/proc/self/io");
    std::string key;
    long long value = 0;
    while (io >> key >> value)
        if (key == "wchar:") return value;
    return -1;
}

// Gives each test a directory of its own with the mailbox, the read-mail file and the state
// directory in it, so that whatever a commit leaves behind can be found by listing that one place.
class RewriteTest : public ::testing::Test {
protected:
    void SetUp() override {
        // mkdtemp writes the chosen name over the X's, so this has to be a writable array and not
        // a pointer to a literal.
        char templ[] = "/tmp/corvane-rewrite-XXXXXX";
        ASSERT_NE(mkdtemp(templ), nullptr);
        dir_ = templ;
        mailbox_ = dir_ + "/mbox";
        mailRead_ = dir_ + "/read";
        state_ = dir_ + "/state";
        // Journals and copies go below this directory, under "corvane", where ExpectNothingLeft
        // and the lock test's watcher look for them. Without it a test would work in the state
        // directory of the user who runs it.
        setenv("XDG_STATE_HOME", state_.c_str(), 1);
    }
    void TearDown() override {
        // With an error code remove_all reports failure without throwing, so a failed clean-up
        // does not fail the test.
        std::error_code ec;
        fs::remove_all(dir_, ec);
    }
    // An empty mailRead stands for having no read-mail file: read messages then stay in the
    // mailbox and are stamped.
    CommitOutcome Commit(CommitIndex& index, const std::string& mailRead = "") {
        return CommitInPlace(mailbox_, mailRead, index, StartsWithFrom);
    }
    // Nothing of a finished commit is left anywhere.
    void ExpectNothingLeft() {
        // Locks are made beside the file they guard, so the top level of the directory is enough
        // to search.
        for (const auto& e : fs::directory_iterator(dir_))
            EXPECT_EQ(e.path().string().find(".lock"), std::string::npos) << e.path();
        // The directory itself may stay after a commit, or may never have been made; what counts
        // is that it holds no entry.
        if (fs::exists(state_ + "/corvane")) {
            EXPECT_TRUE(fs::is_empty(state_ + "/corvane")) << "a journal or a copy was left";
        }
    }
    std::string dir_, mailbox_, mailRead_, state_;
};

// One row of the table: a mailbox to generate, the marks on it and whether there is a read-mail
// file. The marks are a pattern, repeated when there are more messages than marks.
struct DispositionCase {
    const char* name;
    int messages;
    const char* marks;
    bool mailRead;
    const char* prefix;
};

// The last row alone repeats its pattern: 11 marks over 400 messages make 36 rounds and four marks
// more, so the last 'd' falls on message 398, counted from 0.
const DispositionCase kCases[] = {
    {"SecondOfThreeDeleted", 3, ".d.", true, ""},
    {"DeletedAndReadIsDropped", 3, "D..", true, ""},
    {"ReadStaysWithoutReadMailFile", 4, "r.R.", false, ""},
    {"OnlyTheLastReadStaysStamped", 4, ".d.R", false, ""},
    {"OnlyTheLastReadOfOne", 1, "r", false, "Text in front\n\n"},
    {"ReadMovesWithReadMailFile", 5, ".r.Rd", true, ""},
    {"OnlyTheLastDeleted", 6, ".....d", true, ""},
    {"OnlyTheLastMoved", 6, ".....r", true, ""},
    {"EverythingDropped", 4, "dddd", true, ""},
    {"NoMarksChangesNothing", 4, "....", true, ""},
    {"TextBeforeTheFirstSeparatorGoesWithMessageZero", 3, "r..", true, "Stray text\n\n"},
    {"SpreadMarksOfAManyMessageMailbox", 400, "..d.r..R.D.", true, ""},
};

// GoogleTest finds this overload by the argument's type and prints the name of the row in place of
// its raw bytes.
void PrintTo(const DispositionCase& c, std::ostream* os) { *os << c.name; }

class Dispositions : public RewriteTest, public ::testing::WithParamInterface<DispositionCase> {};

TEST_P(Dispositions, EveryMessageGoesWhereItsMarksSayAndTheFileStays) {
    const DispositionCase& c = GetParam();
    // Every fifth message has CR LF line ends, the first of them at index 4, so the rows with five
    // or more messages also cover a mailbox of mixed line ends.
    const mailgen::Mailbox box = mailgen::Make(c.messages, 4, 5, c.prefix);
    std::string marks;
    // In the 11-mark row message 13 takes mark 13 % 11 = 2, a 'd'.
    for (int i = 0; i < c.messages; ++i) marks += c.marks[static_cast<std::size_t>(i) % std::strlen(c.marks)];
    WriteFile(mailbox_, box.Text());
    // A mode set by hand does not depend on the umask, and the check at the end can tell whether
    // the commit kept it.
    chmod(mailbox_.c_str(), 0640);
    // The read-mail file already holds a message, so the check below fails if moved mail replaces
    // the old text instead of following it.
    const std::string oldRead = mailgen::Message(900, "earlier");
    WriteFile(mailRead_, oldRead);
    struct stat before {};
    ASSERT_EQ(stat(mailbox_.c_str(), &before), 0);

    TestIndex index(box, marks);
    const CommitOutcome out = Commit(index, c.mailRead ? mailRead_ : "");
    // A commit with nothing to do also returns 1, as the row without marks shows.
    EXPECT_EQ(out.result, 1) << out.failure;
    const mailgen::Outcome want = mailgen::Expect(box, marks, c.mailRead);
    EXPECT_TRUE(SameText(ReadFile(mailbox_), want.mailbox));
    EXPECT_TRUE(SameText(ReadFile(mailRead_), oldRead + want.moved));
    struct stat after {};
    ASSERT_EQ(stat(mailbox_.c_str(), &after), 0);
    // The same inode means that the file was rewritten in place and not replaced by a new one
    // renamed over it.
    EXPECT_EQ(after.st_ino, before.st_ino);
    EXPECT_EQ(after.st_mode, before.st_mode);
    ExpectNothingLeft();
}

// The row names become part of the test names, so they must be unique and made of letters, digits
// and underscores.
INSTANTIATE_TEST_SUITE_P(Rewrite, Dispositions, ::testing::ValuesIn(kCases),
                         [](const auto& info) { return std::string(info.param.name); });

// Only the part from the first changed message on is written.
TEST_F(RewriteTest, ACommitOfTheLastMessagesWritesLittle) {
    const mailgen::Mailbox box = mailgen::Make(2000, 10);
    // The mailbox must be far larger than the 16 KiB allowed below, or a commit that wrote the
    // whole of it could still pass.
    ASSERT_GT(box.Text().size(), 1u << 20);
    WriteFile(mailbox_, box.Text());
    std::string marks(2000, '.');
    // The last message but one goes, so a single message has to move up: the 1998 before it keep
    // their places and need no writing.
    marks[1998] = 'd';
    TestIndex index(box, marks);
    // Read right before the commit and again right after it, so that making the mailbox does not
    // count, while the copy, the journal and the rewritten part all do.
    const long long before = BytesWritten();
    const CommitOutcome out = Commit(index, mailRead_);
    const long long written = BytesWritten() - before;
    EXPECT_EQ(out.result, 1) << out.failure;
    EXPECT_TRUE(SameText(ReadFile(mailbox_), mailgen::Expect(box, marks, true).mailbox));
    EXPECT_LT(written, 16 * 1024) << "bytes written for a commit of the last two messages";
}

TEST_F(RewriteTest, MailArrivedAfterTheIndexIsKept) {
    const mailgen::Mailbox box = mailgen::Make(5);
    WriteFile(mailbox_, box.Text());
    // Made before the late message is appended, so the last end it knows is where that message
    // begins. Messages 0 and 4 go, 2 moves, and 1 and 3 stay with the late one behind them.
    TestIndex index(box, "d.r.d");
    const std::string late = mailgen::Message(100, "late");
    mailgen::AppendFile(mailbox_, late);
    const CommitOutcome out = Commit(index, mailRead_);
    EXPECT_EQ(out.result, 1) << out.failure;
    // The text after the last indexed end starts with a separator line, so it is a new message and
    // not the rest of an old one, and there is nothing to tell the user.
    EXPECT_EQ(out.note, "");
    EXPECT_TRUE(SameText(ReadFile(mailbox_), box.messages[1] + box.messages[3] + late));
    EXPECT_TRUE(SameText(ReadFile(mailRead_), box.messages[2]));
}

// The index saw the last message half delivered; the rest came before the
// commit.  Marked deleted or read, it is kept whole all the same.
TEST_F(RewriteTest, AMessageCaughtHalfWayIsKeptWhole) {
    for (const char* marks : {"..d", "..r"}) {
        for (const FILEPOS cut : {FILEPOS{40}, FILEPOS{60}}) {  // at a line end, and inside a line
            SCOPED_TRACE(std::string(marks) + " cut " + std::to_string(cut));
            const mailgen::Mailbox box = mailgen::Make(3, 6);
            WriteFile(mailbox_, box.Text());
            // Both files are written afresh each round, so a message wrongly moved in one round
            // cannot show up in the next.
            WriteFile(mailRead_, "");
            TestIndex index(box, marks);
            // The file now goes on past the last indexed end with text that is no separator line,
            // which is how the rest of a half delivered message looks to the commit.
            index.CutLast(cut);
            const CommitOutcome out = Commit(index, mailRead_);
            // Keeping the message is no failure: the commit returns 1 and tells of it in the note.
            EXPECT_EQ(out.result, 1) << out.failure;
            EXPECT_TRUE(SameText(ReadFile(mailbox_), box.Text()));
            EXPECT_TRUE(SameText(ReadFile(mailRead_), ""));
            EXPECT_NE(out.note.find("still arriving"), std::string::npos) << out.note;
        }
    }
}

// Another program removed the first message in place, and mail came:
// before the commit began, and while it copied.
TEST_F(RewriteTest, AMailboxChangedByAnotherProgramIsNotTouched) {
    for (const bool whileCopying : {false, true}) {
        SCOPED_TRACE(whileCopying ? "while copying" : "before");
        mailgen::Mailbox box;
        // The bodies have 3, 4, 5 and 6 lines, so once the first message is gone the others no
        // longer start at the offsets in the index.
        for (int i = 1; i <= 4; ++i) box.messages.push_back(mailgen::Message(i, "m", 2 + i));
        WriteFile(mailbox_, box.Text());
        const std::string oldRead = mailgen::Message(900, "earlier");
        WriteFile(mailRead_, oldRead);
        TestIndex index(box, ".dr.");
        // The new message has 30 body lines against 3 in the one removed, so the file grows. Its
        // size alone would look like mail that has merely arrived.
        const std::string changed = box.messages[1] + box.messages[2] + box.messages[3] + mailgen::Message(5, "new", 30);
        // Opening for both reading and writing keeps the file from being cut to nothing first, so
        // the text goes over the old bytes in the same file. The new text is longer, so no old
        // bytes are left after it.
        auto change = [&] { std::ofstream(mailbox_, std::ios::binary | std::ios::in | std::ios::out) << changed; };
        if (whileCopying)
            index.onYield = change;
        else
            change();
        const CommitOutcome out = Commit(index, mailRead_);
        EXPECT_EQ(out.result, 0);
        EXPECT_EQ(out.failure, "The mailbox was changed by another program.\nThe mailbox was not changed.");
        EXPECT_TRUE(SameText(ReadFile(mailbox_), changed));
        EXPECT_TRUE(SameText(ReadFile(mailRead_), oldRead)) << "the moved message is taken back out";
        ExpectNothingLeft();
    }
}

// The mailbox changed after the copy was made, while the commit waited for
// a delivery agent's lock: the region looked at again under the lock
// tells, wherever the change stands (past the first large block, at a
// large message far from the next, at the last message), a same-length
// change of one byte inside a message as well as a separator line; the
// same bytes written again are no change.
TEST_F(RewriteTest, AMailboxChangedWhileTheCommitWaitedForTheLockIsNotTouched) {
    mailgen::Mailbox box = mailgen::Make(2400, 40);
    box.messages[1200] = mailgen::Message(1201, "large", 600);  // far from the next message
    const std::string text = box.Text();
    std::vector<std::size_t> starts;
    // The offsets match those in TestIndex because this mailbox has no prefix. The step adds the
    // size of message i and then moves i on.
    for (std::size_t i = 0, at = 0; i < box.messages.size(); at += box.messages[i++].size()) starts.push_back(at);
    ASSERT_GT(starts[2300] - starts[3], std::size_t{4} << 20) << "the change must lie past the first block";
    // Another program rewriting one byte of message i in place (a flag, a
    // letter): the file keeps its length and every separator line.
    const auto flipInBody = [&](std::size_t i, std::size_t into) {
        // i and into are captured by value, since the returned function runs after this call has
        // ended and its parameters are gone.
        return [&, i, into](std::string t) {
            // The first empty line from the start of message i ends its header, and into counts
            // bytes from the one after it.
            const std::size_t body = t.find("\n\n", starts[i]) + 2 + into;
            EXPECT_LT(body, i + 1 < starts.size() ? starts[i + 1] : t.size());
            // An 'x' becomes 'y' and anything else becomes 'x', so the byte is sure to differ
            // while the length stays the same.
            t[body] = t[body] == 'x' ? 'y' : 'x';
            return t;
        };
    };
    // Offset 5 is the first byte after "From ", so a changed separator still passes StartsWithFrom
    // and only its bytes tell. MessageMovedBack takes out the line end before message 2000 and
    // adds one at the end: the length holds, but the messages from 2000 on start one byte early.
    // FirstMessageRemoved is the one row that changes the length.
    const struct {
        const char* name;
        std::function<std::string(std::string)> change;
    } cases[] = {
        {"WrittenAgainUnchanged", [](std::string t) { return t; }},
        {"FirstMessageRemoved", [&](std::string t) { return t.substr(box.messages[0].size()); }},
        {"SeparatorRewrittenPastTheFirstBlock",
         [&](std::string t) { t[starts[2300] + 5] = 'S'; return t; }},  // "From Sender..."
        {"SeparatorOfTheLargeMessage", [&](std::string t) { t[starts[1200] + 5] = 'S'; return t; }},
        {"LastSeparator", [&](std::string t) { t[starts.back() + 5] = 'S'; return t; }},
        {"MessageMovedBack", [&](std::string t) { return t.erase(starts[2000] - 1, 1) + "\n"; }},
        {"ByteOfTheFirstChangedMessage", flipInBody(3, 0)},
        {"ByteOfAMovedMessage", flipInBody(7, 10)},
        {"ByteOfAKeptMessagePastTheFirstBlock", flipInBody(2300, 20)},
        {"ByteDeepInTheLargeMessage", flipInBody(1200, 20000)},
        {"ByteOfTheLastMessage", flipInBody(2399, 5)},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        WriteFile(mailbox_, text);
        const std::string oldRead = mailgen::Message(900, "earlier");
        WriteFile(mailRead_, oldRead);
        std::string marks(box.messages.size(), '.');
        // Message 3 is the first that changes, so the mailbox has to be rewritten from there on;
        // message 7 puts something into the read-mail file that a refused commit must take out
        // again.
        marks[3] = 'd';
        marks[7] = 'r';
        TestIndex index(box, marks);
        const std::string lock = mailbox_ + ".lock";
        // The lock carries the process id of this test, which is alive, so it does not pass for a
        // stale one and the commit has to wait.
        ASSERT_EQ(lockfile_create(lock.c_str(), 0, L_PID), L_SUCCESS);
        const std::string changed = c.change(text);
        // At each yield: once the copy is on disk and the journal says so,
        // the agent changes the mailbox and lets go of its lock.
        std::function<void()> watch = [&] {
            Journal j;
            for (const auto& journal : FilesNamed(state_ + "/corvane", "commit-", ".journal")) {
                // A journal in an earlier state means that the copy is not finished. A change made
                // then would be met while copying, which the test before this one covers.
                if (ReadJournal(journal, j) && j.state == Journal::kPrepared) {
                    // The mailbox is changed while the lock is still held, as an agent would do
                    // it. Returning without setting onYield again makes this happen once.
                    WriteFile(mailbox_, changed);
                    lockfile_remove(lock.c_str());
                    return;
                }
            }
            // Yield has cleared the callback, so it must be set again for the next look. The
            // captured reference to watch holds because watch outlives the commit.
            index.onYield = watch;
        };
        index.onYield = watch;
        const CommitOutcome out = Commit(index, mailRead_);
        // Already gone if the watcher got its turn. If the commit ended earlier, a lock left here
        // would fail the check below and the next round's lockfile_create.
        lockfile_remove(lock.c_str());
        // The row that writes the same bytes again must commit as usual, which shows that the
        // commit compares contents and does not refuse a file merely for having been written.
        if (changed == text) {
            EXPECT_EQ(out.result, 1) << out.failure;
            const mailgen::Outcome want = mailgen::Expect(box, marks, true);
            EXPECT_TRUE(SameText(ReadFile(mailbox_), want.mailbox));
            EXPECT_TRUE(SameText(ReadFile(mailRead_), oldRead + want.moved));
        } else {
            EXPECT_EQ(out.result, 0);
            EXPECT_EQ(out.failure, "The mailbox was changed by another program.\nThe mailbox was not changed.");
            EXPECT_TRUE(SameText(ReadFile(mailbox_), changed));
            EXPECT_TRUE(SameText(ReadFile(mailRead_), oldRead)) << "the moved message is taken back out";
        }
        ExpectNothingLeft();
    }
}

// --- the lock

TEST_F(RewriteTest, TheLockIsTakenUnderBothNamesOfALink) {
    const std::string target = dir_ + "/target";
    WriteFile(target, "x");
    fs::create_symlink(target, mailbox_);
    mailfile::MailboxLock lock;
    ASSERT_EQ(lock.Take(mailbox_, nullptr), mailfile::Status::kOk);
    EXPECT_TRUE(fs::exists(mailbox_ + ".lock"));
    EXPECT_TRUE(fs::exists(target + ".lock"));
    EXPECT_EQ(lock.Resolved(), target);
    // A delivery agent on either name waits.
    EXPECT_NE(lockfile_create((mailbox_ + ".lock").c_str(), 0, L_PID), L_SUCCESS);
    lock.Release();
    EXPECT_FALSE(fs::exists(mailbox_ + ".lock"));
    EXPECT_FALSE(fs::exists(target + ".lock"));
    // Held by an agent under the link's name: the lock is not had.
    ASSERT_EQ(lockfile_create((mailbox_ + ".lock").c_str(), 0, L_PID), L_SUCCESS);
    // Keeps the wait short, as the agent's lock is not let go while the test runs.
    setenv("CORVANE_LOCK_WAIT", "0.3", 1);
    // The same object is taken a second time after its release, and here it gets neither lock.
    EXPECT_EQ(lock.Take(mailbox_, nullptr), mailfile::Status::kBusy);
    unsetenv("CORVANE_LOCK_WAIT");
    EXPECT_FALSE(fs::exists(target + ".lock")) << "nothing is held after a failed wait";
    lockfile_remove((mailbox_ + ".lock").c_str());
}

// A lock is removed when its process has ended and it belongs to this user; the rows with one of
// the two missing expect it to stay.
struct StaleCase {
    const char* name;
    bool processEnded;
    bool ownLock;
    bool removed;
};

const StaleCase kStale[] = {
    {"OwnLockOfAnEndedProcessGoes", true, true, true},
    {"OwnLockOfALiveProcessStays", false, true, false},
    {"AnotherUsersLockStays", true, false, false},
};

void PrintTo(const StaleCase& c, std::ostream* os) { *os << c.name; }

class StaleLocks : public RewriteTest, public ::testing::WithParamInterface<StaleCase> {};

TEST_P(StaleLocks, OnlyThisUsersLocksOfEndedProcessesAreRemoved) {
    const StaleCase& c = GetParam();
    // Giving a file to another user is refused to ordinary users, so without root this row is
    // skipped and not failed.
    if (!c.ownLock && geteuid() != 0) GTEST_SKIP() << "a lock of another user needs root to be made";
    WriteFile(mailbox_, "x");
    // This test's own process stands for the live one.
    pid_t pid = getpid();
    if (c.processEnded) {
        pid = fork();
        // _exit leaves at once, without running the exit handlers or flushing the output buffers
        // that the child copied from the test.
        if (pid == 0) _exit(0);
        // Until it is waited for, an ended child stays in the process table and its id still looks
        // alive.
        waitpid(pid, nullptr, 0);
    }
    const std::string lock = mailbox_ + ".lock";
    // Written by hand in the form of a lock file with a process id: the number in decimal and a
    // line end.
    WriteFile(lock, std::to_string(pid) + "\n");
    if (!c.ownLock) {
        ASSERT_EQ(chown(lock.c_str(), 65534, 65534), 0);
    }
    // The return value is the number of locks removed.
    EXPECT_EQ(mailfile::RemoveStaleLocks(mailbox_), c.removed ? 1 : 0);
    EXPECT_EQ(fs::exists(lock), !c.removed);
}

INSTANTIATE_TEST_SUITE_P(Rewrite, StaleLocks, ::testing::ValuesIn(kStale),
                         [](const auto& info) { return std::string(info.param.name); });

// --- the journal

TEST(Journal, ReadsBackWhatWasWrittenAndRefusesATornOne) {
    char templ[] = "/tmp/corvane-journal-XXXXXX";
    ASSERT_NE(mkdtemp(templ), nullptr);
    const std::string path = std::string(templ) + "/j.journal";
    Journal j;
    j.state = Journal::kRewriting;
    // The journal is text, so a name with a line end and a percent sign in it must be written in a
    // way that cannot be taken for the end of the field, and must come back byte for byte.
    j.mailbox = "/var/mail/a name\nwith a line end and 100%";
    j.device = 2049;
    j.inode = 1234567;
    j.start = 17;
    // 8589934592, too large for 32 bits, so a length cut short on the way would show.
    j.indexedLength = 1LL << 33;
    // The top bit is set, so the value comes back right only if it is treated as unsigned all the
    // way.
    j.copySum = 0xfedcba9876543210ULL;
    j.sampleLength = 4096;
    ASSERT_TRUE(WriteJournal(path, j));
    Journal back;
    ASSERT_TRUE(ReadJournal(path, back));
    EXPECT_EQ(back.mailbox, j.mailbox);
    EXPECT_EQ(back.state, j.state);
    EXPECT_EQ(back.inode, j.inode);
    EXPECT_EQ(back.indexedLength, j.indexedLength);
    EXPECT_EQ(back.copySum, j.copySum);
    const std::string text = ReadFile(path);
    // Half the text, and all but the last three bytes: a journal torn near its very end must be
    // refused as well.
    for (const std::size_t cut : {text.size() / 2, text.size() - 3}) {
        WriteFile(path, text.substr(0, cut));
        EXPECT_FALSE(ReadJournal(path, back)) << "cut at " << cut;
    }
    std::string changed = text;
    // The length stays and one letter changes, so this is refused for its contents and not for
    // being short. The search relies on start having been set to 17 above.
    changed[text.find("start 17")] = 'S';
    WriteFile(path, changed);
    EXPECT_FALSE(ReadJournal(path, back));
    fs::remove_all(templ);
}

TEST(Journal, TheChecksumDoesNotDependOnHowTheBytesArrive) {
    std::string text;
    // Adding i / 13 keeps the bytes from repeating every 256, as i * 7 alone would.
    for (int i = 0; i < 1000; ++i) text += static_cast<char>(i * 7 + i / 13);
    Checksum whole;
    whole.Add(text);
    // Steps of 31, 32 and 33 make the pieces end before, on and after multiples of 32, and 999
    // leaves a last piece of one byte.
    for (const std::size_t step : {1u, 5u, 31u, 32u, 33u, 999u}) {
        Checksum parts;
        for (std::size_t at = 0; at < text.size(); at += step) parts.Add(text.substr(at, step));
        EXPECT_EQ(parts.Value(), whole.Value()) << "pieces of " << step;
    }
    Checksum other;
    // A single bit differs, in the middle of the text.
    text[500] ^= 1;
    other.Add(text);
    EXPECT_NE(other.Value(), whole.Value());
}

}  // namespace
