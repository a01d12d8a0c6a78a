// The mailbox index on any file: a full load of the first part of the input,
// then a refresh after the rest was appended.  Each index must cover the
// file exactly, with one list line a message, and the full load must agree
// with the plain model of the reading passes.
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "../mbox/reference.h"
#include "mailbox/mailbox.h"
#include "mailbox/widths.h"

namespace {

class CountingView : public MboxView {
public:
    void BeginWait() override {}
    void ResetList() override {
        lines = 0;
        text.clear();
    }
    int ListLines() override { return lines; }
    void AddLine(const char* line) override {
        ++lines;
        text.emplace_back(line);
        if (text.back().size() < 74) std::abort();
    }
    void SetCounter(Counter, const char*) override {}
    void Yield() override {}
    void RemoveTemp() override {}
    void Failed() override { std::abort(); }
    void EndWait() override {}
    int lines = 0;
    std::vector<std::string> text;
};

std::string TempPath() {
    char templ[] = "/tmp/corvane-fuzz-mbox-XXXXXX";
    const int fd = mkstemp(templ);
    if (fd < 0) std::abort();
    close(fd);
    return templ;
}

void Check(bool ok) {
    if (!ok) std::abort();
}

void CheckIndex(FILEPOS length) {
    Check(MsgCount >= 0 && static_cast<std::size_t>(MsgCount) <= Messages.size());
    for (int i = 0; i < MsgCount; ++i) {
        const MsgRecord& r = Messages[static_cast<std::size_t>(i)];
        Check(0 <= r.MsgStart && r.MsgStart < r.MsgEnd && r.MsgEnd <= length);
        for (FILEPOS p : {r.FromPos, r.CcPos, r.SubjectPos, r.BodyPos, r.ReplyPos})
            Check(p == 0 || (r.MsgStart < p && p < r.MsgEnd));
        if (i + 1 < MsgCount)
            Check(r.MsgEnd == Messages[static_cast<std::size_t>(i) + 1].MsgStart);
        else
            Check(r.MsgEnd == length);
    }
}

void WriteFile(const std::string& path, const char* mode, const uint8_t* data, std::size_t size) {
    std::FILE* f = std::fopen(path.c_str(), mode);
    if (f == nullptr) std::abort();
    if (size > 0) std::fwrite(data, 1, size, f);
    std::fclose(f);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, std::size_t size) {
    static const std::string path = TempPath();
    static const bool cleanup = (std::atexit([] { unlink(path.c_str()); }), true);
    (void)cleanup;
    // The first byte says where the input is split.
    const std::size_t split = size == 0 ? 0 : (static_cast<std::size_t>(data[0]) * (size - 1)) / 255 + 1;
    const std::size_t first = std::min(split, size);

    CountingView view;
    WriteFile(path, "wb", data, first);
    Check(IndexMailbox(path, 0, view) == 1);
    Check(view.lines == MsgCount);
    CheckIndex(static_cast<FILEPOS>(first));
    Check(CurrentMailboxLength == static_cast<FILEPOS>(first));
    const auto model = reference::Index(std::string(reinterpret_cast<const char*>(data), first));
    Check(model.size() == static_cast<std::size_t>(MsgCount));
    for (std::size_t i = 0; i < model.size(); ++i) {
        const MsgRecord& r = Messages[i];
        Check(r.MsgStart == model[i].start && r.FromPos == model[i].from && r.CcPos == model[i].cc &&
              r.SubjectPos == model[i].subject && r.BodyPos == model[i].body && r.MsgEnd == model[i].end &&
              r.ReplyPos == model[i].reply);
        Check(view.text[i] == model[i].line);
        // The line the panel builds when it shows it is the line indexing made.
        Check(view.text[i] == ListedLine(static_cast<int>(i)));
    }

    // The same file read in pieces, cut near a few places that the input
    // chooses: the same records and lines, and no piece that failed to end
    // where the next one starts.
    if (first > 0) {
        std::vector<MsgRecord> one;
        for (int i = 0; i < MsgCount; ++i) one.push_back(Messages[static_cast<std::size_t>(i)]);
        const std::size_t step = size > 1 ? data[1] % 64 + 1 : 1;
        std::vector<FILEPOS> cuts;
        for (std::size_t at = step; at < first; at += step) cuts.push_back(static_cast<FILEPOS>(at));
        SetIndexSplit(IndexSplit{3, cuts});
        CountingView pieces;
        Check(IndexMailbox(path, 0, pieces) == 1);
        SetIndexSplit({});
        Check(!LastIndexRead().again);
        Check(MsgCount == static_cast<int>(one.size()) && pieces.text == view.text);
        for (std::size_t i = 0; i < one.size(); ++i) {
            const MsgRecord& r = Messages[i];
            const MsgRecord& o = one[i];
            Check(r.MsgStart == o.MsgStart && r.FromPos == o.FromPos && r.CcPos == o.CcPos &&
                  r.SubjectPos == o.SubjectPos && r.BodyPos == o.BodyPos && r.MsgEnd == o.MsgEnd &&
                  r.ReplyPos == o.ReplyPos && r.Identity == o.Identity);
        }
    }

    WriteFile(path, "ab", data + first, size - first);
    const int before = view.lines;
    const std::vector<std::string> kept = view.text;
    Check(IndexMailbox(path, 1, view) == 1);
    // A refresh keeps the lines it had and adds one for each message beyond
    // them, with the records of a full load; or, when the appended bytes
    // spoilt a listed message, it is a full load.
    CheckIndex(static_cast<FILEPOS>(size));
    const auto whole = reference::Index(std::string(reinterpret_cast<const char*>(data), size));
    Check(whole.size() == static_cast<std::size_t>(MsgCount));
    Check(view.lines == MsgCount);
    for (std::size_t i = 0; i < whole.size(); ++i) {
        const MsgRecord& r = Messages[i];
        Check(r.MsgStart == whole[i].start && r.FromPos == whole[i].from && r.CcPos == whole[i].cc &&
              r.SubjectPos == whole[i].subject && r.BodyPos == whole[i].body && r.MsgEnd == whole[i].end &&
              r.ReplyPos == whole[i].reply);
        std::string want = whole[i].line;
        if (!MarksDropped) {
            if (static_cast<int>(i) < before) want = kept[i];
            else want[2] = '*';
        }
        Check(view.text[i] == want);
        // A listed message read again keeps what its line showed, but for a
        // header that was not whole before: its name and subject as read now.
        const std::string shown = ListedLine(static_cast<int>(i));
        if (MarksDropped || static_cast<int>(i) < before - 2 || static_cast<int>(i) >= before)
            Check(shown == want);
        else
            Check(shown.substr(0, 7) == want.substr(0, 7) &&
                  shown.substr(shown.rfind(" (")) == want.substr(want.rfind(" (")));
    }
    return 0;
}
