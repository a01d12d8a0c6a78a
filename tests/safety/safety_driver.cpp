// The mailbox module's viewing copy, Save and Write, run in a process of
// their own for the fault tests.  The mailbox is indexed, then the steps
// given on the command line run in order:
//
//   safety_driver MAILBOX STEP...
//     view INDEX        the Read view's copy of message INDEX (from 0)
//     header INDEX      the Header view's copy
//     save FILE INDEX,INDEX...   Save the messages into FILE
//     write FILE INDEX,INDEX...  Write them to mailbox FILE
//     pause             says "paused" and waits for a line on standard input
//   options, before the steps:
//     --replace yes|no  the answer to Save's question (no when not given)
//     --fsize BYTES     a file-size limit for the steps
//     --umask OCTAL     the umask for the steps
//
// Says on standard output, one line each: "box TEXT" for each message told
// to the user, "ask TEXT" for each question, "copy NAME" or "nocopy" after
// a view, "result N" after a Save or Write (line ends as "\n").
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <iostream>
#include <string>
#include <vector>

#include "mailbox/mailbox.h"

namespace {

void Say(const std::string& text) {
    std::string line;
    for (const char c : text) line += c == '\n' ? std::string("\\n") : std::string(1, c);
    std::fputs((line + "\n").c_str(), stdout);
    std::fflush(stdout);
}

class CountingView : public MboxView {
public:
    void BeginWait() override {}
    void ResetList() override { lines_ = 0; }
    int ListLines() override { return lines_; }
    void AddLine(const char*) override { ++lines_; }
    void SetCounter(Counter, const char*) override {}
    void Yield() override {}
    void RemoveTemp() override {}
    void Failed() override {}
    void EndWait() override {}

private:
    int lines_ = 0;
};

class DriverHost : public MailboxHost {
public:
    void Yield() override {}
    void Warn(const char* text) override { Say(std::string("box ") + text); }
    void BeginWait() override {}
    void EndWait() override {}
    MessageMarks Marks(int) override { return {}; }
    std::vector<int> Selection() override { return selection; }
    bool AskFileName(const char*, std::string& name) override {
        name = destination;
        return true;
    }
    bool Ask(const char*, const std::string& text) override {
        Say("ask " + text);
        return replace;
    }

    std::vector<int> selection;
    std::string destination;
    bool replace = false;
};

std::vector<int> Indexes(const std::string& list) {
    std::vector<int> indexes;
    std::size_t start = 0;
    while (start < list.size()) {
        std::size_t end = list.find(',', start);
        if (end == std::string::npos) end = list.size();
        indexes.push_back(std::atoi(list.substr(start, end - start).c_str()));
        start = end + 1;
    }
    return indexes;
}

int Usage() {
    std::fprintf(stderr, "usage: safety_driver MAILBOX [--replace yes|no] [--fsize BYTES] [--umask OCTAL]"
                         " (view N | header N | save FILE LIST | write FILE LIST | pause)...\n");
    return 2;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc < 3) return Usage();
    const std::string mailbox = argv[1];
    DriverHost host;
    int i = 2;
    for (; i + 1 < argc && std::string(argv[i]).rfind("--", 0) == 0; i += 2) {
        const std::string option = argv[i];
        const std::string value = argv[i + 1];
        if (option == "--replace") {
            host.replace = value == "yes";
        } else if (option == "--fsize") {
            const auto bytes = static_cast<rlim_t>(std::atoll(value.c_str()));
            const rlimit limit{bytes, bytes};
            setrlimit(RLIMIT_FSIZE, &limit);
        } else if (option == "--umask") {
            umask(static_cast<mode_t>(std::strtol(value.c_str(), nullptr, 8)));
        } else {
            return Usage();
        }
    }
    CountingView view;
    if (IndexMailbox(mailbox, 0, view) == 0) {
        Say("box the mailbox cannot be indexed");
        return 1;
    }
    for (; i < argc; ++i) {
        const std::string step = argv[i];
        if ((step == "view" || step == "header") && i + 1 < argc) {
            const std::string copy = MakeViewCopy(host, mailbox, std::atoi(argv[++i]), step == "header");
            Say(copy.empty() ? "nocopy" : "copy " + copy);
        } else if ((step == "save" || step == "write") && i + 2 < argc) {
            host.destination = argv[++i];
            host.selection = Indexes(argv[++i]);
            Say("result " + std::to_string(SaveSelection(host, mailbox, step == "write" ? kModeWrite : kModeSave)));
        } else if (step == "pause") {
            Say("paused");
            std::string line;
            std::getline(std::cin, line);
        } else {
            return Usage();
        }
    }
    return 0;
}
