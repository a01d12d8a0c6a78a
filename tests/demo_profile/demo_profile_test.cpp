// scripts/demo-profile: the profile it makes is one the program reads as a
// working demo user, and a second run keeps what the user changed.
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <sys/wait.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

#include "platform/platform.h"
#include "settings/inifile.h"

namespace fs = std::filesystem;

namespace {

// Runs the script through the shell into a scratch directory, points XDG_CONFIG_HOME at the config
// directory it made there, and reads the result back with the program's own settings functions.
// The order matters: the script first, then UseProfile, then the reads, which find the settings
// file by that variable. The fixture makes and clears the scratch directory around a test. The
// last test needs no profile: it pipes the sample mailbox through the index program and looks at
// what that prints.
const std::string kScript = std::string(CORVANE_SOURCE_DIR) + "/scripts/demo-profile";
const std::string kSample = std::string(CORVANE_SOURCE_DIR) + "/corvane/resources/demo/sample.mbox";

// Wraps s in single quotes for the shell. A quote inside closes the string, adds an escaped quote
// and opens it again, so a'b becomes 'a'\''b'. Double quotes and line ends pass unchanged, which
// the refusal cases need.
std::string Quoted(const std::string& s) {
    std::string out = "'";
    for (const char c : s) out += c == '\'' ? std::string("'\\''") : std::string(1, c);
    return out + "'";
}

// args is put in as it stands, so an empty string runs the script with no argument and callers
// quote their paths. A shell ended by a signal gives -1, which matches none of the expected codes.
int RunScript(const std::string& args) {
    const int status = std::system((Quoted(kScript) + " " + args + " 2>/dev/null").c_str());
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

std::string Contents(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream out;
    out << in.rdbuf();
    return out.str();
}

class DemoProfile : public ::testing::Test {
protected:
    void SetUp() override {
        // The process id keeps test processes that run side by side out of each other's directory;
        // what an earlier process with the same id left is cleared next.
        root_ = fs::temp_directory_path() / ("demo-profile-test-" + std::to_string(::getpid()));
        fs::remove_all(root_);
        fs::create_directories(root_);
        dir_ = root_ / "my demo";  // a blank in the path, as in many home directories
    }
    void TearDown() override {
        // The environment outlives the test within one process, so a later test would inherit a
        // path into the removed directory.
        unsetenv("XDG_CONFIG_HOME");
        fs::remove_all(root_);
    }
    void UseProfile() { setenv("XDG_CONFIG_HOME", (dir_ / "config").c_str(), 1); }

    fs::path root_;
    fs::path dir_;
};

TEST_F(DemoProfile, MakesAUserTheProgramReads) {
    ASSERT_EQ(RunScript(Quoted(dir_)), 0);
    UseProfile();
    EXPECT_EQ(ProfileFilePath(kSettingsFile), (dir_ / "config/corvane/corvane.ini").string());

    UserRecord user;
    GetDefaultUser(user);
    EXPECT_EQ(user.UserName, "Demo");
    GetUserOptions(user);
    EXPECT_EQ(user.Mailbox, (dir_ / "mailbox").string());
    EXPECT_EQ(user.RealName, "Demo User");
    EXPECT_EQ(user.Pager, "corvane-view");
    EXPECT_EQ(user.Editor, "corvane-pad");
    EXPECT_EQ(user.MailRead, (dir_ / "read.mbox").string());
    EXPECT_EQ(user.MailSent, (dir_ / "sent.mbox").string());
    EXPECT_EQ(user.Signature, (dir_ / "signature.txt").string());

    GetSystemSettings();
    // The blank in the path would split the mailer's words without the quotes.
    EXPECT_EQ(Mailer, "corvane-send --mbox \"" + (dir_ / "outbox.mbox").string() + "\"");
    EXPECT_EQ(Machine, "localhost");
    EXPECT_EQ(Domain, "localdomain");
    EXPECT_EQ(AutoCheck, 0);
    EXPECT_EQ(PromptBeforeReload, 1);

    char users[64] = {};
    GetUserList(users, sizeof users);
    // The length is given because the list holds NULs: four letters, the name's end, and the empty
    // string that ends the list, six bytes together.
    EXPECT_EQ(std::string(users, 6), std::string("Demo\0\0", 6));

    EXPECT_EQ(Contents(dir_ / "mailbox"), Contents(kSample));
    struct stat st {};
    ASSERT_EQ(stat((dir_ / "mailbox").c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0600u) << "mail is the user's alone";
}

// A clone deep in the tree: its paths are kept whole.
TEST_F(DemoProfile, ADeepDirectoryIsWrittenWhole) {
    // Two names of 100 characters take the path past 200, while each stays below the usual limit
    // of 255 for one name.
    const fs::path deep = dir_ / std::string(100, 'd') / std::string(100, 'e') / "build-run" / "demo";
    ASSERT_EQ(RunScript(Quoted(deep)), 0);
    setenv("XDG_CONFIG_HOME", (deep / "config").c_str(), 1);
    UserRecord user;
    GetDefaultUser(user);
    GetUserOptions(user);
    EXPECT_EQ(user.Mailbox, (deep / "mailbox").string());
    EXPECT_EQ(user.Signature, (deep / "signature.txt").string());
    GetSystemSettings();
    EXPECT_EQ(Mailer, "corvane-send --mbox \"" + (deep / "outbox.mbox").string() + "\"");
}

TEST_F(DemoProfile, ASecondRunKeepsTheDemoMailboxAndSettings) {
    ASSERT_EQ(RunScript(Quoted(dir_)), 0);
    {
        // The inner block closes the stream, so the text is in the file before Contents reads it
        // back.
        std::ofstream mailbox(dir_ / "mailbox", std::ios::trunc);
        mailbox << "From a@b Mon Mar  2 09:00:00 2026\nSubject: mine\n\nkept\n";
    }
    UseProfile();
    WritePrivateProfileString("Demo", "REAL NAME", "Changed Name", kSettingsFile);
    // Both snapshots are taken after the user's changes; a second run that wrote either file
    // afresh would differ from them.
    const std::string mailbox = Contents(dir_ / "mailbox");
    const std::string settings = Contents(dir_ / "config/corvane/corvane.ini");

    ASSERT_EQ(RunScript(Quoted(dir_)), 0);
    EXPECT_EQ(Contents(dir_ / "mailbox"), mailbox);
    EXPECT_EQ(Contents(dir_ / "config/corvane/corvane.ini"), settings);
}

TEST_F(DemoProfile, RefusesWhatItCannotWriteDown) {
    struct Case {
        const char* what;
        std::string args;
        int exitCode;
        fs::path notMade;
    };
    fs::path tooLong = root_;
    // 21 parts of 201 characters with their slashes make 4221, above Linux's PATH_MAX of 4096,
    // though each name alone is allowed.
    for (int i = 0; i < 21; ++i) tooLong /= std::string(200, 'x');  // more than a path can hold
    const Case cases[] = {
        {"no directory", "", 2, {}},
        {"a double quote", Quoted((root_ / "a\"b").string()), 1, root_ / "a\"b"},
        {"a line end", Quoted((root_ / "a\nb").string()), 1, root_ / "a\nb"},
        {"too long for a path setting", Quoted(tooLong.string()), 1, tooLong},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(RunScript(c.args), c.exitCode);
        // The case without an argument names no path, so there is nothing to look for.
        if (!c.notMade.empty()) {
            std::error_code ignored;  // a name past the path limit cannot be there
            EXPECT_FALSE(fs::exists(c.notMade, ignored));
        }
    }
}

// The sample is a dozen messages, read as the program reads a mailbox; its
// body line "From my point of view ..." after an empty line starts none.
TEST(DemoSample, IsADozenMessages) {
    const std::string command = Quoted(CORVANE_INDEX) + " " + Quoted(kSample) + " 2>&1";
    std::FILE* pipe = ::popen(command.c_str(), "r");
    ASSERT_NE(pipe, nullptr);
    std::string out;
    char chunk[4096];
    // Reads to the end of the output before pclose waits for the program, which could otherwise
    // block on a full pipe.
    for (std::size_t n; (n = std::fread(chunk, 1, sizeof chunk, pipe)) > 0;) out.append(chunk, n);
    EXPECT_EQ(::pclose(pipe), 0) << out;
    // The line ends on both sides make it the whole line: "112 messages" would not match.
    EXPECT_NE(out.find("\n12 messages\n"), std::string::npos) << out;
    EXPECT_NE(out.find("Recette du gateau"), std::string::npos);
}

}  // namespace
