// One commit of a mailbox on the headless backend, for the fault tests:
// indexes the mailbox into a panel stand-in, marks its lines, commits, and
// says on standard output what happened.
//
//   commit_driver MAILBOX [options]
//     --mailread FILE     the read-mail file (none: read mail stays in the mailbox)
//     --marks MARKS       marks of lines 0, 1, ...: '.' none, 'd' deleted,
//                         'r' read, 'R' replied, 'D' deleted and read
//     --marks-file FILE   the marks, read from a file
//     --marks-by-subject  a message whose subject holds "[d]" is marked
//                         deleted, "[r]" read
//     --delete-all        every message is marked deleted, and its subject
//                         line said ("deleted <line>")
//     --late FILE         appended to the mailbox after indexing, as mail
//                         that arrived meanwhile
//     --close             the commit as the close protocol makes it
//                         (a refresh first when the mailbox grew); says
//                         "result closed"
//     --refresh           before the commit, a refresh when the mailbox's
//                         length changed (as the close does)
//     --fsize BYTES       a file-size limit for the commit
//     --go FILE           after indexing and marking, says "indexed" and
//                         waits until FILE exists before the commit
//     --recover           no commit: what the program does at start before
//                         the mailbox is indexed (an interrupted commit
//                         finished, stale locks removed)
//
// Prints "ready" just before the commit, then "box <text>" for every
// message box (line ends as "\n"), "result <n>" and "seconds <time the
// commit took>".  The marks are set in one pass over the list.
#include <sys/resource.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "../../commit/harness.h"
#include "../../commit/mailgen.h"
#include "mailbox/mailbox.h"
#include "settings/inifile.h"

namespace {

struct Options {
    std::string mailbox;
    std::string mailRead;
    std::string marks;
    bool marksBySubject = false;
    bool deleteAll = false;
    std::string late;
    bool refresh = false;
    bool close = false;
    long long fileSizeLimit = -1;
    bool recover = false;
    std::string go;
} options;

bool Parse(int argc, char** argv) {
    for (int i = 1; i < argc; ++i) {
        const std::string arg = argv[i];
        const bool hasValue = i + 1 < argc;
        if (arg == "--mailread" && hasValue)
            options.mailRead = argv[++i];
        else if (arg == "--marks" && hasValue)
            options.marks = argv[++i];
        else if (arg == "--marks-file" && hasValue)
            options.marks = mailgen::ReadFile(argv[++i]);
        else if (arg == "--marks-by-subject")
            options.marksBySubject = true;
        else if (arg == "--delete-all")
            options.deleteAll = true;
        else if (arg == "--late" && hasValue)
            options.late = argv[++i];
        else if (arg == "--refresh")
            options.refresh = true;
        else if (arg == "--close")
            options.close = true;
        else if (arg == "--go" && hasValue)
            options.go = argv[++i];
        else if (arg == "--recover")
            options.recover = true;
        else if (arg == "--fsize" && hasValue)
            options.fileSizeLimit = std::atoll(argv[++i]);
        else if (arg.rfind("--", 0) != 0 && options.mailbox.empty())
            options.mailbox = arg;
        else
            return false;
    }
    return !options.mailbox.empty();
}

void Say(const std::string& text) {
    std::fputs(text.c_str(), stdout);
    std::fputc('\n', stdout);
    std::fflush(stdout);
}

std::string Subject(int index) {
    BlockReader reader;
    std::string line;
    if (!reader.Open(options.mailbox) || !reader.Seek(Messages[index].SubjectPos) || !reader.Read(line, 1000)) return {};
    return line;
}

void MarkLines() {
    std::string marks = options.marks;
    if (options.marksBySubject) {
        marks.resize(static_cast<std::size_t>(std::max(MsgCount, 0)), '.');
        for (int i = 0; i < MsgCount; ++i) {
            const std::string subject = Subject(i);
            if (subject.find("[d]") != std::string::npos)
                marks[static_cast<std::size_t>(i)] = 'd';
            else if (subject.find("[r]") != std::string::npos)
                marks[static_cast<std::size_t>(i)] = 'r';
        }
    }
    if (options.deleteAll) {
        marks.assign(static_cast<std::size_t>(std::max(MsgCount, 0)), 'd');
        for (int i = 0; i < MsgCount; ++i) {
            std::string subject = Subject(i);
            while (!subject.empty() && (subject.back() == '\n' || subject.back() == '\r')) subject.pop_back();
            Say("deleted " + subject);
        }
    }
    harness::SetMarksInOnePass(marks);
}

std::string OneLine(const std::string& text) {
    std::string out;
    for (const char c : text) out += c == '\n' ? std::string("\\n") : std::string(1, c);
    return out;
}

void SayBoxes() {
    for (const auto& box : headless::Boxes()) Say("box " + OneLine(box.text));
}

int DriverMain(HINSTANCE instance, HINSTANCE, LPSTR, int) {
    harness::MakePanel(instance);
    CurrentUser.Mailbox = options.mailbox;
    CurrentUser.MailRead = options.mailRead;
    if (options.recover) {
        for (int i = 0; i < 8; ++i) headless::AnswerNextBox(IDOK);
        Say("ready");
        WindowHost host(hWndMain);
        SettleMailbox(host, options.mailbox, options.mailRead);
        SayBoxes();
        Say("recovered");
        return 0;
    }
    for (int i = 0; i < 4; ++i) headless::AnswerNextBox(IDOK);  // what the mailbox's door may tell
    InitMbox(hWndMain, options.mailbox, 0);
    MarkLines();
    if (!options.late.empty()) mailgen::AppendFile(options.mailbox, mailgen::ReadFile(options.late));
    if (options.refresh && GetFileLength(options.mailbox) != CurrentMailboxLength) InitMbox(hWndMain, options.mailbox, 1);
    if (options.fileSizeLimit >= 0) {
        const rlimit limit{static_cast<rlim_t>(options.fileSizeLimit), static_cast<rlim_t>(options.fileSizeLimit)};
        setrlimit(RLIMIT_FSIZE, &limit);
    }
    if (!options.go.empty()) {
        Say("indexed");
        while (access(options.go.c_str(), F_OK) != 0) usleep(2000);
    }
    for (int i = 0; i < 2; ++i) headless::AnswerNextBox(IDOK);
    Say("ready");
    const auto start = std::chrono::steady_clock::now();
    if (options.close) {
        SaveMailboxChanges(hWndMain);
        SayBoxes();
        Say("result closed");
        return 0;
    }
    const int result = DeleteMessages(hWndMain);
    const std::chrono::duration<double> took = std::chrono::steady_clock::now() - start;
    SayBoxes();
    Say("result " + std::to_string(result));
    Say("seconds " + std::to_string(took.count()));
    return 0;
}

}  // namespace

int main(int argc, char** argv) {
    if (!Parse(argc, argv)) {
        std::fprintf(stderr, "usage: commit_driver MAILBOX [--mailread FILE] [--marks MARKS] [--marks-file FILE]"
                             " [--marks-by-subject] [--delete-all] [--close]"
                             " [--late FILE] [--refresh] [--fsize BYTES] [--go FILE] [--recover]\n");
        return 2;
    }
    headless::Install();
    const std::string name = "commit_driver-" + std::to_string(getpid());
    char* args[] = {argv[0], nullptr};
    return platform::Run(1, args, name.c_str(), harness::RegisterPanel, DriverMain);
}
