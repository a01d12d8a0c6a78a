// The mail files' rules on their own: the From_ line read and written,
// header fields, what sets a new message apart, taking back a failed
// append, and the private directories.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "mailfile/append.h"
#include "mailfile/blockio.h"
#include "mailfile/directory.h"
#include "mailfile/fromline.h"
#include "mailfile/header.h"

namespace {

namespace fs = std::filesystem;

std::string ReadFile(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

void WriteFile(const std::string& path, const std::string& text) { std::ofstream(path, std::ios::binary) << text; }

class TempDir : public ::testing::Test {
protected:
    void SetUp() override {
        char templ[] = "/tmp/corvane-mailfile-XXXXXX";
        ASSERT_NE(mkdtemp(templ), nullptr);
        dir_ = templ;
    }
    void TearDown() override {
        std::error_code ec;
        fs::remove_all(dir_, ec);
    }
    std::string Path(const std::string& name) const { return dir_ + "/" + name; }
    std::string dir_;
};

// --- the From_ line

struct SeparatorCase {
    const char* line;
    bool afterBlank;  // starts a message after an empty line
    bool otherwise;   // starts one after any other line
    bool atStart;     // taken for a message's separator line where one starts
};

const SeparatorCase kSeparators[] = {
    {"From alee@pc7.lab Mon Jan  6 14:05:09 1992\n", true, true, true},
    {"From alee@pc7.lab Mon Jan  6 14:05:09 1992", true, true, true},  // no line end yet
    {"From bob at example.org Mon Jan  6 14:05:09 1992\n", true, true, true},  // a list archive's
    {"From a@b Mon Jan  6 14:05:09 EST 1992\n", true, true, true},             // the zone before the year
    {"From a@b Mon Jan  6 14:05:09 1992 +0100\r\n", true, true, true},
    {"From my point of view, this is wrong\n", false, true, true},  // a body line after an empty line
    {"From a@b Mon Jan 32 14:05:09 1992\n", false, true, true},
    {"From a@b Mon Jan  6 14:05 1992\n", false, true, true},
    {"From a@b Mon Jan  6 14:05:09 1992 and more\n", false, true, true},
    {"From\n", false, true, true},
    {"From: alee@pc7.lab\n", false, false, false},
    {"Fromage\n", false, false, false},
    {">From a@b Mon Jan  6 14:05:09 1992\n", false, false, false},
    {"  From a@b Mon Jan  6 14:05:09 1992\n", false, false, true},  // a header line that the index splits at
    {"\tFrom x\n", false, false, true},
};

TEST(FromLine, SeparatorsAsTheIndexTakesThem) {
    for (const SeparatorCase& c : kSeparators) {
        SCOPED_TRACE(c.line);
        EXPECT_EQ(mailfile::StartsMessage(c.line, true), c.afterBlank);
        EXPECT_EQ(mailfile::StartsMessage(c.line, false), c.otherwise);
        EXPECT_EQ(mailfile::IsSeparatorLine(c.line), c.atStart);
    }
}

TEST(FromLine, WrittenLinesAreWellFormedWhateverTheSender) {
    setenv("TZ", "UTC", 1);
    tzset();
    const std::time_t when = 694706709;  // Mon Jan  6 14:05:09 1992 UTC
    EXPECT_EQ(mailfile::FromLine("alee@pc7.lab", when), "From alee@pc7.lab Mon Jan  6 14:05:09 1992\n");
    EXPECT_EQ(mailfile::FromLine("Ann Lee\t<a@b>", when), "From Ann_Lee_<a@b> Mon Jan  6 14:05:09 1992\n");
    EXPECT_EQ(mailfile::FromLine("", when), "From MAILER-DAEMON Mon Jan  6 14:05:09 1992\n");
    for (const char* sender : {"a@b", "x y z", "", "at"})
        EXPECT_TRUE(mailfile::StartsMessage(mailfile::FromLine(sender, when), true)) << sender;
    unsetenv("TZ");
    tzset();
}

TEST(FromLine, QuotedTextHasNoLineThatStartsAMessage) {
    const std::string text = "From: a@b\nFrom here\n>From there\n\nFrom a@b Mon Jan  6 14:05:09 1992\nFrom";
    const std::string quoted = mailfile::QuoteFromLines(text);
    EXPECT_EQ(quoted, "From: a@b\n>From here\n>From there\n\n>From a@b Mon Jan  6 14:05:09 1992\nFrom");
    std::istringstream lines(quoted);
    for (std::string line; std::getline(lines, line);)
        if (line != "From") EXPECT_FALSE(mailfile::StartsMessage(line + "\n", false)) << line;
    EXPECT_EQ(mailfile::QuoteFromLines("From the end"), ">From the end");
}

TEST(FromLine, AMessagesOwnTextStartsAfterTheMailboxsLines) {
    EXPECT_EQ(mailfile::WithoutSeparatorLines("\x01\x01\x01\x01\nFrom a@b Mon Jan  6 14:05:09 1992\r\nFrom: a@b\n\nFrom x\n"),
              "From: a@b\n\nFrom x\n");
    EXPECT_EQ(mailfile::WithoutSeparatorLines("From a@b"), "");
    EXPECT_EQ(mailfile::WithoutSeparatorLines("Subject: s\n"), "Subject: s\n");
    // The index's rule: "From" and any white space starts a message, a
    // control line has 0x01 first; "From:" and a line with 0x01 second are
    // the message's own.
    EXPECT_EQ(mailfile::WithoutSeparatorLines("From\ta@b Mon Jan  6 14:05:09 1992\nFrom: a@b\n"), "From: a@b\n");
    EXPECT_EQ(mailfile::WithoutSeparatorLines("X\x01y\nFrom: a@b\n"), "X\x01y\nFrom: a@b\n");
}

// --- header fields

struct FieldCase {
    const char* line;
    const char* name;
    bool mime;
};

// The two readers this replaced disagreed on the blank before the colon
// (older mail writes it), on a "Content-" line without a colon and on a
// name with a blank in it.
const FieldCase kFields[] = {
    {"Content-Type: text/plain\n", "Content-Type", true},
    {"content-transfer-encoding: base64\n", "content-transfer-encoding", true},
    {"MIME-Version: 1.0\n", "MIME-Version", true},
    {"Mime-version:1.0\n", "Mime-version", true},
    {"Content-Type : text/plain\n", "Content-Type", true},
    {"Content-Type\n", "", false},
    {"Content-Description text: x\n", "", false},
    {"Content-: x\n", "Content-", false},
    {"MIME-Versions: 1\n", "MIME-Versions", false},
    {"X-Content-Type: x\n", "X-Content-Type", false},
    {" Content-Type: x\n", "", false},
    {": no name\n", "", false},
};

TEST(Header, FieldNamesAndTheMimeLabels) {
    for (const FieldCase& c : kFields) {
        SCOPED_TRACE(c.line);
        EXPECT_EQ(mailfile::FieldName(c.line), c.name);
        EXPECT_EQ(mailfile::IsMimeField(c.line), c.mime);
    }
}

TEST(Header, ContinuationLinesJoinTheFieldBefore) {
    std::vector<std::string> fields;
    for (const char* line : {" stray\n", "To: a,\n", " b,\n", "\tc\n", "Subject: s\n"})
        mailfile::AddHeaderLine(fields, line);
    EXPECT_EQ(fields, (std::vector<std::string>{" stray\n", "To: a,\n b,\n\tc\n", "Subject: s\n"}));
}

// --- reading forward in blocks

// 10,000 bytes, none like its neighbours, so that a byte from the wrong
// place shows.
std::string Pattern() {
    std::string text(10000, '\0');
    for (std::size_t i = 0; i < text.size(); ++i) text[i] = static_cast<char>('a' + (i * 7 + i / 26) % 26);
    return text;
}

class Blocks : public TempDir {
protected:
    void SetUp() override {
        TempDir::SetUp();
        WriteFile(Path("f"), text_);
        fd_ = ::open(Path("f").c_str(), O_RDONLY);
        ASSERT_GE(fd_, 0);
    }
    void TearDown() override {
        if (fd_ >= 0) ::close(fd_);
        TempDir::TearDown();
    }
    const std::string text_ = Pattern();
    int fd_ = -1;
};

// Looks in order, across the ends of 4096-byte blocks, past the file's end,
// and back: always the file's own bytes from there.
TEST_F(Blocks, WhatIsAtHandIsTheFilesBytesFromThere) {
    mailfile::ForwardReader in(fd_, 4096);
    const struct {
        mailfile::Offset at;
        std::size_t want, least;
    } looks[] = {
        {0, 1, 4096},       // a whole block read
        {4000, 256, 256},   // straddles the block's end: the rest moves to the front
        {4090, 10, 10},
        {8190, 4096, 1810}, // the file ends first
        {10000, 1, 0},      // at its end
        {12000, 5, 0},      // past it
        {100, 50, 50},      // behind what is at hand: read again
    };
    for (const auto& l : looks) {
        SCOPED_TRACE(l.at);
        const std::string_view bytes = in.At(l.at, l.want);
        EXPECT_GE(bytes.size(), l.least);
        const std::size_t from = std::min<std::size_t>(static_cast<std::size_t>(l.at), text_.size());
        EXPECT_EQ(bytes, std::string_view(text_).substr(from, bytes.size()));
    }
    EXPECT_FALSE(in.Failed());
}

TEST_F(Blocks, ARangeIsCopiedWholeOrSaysWhereItStopped) {
    const struct {
        mailfile::Offset from, to;
        int refuseAt;  // the block the receiver refuses (0: none)
        mailfile::CopyStatus status;
        mailfile::Offset reached;
    } cases[] = {
        {0, -1, 0, mailfile::CopyStatus::kDone, 10000},
        {3, 9000, 0, mailfile::CopyStatus::kDone, 9000},
        {500, 500, 0, mailfile::CopyStatus::kDone, 500},
        {9000, 20000, 0, mailfile::CopyStatus::kShort, 10000},
        {0, 10000, 2, mailfile::CopyStatus::kRefused, 4096},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::to_string(c.from) + " to " + std::to_string(c.to));
        mailfile::ForwardReader in(fd_, 4096);
        std::string got;
        int blocks = 0;
        mailfile::Offset reached = -1;
        const auto take = [&](std::string_view bytes) {
            if (++blocks == c.refuseAt) return false;
            got += bytes;
            return true;
        };
        EXPECT_EQ(mailfile::CopyRange(in, c.from, c.to, take, &reached), c.status);
        EXPECT_EQ(reached, c.reached);
        EXPECT_EQ(got, text_.substr(static_cast<std::size_t>(c.from), static_cast<std::size_t>(c.reached - c.from)));
    }
}

TEST_F(Blocks, AReadThatFailsIsNotTakenForTheEnd) {
    const int directory = ::open(dir_.c_str(), O_RDONLY | O_DIRECTORY);
    ASSERT_GE(directory, 0);
    mailfile::ForwardReader in(directory);
    EXPECT_EQ(mailfile::CopyRange(in, 0, 100, [](std::string_view) { return true; }), mailfile::CopyStatus::kReadFailed);
    EXPECT_TRUE(in.Failed());
    ::close(directory);
}

// --- what sets a new message apart

struct LeadCase {
    const char* ends;
    const char* ownLine;
    const char* emptyLine;
};

const LeadCase kLeads[] = {
    {"", "", ""},
    {"x", "\n", "\n\n"},
    {"x\n", "", "\n"},
    {"x\n\n", "", ""},
    {"\n", "", ""},
    {"x\r", "\n", "\n\n"},
    {"x\r\n", "", "\n"},
    {"x\n \n", "", "\n"},  // a line of blanks: other readers want an empty one
};

class Leads : public TempDir {};

TEST_F(Leads, AfterWhatTheFileEndsWith) {
    for (const LeadCase& c : kLeads) {
        SCOPED_TRACE(::testing::PrintToString(std::string(c.ends)));
        const std::string path = Path("f");
        WriteFile(path, c.ends);
        const int fd = ::open(path.c_str(), O_RDONLY);
        ASSERT_GE(fd, 0);
        const auto size = static_cast<mailfile::Offset>(std::string(c.ends).size());
        EXPECT_EQ(mailfile::LeadAt(fd, size, mailfile::Separation::kOwnLine), c.ownLine);
        EXPECT_EQ(mailfile::LeadAt(fd, size, mailfile::Separation::kEmptyLine), c.emptyLine);
        ::close(fd);
    }
}

// --- appending

class Append : public TempDir {
protected:
    void SetUp() override {
        TempDir::SetUp();
        setenv("CORVANE_LOCK_WAIT", "0.2", 1);
    }
    void TearDown() override {
        unsetenv("CORVANE_LOCK_WAIT");
        TempDir::TearDown();
    }
};

TEST_F(Append, AMessageIsSetApartAndTheFileMadePrivate) {
    const std::string box = Path("box");
    umask(0);
    mailfile::AppendSpan span;
    EXPECT_EQ(mailfile::AppendMessage(box, "From a@b Mon Jan  6 14:05:09 1992\n\none\n",
                                      mailfile::Separation::kEmptyLine, nullptr, &span),
              mailfile::Status::kOk);
    umask(022);
    EXPECT_EQ(fs::status(box).permissions() & fs::perms::all, fs::perms::owner_read | fs::perms::owner_write);
    EXPECT_TRUE(span.created);
    EXPECT_EQ(span.before, 0);
    EXPECT_EQ(mailfile::AppendMessage(box, "From c@d Mon Jan  6 14:05:09 1992\n\ntwo\n",
                                      mailfile::Separation::kEmptyLine, nullptr, &span),
              mailfile::Status::kOk);
    EXPECT_EQ(ReadFile(box),
              "From a@b Mon Jan  6 14:05:09 1992\n\none\n\nFrom c@d Mon Jan  6 14:05:09 1992\n\ntwo\n");
    EXPECT_FALSE(span.created);
    EXPECT_FALSE(fs::exists(box + ".lock"));
}

// A write that the file-size limit cuts short leaves the file as it was,
// and the limit's signal does not end the program.
TEST_F(Append, AFailedWriteIsTakenBack) {
    const std::string box = Path("box");
    const std::string before = "From a@b Mon Jan  6 14:05:09 1992\n\nkept\n";
    WriteFile(box, before);
    const pid_t child = fork();
    if (child == 0) {
        const rlimit limit{before.size() + 10, RLIM_INFINITY};
        setrlimit(RLIMIT_FSIZE, &limit);
        const mailfile::Status status =
            mailfile::AppendMessage(box, std::string(4096, 'x'), mailfile::Separation::kEmptyLine, nullptr);
        _exit(status == mailfile::Status::kWriteFailed ? 0 : 1);
    }
    int status = 0;
    ASSERT_EQ(waitpid(child, &status, 0), child);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "not told as a write taken back";
    EXPECT_EQ(ReadFile(box), before);
}

TEST_F(Append, ARecordIsTakenBackOnlyWhileNothingCameAfterIt) {
    const std::string box = Path("box");
    WriteFile(box, "old\n");
    mailfile::AppendSpan span;
    ASSERT_EQ(mailfile::AppendMessage(box, "From a@b Mon Jan  6 14:05:09 1992\n\nnew\n",
                                      mailfile::Separation::kEmptyLine, nullptr, &span),
              mailfile::Status::kOk);
    EXPECT_EQ(mailfile::TakeBackAppend(box, span, nullptr), mailfile::Status::kOk);
    EXPECT_EQ(ReadFile(box), "old\n");

    ASSERT_EQ(mailfile::AppendMessage(box, "From a@b Mon Jan  6 14:05:09 1992\n\nnew\n",
                                      mailfile::Separation::kEmptyLine, nullptr, &span),
              mailfile::Status::kOk);
    const std::string delivered = ReadFile(box) + "\nFrom agent Mon Jan  6 14:05:10 1992\n\nlate\n";
    WriteFile(box, delivered);
    EXPECT_EQ(mailfile::TakeBackAppend(box, span, nullptr), mailfile::Status::kWriteFailed);
    EXPECT_EQ(ReadFile(box), delivered);

    // A file the record made goes with it.
    const std::string made = Path("made");
    ASSERT_EQ(mailfile::AppendMessage(made, "From a@b Mon Jan  6 14:05:09 1992\n\nnew\n",
                                      mailfile::Separation::kEmptyLine, nullptr, &span),
              mailfile::Status::kOk);
    EXPECT_EQ(mailfile::TakeBackAppend(made, span, nullptr), mailfile::Status::kOk);
    EXPECT_FALSE(fs::exists(made));
}

// Write hands a copy of the lock's descriptor to stdio and closes it
// before a take-back: the fcntl lock must outlive that copy, or an agent
// could append between the close and the cut.
TEST_F(Append, TheLockOutlivesACopyOfItsDescriptor) {
    const std::string box = Path("box");
    WriteFile(box, "x\n");
    mailfile::MailboxLock lock;
    ASSERT_EQ(lock.Take(box, nullptr), mailfile::Status::kOk);
    ::close(::dup(lock.Descriptor()));
    const pid_t child = fork();
    if (child == 0) {
        const int fd = ::open(box.c_str(), O_RDWR);
        struct flock region {};
        region.l_type = F_WRLCK;
        region.l_whence = SEEK_SET;
        _exit(fd >= 0 && fcntl(fd, F_SETLK, &region) != 0 ? 0 : 1);
    }
    int status = 0;
    ASSERT_EQ(waitpid(child, &status, 0), child);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "another program got the lock";
    EXPECT_TRUE(fs::exists(box + ".lock"));
    lock.Release();
    EXPECT_FALSE(fs::exists(box + ".lock"));
}

// How long a lock is waited for, as CORVANE_LOCK_WAIT says: seconds in
// the C form whatever the locale; anything else, or more than an hour,
// leaves the five seconds.
TEST(LockWait, TheEnvironmentSetsItWithinBounds) {
    const struct {
        const char* value;
        long long ms;
    } cases[] = {
        {nullptr, 5000}, {"2", 2000}, {"0.25", 250}, {"0", 0},     {"3600", 3600000}, {"3601", 5000},
        {"-1", 5000},    {"", 5000},  {"1,5", 5000}, {"1e3", 5000}, {"2s", 5000},       {" 2", 5000},
    };
    for (const auto& c : cases) {
        if (c.value != nullptr) setenv("CORVANE_LOCK_WAIT", c.value, 1);
        else unsetenv("CORVANE_LOCK_WAIT");
        EXPECT_EQ(mailfile::LockWait().count(), c.ms) << (c.value ? c.value : "(unset)");
    }
    unsetenv("CORVANE_LOCK_WAIT");
}

// --- private directories

class Directories : public TempDir {};

TEST_F(Directories, APrivateDirectoryIsTheUsersAloneOrRefused) {
    const std::string made = Path("made");
    umask(0);
    EXPECT_TRUE(mailfile::MakePrivateDirectory(made));
    umask(022);
    EXPECT_EQ(fs::status(made).permissions() & fs::perms::all, fs::perms::owner_all);
    // One that others may enter is closed to them.
    const std::string open = Path("open");
    fs::create_directory(open);
    fs::permissions(open, fs::perms::all);
    EXPECT_TRUE(mailfile::MakePrivateDirectory(open));
    EXPECT_EQ(fs::status(open).permissions() & fs::perms::all, fs::perms::owner_all);
    // A link, even to a private directory of the user's, and a file are refused.
    fs::create_directory_symlink(made, Path("link"));
    EXPECT_FALSE(mailfile::MakePrivateDirectory(Path("link")));
    WriteFile(Path("file"), "");
    EXPECT_FALSE(mailfile::MakePrivateDirectory(Path("file")));
    EXPECT_FALSE(mailfile::MakePrivateDirectory(Path("missing/dir")));
    if (geteuid() == 0) {
        const std::string others = Path("others");
        fs::create_directory(others);
        fs::permissions(others, fs::perms::all);
        ASSERT_EQ(chown(others.c_str(), 65534, 65534), 0);
        EXPECT_FALSE(mailfile::MakePrivateDirectory(others));
        EXPECT_EQ(fs::status(others).permissions() & fs::perms::all, fs::perms::all) << "another's mode was changed";
    }
}

TEST_F(Directories, TheStateDirectoryIsMadeOnlyWhenAskedFor) {
    setenv("XDG_STATE_HOME", Path("state").c_str(), 1);
    EXPECT_EQ(mailfile::StateDirectory(false), "");
    EXPECT_FALSE(fs::exists(Path("state")));
    EXPECT_EQ(mailfile::StateDirectory(), Path("state") + "/corvane");
    EXPECT_EQ(mailfile::StateDirectory(false), Path("state") + "/corvane");
    // A relative XDG_STATE_HOME is not used: the one under HOME is.
    setenv("XDG_STATE_HOME", "state", 1);
    setenv("HOME", dir_.c_str(), 1);
    EXPECT_EQ(mailfile::StateDirectory(), Path(".local/state/corvane"));
    unsetenv("XDG_STATE_HOME");
}

// The program's temporary files and the viewer's opened attachments: under
// the runtime directory, made the user's alone; a relative runtime
// directory would follow the working directory, so the one in /tmp is used.
TEST_F(Directories, TheRuntimeDirectoryIsPrivateAndNeverRelative) {
    const char* before = getenv("XDG_RUNTIME_DIR");
    const std::string saved = before != nullptr ? before : "";
    fs::create_directory(Path("run"));
    setenv("XDG_RUNTIME_DIR", Path("run").c_str(), 1);
    EXPECT_EQ(mailfile::RuntimeDirectory(), Path("run") + "/corvane");
    EXPECT_EQ(fs::status(Path("run/corvane")).permissions() & fs::perms::all, fs::perms::owner_all);
    const fs::path cwd = fs::current_path();
    fs::current_path(dir_);  // where "run" would be found
    setenv("XDG_RUNTIME_DIR", "run", 1);
    EXPECT_EQ(mailfile::RuntimeDirectory(), "/tmp/corvane-" + std::to_string(geteuid()));
    fs::current_path(cwd);
    if (before != nullptr) setenv("XDG_RUNTIME_DIR", saved.c_str(), 1);
    else unsetenv("XDG_RUNTIME_DIR");
}

}  // namespace
