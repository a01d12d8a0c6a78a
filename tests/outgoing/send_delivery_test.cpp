// corvane-send's hand-over: to a sendmail program (its statuses, a mailer
// that hangs) and into a mailbox (the record, locks, links).  The program as
// a whole is run by tests/send/run_send_test.py.
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "delivery.h"

namespace fs = std::filesystem;

namespace {

// Tests the two ways a finished message leaves the program: into a mailer process and onto the end
// of a mailbox file. Shell scripts written into a directory of the test's own play the mailer and
// leave their arguments, input or process numbers in files there. A test reads those files back
// after the call returns, so it checks what really arrived as well as the status and reason in the
// Result. The mailbox tests likewise compare the file's bytes, its permissions and the lock files
// beside it.
std::string ReadFile(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

// Opening truncates, so a second call with the same path replaces the old content. The stream
// closes on return, which matters for scripts: Linux refuses to execute a file that is still open
// for writing.
void WriteFile(const fs::path& path, const std::string& text) {
    std::ofstream out(path, std::ios::binary);
    out << text;
}

class SendDelivery : public ::testing::Test {
protected:
    void SetUp() override {
        // mkdtemp writes the chosen name over the X's, so this has to be a writable array.
        char pattern[] = "/tmp/send-delivery-XXXXXX";
        // A fatal failure here keeps the test body from running; with dir_ still empty its files
        // would land in the working directory.
        ASSERT_NE(mkdtemp(pattern), nullptr);
        dir_ = pattern;
    }
    void TearDown() override { fs::remove_all(dir_); }

    // A sendmail stand-in: records its arguments and its input, says
    // something on stderr and exits with `status`.
    std::string FakeMailer(int status, bool reads = true) {
        // The name is fixed, so another call within a test replaces the script, and running it
        // overwrites the earlier args file.
        const fs::path script = dir_ / "fake-sendmail";
        // printf repeats its format for each argument, so args holds one argument a line and shows
        // where each begins. With `reads` false the script leaves its input untouched, and the
        // pipe loses its reader when it exits.
        WriteFile(script, "#!/bin/sh\nprintf '%s\\n' \"$@\" > '" + (dir_ / "args").string() + "'\n" +
                              (reads ? "cat > '" + (dir_ / "stdin").string() + "'\n" : std::string()) +
                              "echo 'fake: said something' >&2\nexit " + std::to_string(status) + "\n");
        fs::permissions(script, fs::perms::owner_all);
        return script.string();
    }

    fs::path dir_;
};

// The second recipient begins with a dash, to show that it reaches the mailer as an address and
// not as an option.
const mailer::Envelope kEnvelope{"alee@pc7.lab", {"bob@x", "-carl@y"}};
// The body holds a line that needs quoting in a mailbox, "From " with a blank, and a near miss
// with a colon.
const std::string kText = "From: alee@pc7.lab\nTo: bob@x\n\nFrom here\nFrom: not quoted\n";

// Signal 0 delivers nothing and only checks the process. EPERM still means that it exists, under
// another user. An ended process counts as existing until it is reaped.
bool ProcessExists(pid_t pid) { return ::kill(pid, 0) == 0 || errno == EPERM; }

TEST(SendCommandWords, SplitsAtBlanksWithQuotesGrouping) {
    // A run of blanks separates once, quotes are dropped after grouping, and an empty pair of
    // quotes still makes a word. Blanks alone give no word at all.
    const std::pair<const char*, std::vector<std::string>> cases[] = {
        {"/usr/sbin/sendmail", {"/usr/sbin/sendmail"}},
        {"msmtp -C /x/cfg", {"msmtp", "-C", "/x/cfg"}},
        {"msmtp  -C \"/a b/cfg\"", {"msmtp", "-C", "/a b/cfg"}},
        {"\"\" x", {"", "x"}},
        {"  ", {}},
    };
    for (const auto& [command, words] : cases) EXPECT_EQ(mailer::SplitCommand(command), words) << command;
}

TEST_F(SendDelivery, HandsTheMessageToSendmailWithTheEnvelope) {
    const mailer::Result r = mailer::HandToSendmail(FakeMailer(0), kEnvelope, kText, 60);
    EXPECT_FALSE(r.Failed()) << r.reason;
    // The "--" must come after the sender and before the recipients, or "-carl@y" would be read as
    // options. With -i, a line holding a single dot does not end the message.
    EXPECT_EQ(ReadFile(dir_ / "args"), "-i\n-f\nalee@pc7.lab\n--\nbob@x\n-carl@y\n");
    EXPECT_EQ(ReadFile(dir_ / "stdin"), kText);

    // no sender: no -f
    EXPECT_FALSE(mailer::HandToSendmail(FakeMailer(0), {"", {"bob@x"}}, kText, 0).Failed());
    // The limit of 0 passed above did not make the call fail, so 0 does not mean that time is up
    // at once.
    EXPECT_EQ(ReadFile(dir_ / "args"), "-i\n--\nbob@x\n");
}

TEST_F(SendDelivery, ReportsWhatWentWrongWithTheMailerInItsOwnStatus) {
    // The mailer's own exit status comes back unchanged, and what it wrote to stderr becomes part
    // of the reason.
    const mailer::Result failed = mailer::HandToSendmail(FakeMailer(75), kEnvelope, kText, 60);
    EXPECT_EQ(failed.status, 75);
    EXPECT_NE(failed.reason.find("exit status 75"), std::string::npos) << failed.reason;
    EXPECT_NE(failed.reason.find("fake: said something"), std::string::npos) << failed.reason;

    const mailer::Result missing = mailer::HandToSendmail((dir_ / "no-such-mailer").string(), kEnvelope, kText, 60);
    EXPECT_EQ(missing.status, mailer::kUnavailable);
    EXPECT_NE(missing.reason.find("Could not start the mailer"), std::string::npos) << missing.reason;
    EXPECT_EQ(mailer::HandToSendmail("", kEnvelope, kText, 60).status, mailer::kUnavailable);

    // A mailer that leaves before reading the message has not taken it.
    const std::string big(4 << 20, 'x');
    // 4 << 20 is 4194304 bytes, far more than a pipe holds by default, so the writer cannot finish
    // before the script exits. A short text could sit in the pipe unread without the writer
    // noticing. Exit status 0 alone is therefore not enough for success.
    const mailer::Result unread = mailer::HandToSendmail(FakeMailer(0, false), kEnvelope, big, 60);
    EXPECT_EQ(unread.status, mailer::kIoError);
    EXPECT_NE(unread.reason.find("did not take the whole message"), std::string::npos) << unread.reason;
}

TEST_F(SendDelivery, AMailerThatHangsIsStoppedWithAllItStarted) {
    // The mailer starts a helper in the background, then neither reads nor ends.
    const fs::path script = dir_ / "hanging-sendmail";
    const fs::path helperPid = dir_ / "helper.pid";
    // $! is the helper's process number and $$ the shell's own. The wait keeps the shell alive as
    // long as its helper, 300 seconds, far past the limit of 1 second.
    WriteFile(script, "#!/bin/sh\nsleep 300 &\necho $! > '" + helperPid.string() + "'\necho $$ > '" +
                          (dir_ / "mailer.pid").string() + "'\nwait\n");
    fs::permissions(script, fs::perms::owner_all);
    for (const std::string& text : {kText, std::string(4 << 20, 'x')}) {  // one fits the pipe, one does not
        const auto start = std::chrono::steady_clock::now();
        const mailer::Result r = mailer::HandToSendmail(script.string(), kEnvelope, text, 1);
        const auto took = std::chrono::steady_clock::now() - start;
        EXPECT_EQ(r.status, mailer::kTempFail);
        EXPECT_NE(r.reason.find("did not finish within 1 seconds"), std::string::npos) << r.reason;
        // A wide margin for a slow machine, yet far below the helper's 300 seconds, so waiting for
        // the helper to end would fail here.
        EXPECT_LT(took, std::chrono::seconds(20));
        const pid_t helper = std::stoi(ReadFile(helperPid));
        // Polls for up to 100 times 20 ms, 2 seconds, since a killed process stays visible until
        // its new parent reaps it.
        for (int i = 0; i < 100 && ProcessExists(helper); ++i) ::usleep(20000);
        EXPECT_FALSE(ProcessExists(helper)) << "the mailer's helper outlived it";
    }
}

TEST_F(SendDelivery, MboxEntryHasAFromLineQuotesFromAndEndsWithAnEmptyLine) {
    // The From_ line carries local time, so the zone is fixed to make the expected text exact;
    // tzset makes the C library read TZ again.
    setenv("TZ", "UTC", 1);
    tzset();
    const std::time_t when = 694706709;  // Mon Jan  6 14:05:09 1992 UTC
    EXPECT_EQ(mailer::MboxEntry("alee@pc7.lab", kText, when),
              "From alee@pc7.lab Mon Jan  6 14:05:09 1992\n"
              "From: alee@pc7.lab\nTo: bob@x\n\n>From here\nFrom: not quoted\n\n");
    const std::string entry = mailer::MboxEntry("alee@pc7.lab", "To: bob@x\n\nno line end", when);
    // Only what follows the From_ line is compared. The unfinished last line gets its own line end
    // and then the empty line that closes the record.
    EXPECT_EQ(entry.substr(entry.find('\n') + 1), "To: bob@x\n\nno line end\n\n");
    unsetenv("TZ");
    tzset();
}

TEST_F(SendDelivery, AppendsToAMailboxUnderItsLock) {
    const fs::path box = dir_ / "mbox";
    ASSERT_FALSE(mailer::AppendToMailbox(box.string(), "alee@pc7.lab", kText).Failed());
    // A mailbox made by the append is readable and writable by its owner only.
    EXPECT_EQ(fs::status(box).permissions() & fs::perms::all, fs::perms::owner_read | fs::perms::owner_write);
    EXPECT_FALSE(fs::exists(dir_ / "mbox.lock"));
    const std::string first = ReadFile(box);
    // rfind with position 0 can match only at the start, so this is a prefix test.
    ASSERT_EQ(first.rfind("From alee@pc7.lab ", 0), 0u) << first;
    EXPECT_NE(first.find("\n>From here\n"), std::string::npos);

    // The next record starts after an empty line, whatever the last one ended with.
    for (const std::string& before : {std::string("no end"), std::string("one end\n")}) {
        WriteFile(box, "From x Mon Jan  6 14:05:09 1992\nTo: y\n\n" + before);
        ASSERT_FALSE(mailer::AppendToMailbox(box.string(), "alee@pc7.lab", kText).Failed());
        const std::string text = ReadFile(box);
        // "no end" needs two line ends before the new record and "one end\n" needs one; both must
        // come out as the same text.
        EXPECT_NE(text.find("end\n\nFrom alee@pc7.lab "), std::string::npos) << text;
    }

    EXPECT_EQ(mailer::AppendToMailbox(dir_.string(), "a@x", kText).status, mailer::kCantCreate);  // a directory
    EXPECT_TRUE(mailer::AppendToMailbox((dir_ / "missing" / "mbox").string(), "a@x", kText).Failed());
    ASSERT_EQ(::mkfifo((dir_ / "fifo").c_str(), 0600), 0);
    // Opening a FIFO for writing alone blocks while it has no reader, so this call must return
    // with a refusal and not hang.
    EXPECT_EQ(mailer::AppendToMailbox((dir_ / "fifo").string(), "a@x", kText).status, mailer::kCantCreate);
}

TEST_F(SendDelivery, NoMailboxIsMadeThroughASymbolicLink) {
    // A link to nowhere: refused, nothing made at its target.
    fs::create_symlink(dir_ / "target", dir_ / "dangling");
    const mailer::Result r = mailer::AppendToMailbox((dir_ / "dangling").string(), "a@x", kText);
    EXPECT_EQ(r.status, mailer::kCantCreate) << r.reason;
    EXPECT_FALSE(fs::exists(dir_ / "target"));

    // A link to the user's existing mailbox: appended to, locked under both names.
    WriteFile(dir_ / "real", "");
    fs::create_symlink(dir_ / "real", dir_ / "link");
    ASSERT_FALSE(mailer::AppendToMailbox((dir_ / "link").string(), "a@x", kText).Failed());
    EXPECT_EQ(ReadFile(dir_ / "real").rfind("From a@x ", 0), 0u);
    // The append went through the link and did not put a new file in its place.
    EXPECT_TRUE(fs::is_symlink(dir_ / "link"));

    // While a delivery agent holds the real name's lock, nothing is appended.
    WriteFile(dir_ / "real.lock", "0\n");
    const std::string before = ReadFile(dir_ / "real");
    // The lock lies beside the target, not beside the link, so a lock taken under the link's name
    // alone would miss it.
    EXPECT_EQ(mailer::AppendToMailbox((dir_ / "link").string(), "a@x", kText).status, mailer::kTempFail);
    EXPECT_EQ(ReadFile(dir_ / "real"), before);
    // A lock held by someone else must survive the failed attempt.
    EXPECT_TRUE(fs::exists(dir_ / "real.lock"));
}

}  // namespace
