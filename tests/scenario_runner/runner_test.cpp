// The runner run on small scenarios of its own: what it prints and its exit
// status, for passing and failing scenarios alike.
#include <gtest/gtest.h>
#include <sys/wait.h>

#include <array>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

namespace fs = std::filesystem;

namespace {

// This mailbox holds one message, which is why the scenarios below expect a list of 1 line and the
// text "  1 Messages". A second message here would break those counts.
constexpr const char* kMailbox =
    "From ann@example.org Mon Jan 13 10:20:30 1992\n"
    "From: Ann <ann@example.org>\n"
    "Subject: one\n"
    "\n"
    "body\n";

// GoogleTest builds a new fixture for each test, so the tests share no directory. Write puts a
// scenario beside one.mbox, and Run then passes its path to the runner.
class Runner : public ::testing::Test {
protected:
    void SetUp() override {
        // mkdtemp replaces the X's in place, so this has to be a writable array and not a pointer
        // to a literal.
        char templ[] = "/tmp/scenario-runner-XXXXXX";
        ASSERT_NE(mkdtemp(templ), nullptr);
        dir_ = templ;
        // The temporary stream closes at the end of the statement, so the text is on disk before
        // the runner is started.
        std::ofstream(dir_ / "one.mbox") << kMailbox;
    }
    void TearDown() override {
        std::error_code ec;
        // The error_code overload keeps a failed removal from throwing out of TearDown.
        fs::remove_all(dir_, ec);
    }

    // The full path is returned because the tests use it twice: as an argument to Run and as the
    // prefix of the messages they search for.
    std::string Write(const std::string& name, const std::string& text) {
        std::ofstream(dir_ / name) << text;
        return (dir_ / name).string();
    }

    // Runs the runner on the files; returns its exit status and output.
    int Run(const std::string& files, std::string& output) {
        // The shell splits the command at blanks, so a + " " + b arrives as two arguments. The
        // redirection brings error output into the same pipe, so one string holds both.
        const std::string command = std::string(SCENARIO_RUNNER) + " " + files + " 2>&1";
        FILE* pipe = popen(command.c_str(), "r");
        if (pipe == nullptr) return -1;
        std::array<char, 512> buffer{};
        output.clear();
        while (std::fgets(buffer.data(), buffer.size(), pipe) != nullptr) output += buffer.data();
        // pclose waits for the runner and returns a wait status, not the exit code itself. A
        // runner that did not exit normally gives -1, which matches no status the tests expect.
        const int status = pclose(pipe);
        return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    }

    fs::path dir_;
};

const std::string kSetUp =
    "file mbox --from one.mbox\n"
    "ini Corvane USER \"Ann\"\n"
    "ini Ann MAILBOX \"mbox\"\n";

TEST_F(Runner, PassingScenariosAreCountedAndExitZero) {
    const std::string a = Write("a.scn", kSetUp + "start\nexpect lines 1\nsys close\nexpect exit 0\n");
    const std::string b = Write("b.scn", kSetUp + "start\nexpect marks 1 \"   \"\n");
    std::string out;
    EXPECT_EQ(Run(a + " " + b, out), 0) << out;
    EXPECT_EQ(out, "2 passed, 0 failed\n");
}

TEST_F(Runner, EachFailedExpectationIsReportedWithItsLine) {
    const std::string a = Write("a.scn", kSetUp + "start\nexpect lines 2\nexpect text 102 \"  9 Messages\"\n");
    const std::string b = Write("b.scn", kSetUp + "start\n");
    std::string out;
    EXPECT_EQ(Run(a + " " + b, out), 1) << out;
    EXPECT_NE(out.find(a + ":5: expect lines: the list holds 1 lines"), std::string::npos) << out;
    EXPECT_NE(out.find(a + ":6: expect text: its text is \"  1 Messages\""), std::string::npos) << out;
    EXPECT_NE(out.find("1 passed, 1 failed\n"), std::string::npos) << out;
}

TEST_F(Runner, AnUnansweredBoxFailsNamingItsText) {
    // Closing after a deletion raises a question, and the scenario gives no answer to it.
    const std::string a = Write("a.scn", kSetUp + "start\nselect 1\npress Delete\nsys close\nexpect exit 0\n");
    std::string out;
    EXPECT_EQ(Run(a, out), 1) << out;
    EXPECT_NE(out.find("Do you want to save modifications to mailbox"), std::string::npos) << out;
    EXPECT_NE(out.find("0 passed, 1 failed"), std::string::npos) << out;
}

TEST_F(Runner, CommandsThatCannotBeCarriedOutEndTheScenario) {
    const std::string a = Write("a.scn", kSetUp + "start\npress Nothing\nexpect lines 5\n");
    const std::string b = Write("b.scn", "frobnicate\n");
    const std::string c = Write("c.scn", "file x \"unclosed\n");
    std::string out;
    EXPECT_EQ(Run(a + " " + b + " " + c, out), 1) << out;
    EXPECT_NE(out.find(a + ":5: no control \"Nothing\""), std::string::npos) << out;
    EXPECT_EQ(out.find(a + ":6:"), std::string::npos) << out;
    EXPECT_NE(out.find(b + ":1: unknown command \"frobnicate\""), std::string::npos) << out;
    EXPECT_NE(out.find(c + ":1: unterminated quoted text"), std::string::npos) << out;
    EXPECT_NE(out.find("0 passed, 3 failed"), std::string::npos) << out;
}

// The order of the files matters here: a has to run first to leave something behind that b could
// find.
TEST_F(Runner, EachScenarioStartsAfresh) {
    // The first changes the settings and the program's state; the second
    // must see neither.
    const std::string a = Write("a.scn", kSetUp + "file extra \"x\"\nstart\nselect 1\npress Mark\n");
    // (Without settings the user options are offered at once.)
    const std::string b =
        Write("b.scn", "start\npress Cancel\nexpect lines 0\nexpect text 105 \"   0 Read\"\nexpect nofile extra\n");
    std::string out;
    EXPECT_EQ(Run(a + " " + b, out), 0) << out;
}

}  // namespace
