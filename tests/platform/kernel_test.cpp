// The kernel services: starting programs without a shell, file tests and
// 64-bit positions, module lookup, and the text helpers.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>

#include "fixture.h"

namespace test {
namespace {

namespace fs = std::filesystem;

class Kernel : public Layer {
protected:
    void SetUp() override {
        Layer::SetUp();
        // The process id and the test's name keep tests that run side by side in different
        // processes out of each other's files; remove_all clears what an earlier process with the
        // same id may have left.
        dir = fs::temp_directory_path() / ("corvane-kernel-" + std::to_string(getpid()) + "-" +
                                           ::testing::UnitTest::GetInstance()->current_test_info()->name());
        fs::remove_all(dir);
        fs::create_directories(dir);
        out = (dir / "argv.txt").string();
        // Set before a program is started, because a child gets its copy of the environment at
        // that moment; the script writes to this path.
        setenv("ARGV_OUT", out.c_str(), 1);
    }
    void TearDown() override {
        fs::remove_all(dir);
        Layer::TearDown();
    }
    // One argument a line. If the script did not run there is no file and the result is empty.
    // Call WaitForExecs() first, as a started program may still be writing.
    std::vector<std::string> ArgvWritten() {
        std::ifstream in(out);
        std::vector<std::string> lines;
        for (std::string line; std::getline(in, line);) lines.push_back(line);
        return lines;
    }
    fs::path dir;
    std::string out;
};

TEST_F(Kernel, SplitCommandLine) {
    // The file has to exist: unquoted words are joined into one argument when together they name a
    // file on disk. Here that takes three words, while "/no/such dir/file" names nothing and stays
    // split in two.
    fs::path spaced = dir / "my mail" / "tmp 0001.tqx";
    fs::create_directories(spaced.parent_path());
    std::ofstream(spaced) << "x";
    struct Case {
        std::string line;
        std::vector<std::string> argv;
    };
    // Inside quotes a backslash before a quote or a backslash stands for that character; outside
    // them it is an ordinary one, so C:\dir\f stays whole. Text right after a closing quote
    // belongs to the same argument.
    const Case cases[] = {
        {"corvane-pad file.txt", {"corvane-pad", "file.txt"}},
        {"  pager\t -x   f  ", {"pager", "-x", "f"}},
        {"\"/opt/my pager/bin/view\" a", {"/opt/my pager/bin/view", "a"}},
        {"ed \"two words\"tail", {"ed", "two wordstail"}},
        {"pager " + spaced.string(), {"pager", spaced.string()}},
        {"mailer -t -f " + spaced.string() + " ", {"mailer", "-t", "-f", spaced.string()}},
        {"pager /no/such dir/file", {"pager", "/no/such", "dir/file"}},
        {"echo a;rm b", {"echo", "a;rm", "b"}},
        // Quoted names keep quotes and backslashes of their own.
        {"pager \"/tmp/it's \\\"x\\\" \\\\ y\"", {"pager", "/tmp/it's \"x\" \\ y"}},
        {"pager C:\\dir\\f", {"pager", "C:\\dir\\f"}},
        {"", {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.line);
        EXPECT_EQ(core::SplitCommandLine(c.line), c.argv);
    }
}

TEST_F(Kernel, WinExecRecordsByDefaultAndRunsNothing) {
    // 33 is above 32 and so means success, though nothing was started, which the pid of 0 shows.
    EXPECT_EQ(WinExec("corvane-pad /tmp/x.tqx", SW_SHOWNORMAL), 33u);
    ASSERT_EQ(headless::Execs().size(), 1u);
    EXPECT_EQ(headless::Execs()[0].argv, (std::vector<std::string>{"corvane-pad", "/tmp/x.tqx"}));
    EXPECT_EQ(headless::Execs()[0].cmdShow, SW_SHOWNORMAL);
    EXPECT_EQ(headless::Execs()[0].pid, 0);
}

// Run for real: the script writes the arguments it was given.
TEST_F(Kernel, WinExecPassesTheAppendedFileNameWhole) {
    headless::SetExecRun(true);
    fs::path file = dir / "a dir" / "tmp 0011.tqx";
    fs::create_directories(file.parent_path());
    std::ofstream(file) << "text";
    std::string line = std::string(ARGV_SCRIPT) + " -t -f " + file.string();
    EXPECT_GE(WinExec(line.c_str(), SW_MINIMIZE), 32u);
    headless::WaitForExecs();
    EXPECT_EQ(ArgvWritten(), (std::vector<std::string>{"-t", "-f", file.string()}));
    EXPECT_GT(headless::Execs().back().pid, 0);
}

TEST_F(Kernel, WinExecNeverUsesAShell) {
    headless::SetExecRun(true);
    std::string canary = (dir / "canary").string();
    // A shell would end the command at the semicolon, create the canary, expand $HOME and *, run x
    // and open a pipe. Here all of it must reach the script as six plain arguments.
    std::string line = std::string(ARGV_SCRIPT) + " a;touch " + canary + " $HOME * `x` |y";
    EXPECT_GE(WinExec(line.c_str(), SW_SHOW), 32u);
    headless::WaitForExecs();
    EXPECT_EQ(ArgvWritten(), (std::vector<std::string>{"a;touch", canary, "$HOME", "*", "`x`", "|y"}));
    EXPECT_FALSE(fs::exists(canary));
}

TEST_F(Kernel, WinExecOfAProgramThatCannotStartIsBelow32) {
    headless::SetExecRun(true);
    fs::path plain = dir / "not-executable";
    // A file written this way gets no execute permission, so starting it is refused with 5, unlike
    // the names that lead to no program and give 2.
    std::ofstream(plain) << "#!/bin/sh\n";
    struct Case {
        std::string line;
        UINT result;
    };
    const Case cases[] = {
        {"corvane-no-such-program-here file", 2},
        {(dir / "missing").string() + " x", 2},
        {plain.string() + " x", 5},
        {dir.string() + " x", 2},  // a directory is no program
        {"", 2},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.line);
        EXPECT_EQ(WinExec(c.line.c_str(), SW_SHOW), c.result);
        EXPECT_EQ(headless::Execs().back().pid, 0);
    }
}

TEST_F(Kernel, StartProgramFindsItOnThePath) {
    fs::path bin = dir / "bin";
    fs::create_directories(bin);
    fs::copy_file(ARGV_SCRIPT, bin / "argv-writer");
    const char* oldPath = std::getenv("PATH");
    // Copied into a string, since setenv may make the pointer from getenv invalid.
    std::string saved = oldPath ? oldPath : "";
    setenv("PATH", (bin.string() + ":" + saved).c_str(), 1);
    int pid = 0;
    // StartProgram takes the arguments ready split, so "one two" must arrive as one.
    UINT r = core::StartProgram({"argv-writer", "one two"}, &pid);
    setenv("PATH", saved.c_str(), 1);
    EXPECT_EQ(r, 33u);
    EXPECT_GT(pid, 0);
    headless::WaitForExecs();
    EXPECT_EQ(ArgvWritten(), std::vector<std::string>{"one two"});
    EXPECT_EQ(core::StartProgram({"corvane-no-such-program-here"}, &pid), 2u);
}

// A companion beside the running program is found when PATH does not hold
// it (a build tree started by its path); PATH still comes first.
TEST_F(Kernel, StartProgramFindsItBesideItselfAfterThePath) {
    const fs::path self = fs::read_symlink("/proc/self/exe");
    const std::string name = "corvane-beside-" + std::to_string(getpid());
    const fs::path beside = self.parent_path() / name;
    fs::copy_file(ARGV_SCRIPT, beside);
    fs::permissions(beside, fs::perms::owner_all);
    const char* oldPath = std::getenv("PATH");
    std::string saved = oldPath ? oldPath : "";
    setenv("PATH", ((dir / "empty").string() + ":/usr/bin:/bin").c_str(), 1);  // the script needs its tools
    int pid = 0;
    const UINT r = core::StartProgram({name, "beside"}, &pid);
    setenv("PATH", saved.c_str(), 1);
    EXPECT_EQ(r, 33u);
    headless::WaitForExecs();
    // Removed after the wait: the interpreter opens the script by its path once the process is
    // running, so removing it earlier could leave nothing to read.
    fs::remove(beside);
    EXPECT_EQ(ArgvWritten(), std::vector<std::string>{"beside"});
}

TEST_F(Kernel, ModulesAreFoundByNameAndServeAsInstances) {
    HMODULE m = GetModuleHandle("libplatform-test-module.so");
    ASSERT_NE(m, 0u);
    EXPECT_EQ(GetModuleHandle("libplatform-test-module.so"), m);
    using Probe = int (*)(int);
    // The cast must give the function's real type; nothing checks it.
    auto probe = reinterpret_cast<Probe>(GetProcAddress(m, "ModuleProbe"));  // found as MODULEPROBE
    ASSERT_NE(probe, nullptr);
    EXPECT_EQ(probe(21), 42);
    EXPECT_EQ(GetProcAddress(m, "NoSuchExport"), nullptr);
    EXPECT_EQ(GetModuleHandle("libcorvane-not-loaded.so"), 0u);
    static const DLGTEMPLATE box{WS_POPUP | WS_CAPTION, 0, 0, 50, 50, "Ouvrir", "Helv", 8, {}};
    RegisterDialogResource(m, "MODULE_BOX", &box);
    DialogHook(0) = [](HWND h, UINT msg, WPARAM, LPARAM) -> BOOL {
        // Ending the dialog during its own set-up makes DialogBox return 1 without waiting for
        // input that no one gives.
        if (msg == WM_INITDIALOG) EndDialog(h, 1);
        return FALSE;
    };
    EXPECT_EQ(DialogBox(m, "MODULE_BOX", 0, DlgProc<0>), 1);
    EXPECT_EQ(DialogBox(kInst, "MODULE_BOX", 0, DlgProc<0>), -1) << "resources belong to their module";
}

}  // namespace
}  // namespace test
