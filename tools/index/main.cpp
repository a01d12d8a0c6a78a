// corvane-index MAILBOX: indexes the mailbox with the program's own
// indexing (a full load) and prints its list lines, one a line, then
// "N messages".
//
// It links the mailbox module alone: no windowing layer and no toolkit, so
// its memory is that of the index and the list.  The list keeps its lines
// as the panel's list does, their text packed in large chunks, and is
// printed once indexing is done.
#include <algorithm>
#include <cstdio>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "cli.h"
#include "mailbox/mailbox.h"

namespace {

// The list of the tool: the lines' text, each ended by '\n', in chunks of a
// megabyte.
class ListView : public MboxView {
public:
    void BeginWait() override {}
    void ResetList() override {
        chunks_.clear();
        used_ = 0;
        lines_ = 0;
    }
    int ListLines() override { return lines_; }
    void AddLine(const char* line) override {
        const std::size_t n = std::strlen(line);
        if (chunks_.empty() || kChunk - used_ < n + 1) {
            chunks_.push_back({std::make_unique<char[]>(std::max(kChunk, n + 1)), 0});
            used_ = 0;
        }
        Chunk& chunk = chunks_.back();
        std::memcpy(chunk.text.get() + used_, line, n);
        chunk.text[used_ + n] = '\n';
        used_ += n + 1;
        chunk.size = used_;
        ++lines_;
    }
    void SetCounter(Counter, const char*) override {}
    void Yield() override {}
    void RemoveTemp() override {}  // the tool makes no temporary copies
    void Failed() override {}
    void EndWait() override {}
    void Tell(const char* text) override { told_ = text; }
    const std::string& Told() const { return told_; }

    bool Print(std::FILE* out) const {
        for (const Chunk& chunk : chunks_)
            if (std::fwrite(chunk.text.get(), 1, chunk.size, out) != chunk.size) return false;
        return true;
    }

private:
    static constexpr std::size_t kChunk = std::size_t{1} << 20;
    struct Chunk {
        std::unique_ptr<char[]> text;
        std::size_t size;
    };
    std::vector<Chunk> chunks_;
    std::string told_;
    std::size_t used_ = 0;
    int lines_ = 0;
};

constexpr const char* kProgram = "corvane-index";
constexpr const char* kUsage =
    "usage: corvane-index MAILBOX\n"
    "\n"
    "Indexes MAILBOX as corvane does and prints its list lines, one a line,\n"
    "then the number of messages.\n"
    "\n"
    "  -h, --help     show this help and end\n"
    "      --version  show the version and end\n";

}  // namespace

int main(int argc, char** argv) {
    if (const auto done = cli::StandardOption(argc, argv, kProgram, kUsage)) return *done;
    int first = 1;
    if (argc > 1 && std::strcmp(argv[1], "--") == 0) first = 2;
    else if (argc > 1 && argv[1][0] == '-' && argv[1][1] != '\0')
        return cli::UsageError(kProgram, std::string("unknown option ") + argv[1]);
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
