// Find on a mailbox, timed: indexes it (not timed), then searches the
// sender, the subject and the whole messages for a text, with and without
// case, and prints the time of each search and the messages it found.
//   find_bench MAILBOX TEXT
#include <chrono>
#include <cstdio>
#include <string>
#include <vector>

#include "mailbox/mailbox.h"
#include "mailbox/search.h"

namespace {

class QuietView : public MboxView {
public:
    void BeginWait() override {}
    void ResetList() override { lines = 0; }
    int ListLines() override { return lines; }
    void AddLine(const char*) override { ++lines; }
    void SetCounter(Counter, const char*) override {}
    void Yield() override {}
    void RemoveTemp() override {}
    void Failed() override {}
    void EndWait() override {}
    int lines = 0;
};

void Time(const std::string& mailbox, const char* label, const FindQuery& query) {
    std::vector<int> found;
    const auto begin = std::chrono::steady_clock::now();
    FindAllMessages(mailbox, query, found, nullptr);
    const auto end = std::chrono::steady_clock::now();
    const double ms = std::chrono::duration<double, std::milli>(end - begin).count();
    std::printf("%-22s %10.1f ms %9zu messages\n", label, ms, found.size());
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 3) {
        std::fprintf(stderr, "usage: find_bench MAILBOX TEXT\n");
        return 2;
    }
    const std::string mailbox = argv[1];
    const std::string text = argv[2];
    QuietView view;
    if (IndexMailbox(mailbox, 0, view) == 0) {
        std::fprintf(stderr, "find_bench: cannot read %s\n", argv[1]);
        return 1;
    }
    std::printf("%d messages\n", MsgCount);
    Time(mailbox, "sender", FindQuery{text, FindWhere::Sender, false});
    Time(mailbox, "sender, case", FindQuery{text, FindWhere::Sender, true});
    Time(mailbox, "subject", FindQuery{text, FindWhere::Subject, false});
    Time(mailbox, "subject, case", FindQuery{text, FindWhere::Subject, true});
    Time(mailbox, "message", FindQuery{text, FindWhere::Message, false});
    Time(mailbox, "message, case", FindQuery{text, FindWhere::Message, true});
    return 0;
}
