// corvane-index MAILBOX: indexes the mailbox with the program's own
// indexing (a full load) and prints its list lines, one a line, then
// "N messages".
//
// It links the mailbox module alone: no windowing layer and no toolkit, so
// its memory is that of the index and the list.  The list is printed once
// indexing is done.
#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <system_error>
#include <thread>
#include <vector>

#include "cli.h"
#include "mailbox/mailbox.h"
#include "mailbox/widths.h"

namespace {

// The list of the tool: as the panel's list does, it keeps no copy of the
// lines but their number, and builds each line when it is printed.
class ListView : public MboxView {
public:
    void BeginWait() override {}
    void ResetList() override { lines_ = 0; }
    int ListLines() override { return lines_; }
    void AddLine(const char*) override { ++lines_; }
    bool BuildsLines() const override { return true; }
    void SetCounter(Counter, const char*) override {}
    void Yield() override {}
    void Yields(long) override {}
    void RemoveTemp() override {}  // the tool makes no temporary copies
    void Failed() override {}
    void EndWait() override {}
    void Tell(const char* text) override { told_ = text; }
    const std::string& Told() const { return told_; }

    // The lines are built a batch a thread at a time and written in order:
    // building them is most of the printing, and the batches stay small.
    bool Print(std::FILE* out) const {
        const int threads = std::clamp(static_cast<int>(std::thread::hardware_concurrency()), 1, kPrintThreads);
        std::vector<std::string> batches(static_cast<std::size_t>(threads));
        for (int first = 0; first < lines_; first += kBatch * threads) {
            {
                std::vector<std::jthread> workers;
                for (int t = 0; t < threads; ++t) {
                    std::string& text = batches[static_cast<std::size_t>(t)];
                    const int from = first + t * kBatch;
                    const int to = std::min(lines_, from + kBatch);
                    const auto build = [&text, from, to] {
                        text.clear();
                        for (int i = from; i < to; ++i) {
                            text += ListedLine(i);
                            text += '\n';
                        }
                    };
                    try {
                        if (t + 1 < threads) workers.emplace_back(build);
                        else build();
                    } catch (const std::system_error&) {
                        build();  // no thread to be had: this one builds it
                    }
                }
            }
            for (const std::string& text : batches)
                if (std::fwrite(text.data(), 1, text.size(), out) != text.size()) return false;
        }
        return true;
    }

private:
    static constexpr int kBatch = 2048;
    static constexpr int kPrintThreads = 8;
    std::string told_;
    int lines_ = 0;
};

constexpr const char* kProgram = "corvane-index";
constexpr const char* kUsage =
    "usage: corvane-index [--threads N] MAILBOX\n"
    "\n"
    "Indexes MAILBOX as corvane does and prints its list lines, one a line,\n"
    "then the number of messages.\n"
    "\n"
    "      --threads N  read a large mailbox on at most N threads (1 to 64;\n"
    "                   1: from start to end on one thread, for a comparison)\n"
    "  -h, --help       show this help and end\n"
    "      --version    show the version and end\n";

}  // namespace

int main(int argc, char** argv) {
    if (const auto done = cli::StandardOption(argc, argv, kProgram, kUsage)) return *done;
    int first = 1;
    IndexSplit split;
    if (argc > 2 && std::strcmp(argv[1], "--threads") == 0) {
        char* end = nullptr;
        const long n = std::strtol(argv[2], &end, 10);
        if (*end != '\0' || n < 1 || n > 64) return cli::UsageError(kProgram, "--threads wants a number from 1 to 64");
        split.threads = static_cast<int>(n);
        first = 3;
    }
    SetIndexSplit(split);
    if (argc > first && std::strcmp(argv[first], "--") == 0) ++first;
    else if (argc > first && argv[first][0] == '-' && argv[first][1] != '\0')
        return cli::UsageError(kProgram, std::string("unknown option ") + argv[first]);
    if (argc - first != 1) return cli::UsageError(kProgram, argc - first < 1 ? "no mailbox named" : "one mailbox at a time");
    static char out[1 << 16];
    std::setvbuf(stdout, out, _IOFBF, sizeof out);
    ListView list;
    if (IndexMailbox(argv[first], 0, list) == 0) {
        if (!list.Told().empty())
            std::fprintf(stderr, "corvane-index: %s\n", list.Told().c_str());
        else
            std::fprintf(stderr, "corvane-index: %s: the mailbox cannot be opened\n", argv[first]);
        return 1;
    }
    list.Print(stdout);
    std::printf("%d messages\n", MsgCount);
    return std::fflush(stdout) == 0 ? 0 : 1;
}
