// corvane-index as a program: its output and its exit status.
#include <sys/wait.h>

#include <cstdio>
#include <string>

#include "mbox_fixture.h"

namespace {

// Runs the index program in a shell and compares its standard output, error text and exit status
// with what the indexer gives when called in this process. The tests write mailboxes into the
// fixture's directory and pass quoted paths.
struct ToolRun {
    int status;
    std::string out;
    std::string err;
};

ToolRun RunIndex(const std::string& args, const std::string& dir) {
    const std::string errFile = dir + "/stderr";
    const std::string command = std::string(CORVANE_INDEX) + " " + args + " 2>" + errFile;
    ToolRun run{};
    std::FILE* pipe = popen(command.c_str(), "r");
    char buf[4096];
    std::size_t n;
    while ((n = std::fread(buf, 1, sizeof buf, pipe)) > 0) run.out.append(buf, n);
    // The pipe has been read to its end by now, and pclose waits for the command, so the error
    // file is complete when it is opened below.
    const int status = pclose(pipe);
    // A run ended by a signal gives -1, which no expected status here matches.
    run.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    std::ifstream in(errFile);
    std::getline(in, run.err, '\0');
    return run;
}

using Tool = MboxDir;

TEST_F(Tool, PrintsTheListLinesAndTheCount) {
    // No empty line precedes the second separator, yet two messages are expected.
    const std::string box =
        "From a@b Mon Jan 13 10:20:30 1992\nFrom: Ann <a@b>\nSubject: one\n\nbody\n"
        "From c@d Mon Jan 13 10:20:30 1992\nSubject: two\n\nbody\n";
    IndexMailbox(Write(box), 0, view_);
    std::string want;
    for (const auto& line : view_.lines) want += line + "\n";
    want += "2 messages\n";
    const ToolRun run = RunIndex("'" + dir_ + "/mbox'", dir_);
    EXPECT_EQ(run.status, 0);
    EXPECT_EQ(run.out, want);
    EXPECT_EQ(run.err, "");

    Write("no separator here\n", "empty");
    EXPECT_EQ(RunIndex("'" + dir_ + "/empty'", dir_).out, "0 messages\n");
}

TEST_F(Tool, MailboxThatCannotBeOpened) {
    for (const std::string& path : {dir_ + "/missing", dir_}) {
        const ToolRun run = RunIndex("'" + path + "'", dir_);
        EXPECT_EQ(run.status, 1) << path;
        EXPECT_EQ(run.out, "");
        const char* why = path == dir_ ? "is a directory; Corvane reads mbox files." : "cannot be opened";
        EXPECT_NE(run.err.find(why), std::string::npos) << run.err;
        EXPECT_NE(run.err.find(path), std::string::npos) << run.err;
    }
    // Without a mailbox argument the status is 2, apart from the 1 for a mailbox that cannot be
    // read.
    EXPECT_EQ(RunIndex("", dir_).status, 2);
}

}  // namespace
