// corvane-send's hand-over: to a sendmail program, into a mailbox, and the
// program's own exit status and file handling.
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "delivery.h"
#include "reader.h"

namespace fs = std::filesystem;

namespace {

std::string ReadFile(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

void WriteFile(const fs::path& path, const std::string& text) {
    std::ofstream out(path, std::ios::binary);
    out << text;
}

class SendDelivery : public ::testing::Test {
protected:
    void SetUp() override {
        char pattern[] = "/tmp/send-delivery-XXXXXX";
        ASSERT_NE(mkdtemp(pattern), nullptr);
        dir_ = pattern;
    }
    void TearDown() override { fs::remove_all(dir_); }

    // A sendmail stand-in: records its arguments and its input, says
    // something on stderr and exits with `status`.
    std::string FakeMailer(int status, bool reads = true) {
        const fs::path script = dir_ / "fake-sendmail";
        WriteFile(script, "#!/bin/sh\nprintf '%s\\n' \"$@\" > '" + (dir_ / "args").string() + "'\n" +
                              (reads ? "cat > '" + (dir_ / "stdin").string() + "'\n" : std::string()) +
                              "echo 'fake: said something' >&2\nexit " + std::to_string(status) + "\n");
        fs::permissions(script, fs::perms::owner_all);
        return script.string();
    }

    fs::path dir_;
};

mailer::Outgoing Sample() {
    mailer::Outgoing m;
    m.sender = "alee@pc7.lab";
    m.recipients = {"bob@x", "-carl@y"};
    m.message = "From: alee@pc7.lab\nTo: bob@x\n\nFrom here\nFrom: not quoted\n";
    return m;
}

TEST(SendCommandWords, SplitsAtBlanksWithQuotesGrouping) {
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
    const mailer::Outgoing m = Sample();
    EXPECT_EQ(mailer::HandToSendmail(FakeMailer(0), m), "");
    EXPECT_EQ(ReadFile(dir_ / "args"), "-i\n-f\nalee@pc7.lab\n--\nbob@x\n-carl@y\n");
    EXPECT_EQ(ReadFile(dir_ / "stdin"), m.message);
}

TEST_F(SendDelivery, NoSenderMeansNoDashF) {
    mailer::Outgoing m = Sample();
    m.sender.clear();
    EXPECT_EQ(mailer::HandToSendmail(FakeMailer(0), m), "");
    EXPECT_EQ(ReadFile(dir_ / "args"), "-i\n--\nbob@x\n-carl@y\n");
}

TEST_F(SendDelivery, ReportsWhatWentWrongWithTheMailer) {
    const std::string failed = mailer::HandToSendmail(FakeMailer(3), Sample());
    EXPECT_NE(failed.find("exit status 3"), std::string::npos) << failed;
    EXPECT_NE(failed.find("fake: said something"), std::string::npos) << failed;

    const std::string missing = mailer::HandToSendmail((dir_ / "no-such-mailer").string(), Sample());
    EXPECT_NE(missing.find("Could not start the mailer"), std::string::npos) << missing;

    EXPECT_NE(mailer::HandToSendmail("", Sample()), "");

    // A mailer that leaves before reading the message has not taken it.
    mailer::Outgoing big = Sample();
    big.message.assign(4 << 20, 'x');
    const std::string unread = mailer::HandToSendmail(FakeMailer(0, false), big);
    EXPECT_NE(unread.find("did not take the whole message"), std::string::npos) << unread;
}

TEST_F(SendDelivery, MboxEntryHasAFromLineQuotesFromAndEndsWithAnEmptyLine) {
    setenv("TZ", "UTC", 1);
    tzset();
    const std::time_t when = 694706709;  // Mon Jan  6 14:05:09 1992 UTC
    EXPECT_EQ(mailer::MboxEntry(Sample(), when),
              "From alee@pc7.lab Mon Jan  6 14:05:09 1992\n"
              "From: alee@pc7.lab\nTo: bob@x\n\n>From here\nFrom: not quoted\n\n");
    mailer::Outgoing unterminated = Sample();
    unterminated.message = "To: bob@x\n\nno line end";
    const std::string entry = mailer::MboxEntry(unterminated, when);
    EXPECT_EQ(entry.substr(entry.find('\n') + 1), "To: bob@x\n\nno line end\n\n");
    unsetenv("TZ");
    tzset();
}

TEST_F(SendDelivery, AppendsToAMailboxUnderItsLock) {
    const fs::path box = dir_ / "mbox";
    ASSERT_EQ(mailer::AppendToMailbox(box.string(), Sample()), "");
    EXPECT_EQ(fs::status(box).permissions() & fs::perms::all, fs::perms::owner_read | fs::perms::owner_write);
    EXPECT_FALSE(fs::exists(dir_ / "mbox.lock"));
    const std::string first = ReadFile(box);
    ASSERT_EQ(first.rfind("From alee@pc7.lab ", 0), 0u) << first;
    EXPECT_NE(first.find("\n>From here\n"), std::string::npos);

    // An earlier message without its last line end gets one before the next.
    WriteFile(box, "From x Mon Jan  6 14:05:09 1992\nTo: y\n\nno end");
    ASSERT_EQ(mailer::AppendToMailbox(box.string(), Sample()), "");
    const std::string second = ReadFile(box);
    EXPECT_NE(second.find("no end\nFrom alee@pc7.lab "), std::string::npos) << second;

    EXPECT_NE(mailer::AppendToMailbox(dir_.string(), Sample()), "");  // a directory is no mailbox
    EXPECT_NE(mailer::AppendToMailbox((dir_ / "missing" / "mbox").string(), Sample()), "");
}

// The program as the mail program starts it.
int RunSend(const std::vector<std::string>& args) {
    std::string command = "env -u DISPLAY -u WAYLAND_DISPLAY '" CORVANE_SEND "'";
    for (const auto& a : args) command += " '" + a + "'";
    command += " 2>/dev/null";
    const int status = std::system(command.c_str());
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

TEST_F(SendDelivery, ExitsWithZeroOnlyWhenTheMessageWasHandedOver) {
    const fs::path copy = dir_ / "tmp0002.tqx";
    const std::string text = "X-Mailer: Corvane V1.01\nFrom: a@x\nTo: bob\n    carl@y\n\nhello\n";
    WriteFile(copy, text);
    const fs::path box = dir_ / "out";
    EXPECT_EQ(RunSend({"--mbox", box.string(), "-t", "-f", copy.string()}), 0);
    EXPECT_NE(ReadFile(box).find("To: bob, carl@y\n"), std::string::npos);
    EXPECT_EQ(ReadFile(copy), text);  // the copy is left for the mail program to remove

    EXPECT_EQ(RunSend({"--sendmail", FakeMailer(0), "-t", "-f", copy.string()}), 0);
    EXPECT_EQ(ReadFile(dir_ / "args"), "-i\n-f\na@x\n--\nbob\ncarl@y\n");
    EXPECT_EQ(RunSend({"--sendmail=" + FakeMailer(1), "-t", "-f", copy.string()}), 1);

    WriteFile(copy, "From: a@x\nSubject: nobody\n\nhello\n");
    EXPECT_EQ(RunSend({"--mbox", box.string(), "-t", "-f", copy.string()}), 1);
    EXPECT_EQ(RunSend({"--mbox", box.string(), "-t", "-f", (dir_ / "missing").string()}), 1);
    EXPECT_EQ(RunSend({"-t"}), 2);
    EXPECT_EQ(RunSend({"--bogus", "-f", copy.string()}), 2);
    EXPECT_TRUE(fs::exists(copy));
}

}  // namespace
