// A mailbox read in pieces on several threads indexes as one reading of it
// does: the same records, list lines, count fields, kept texts and yields,
// in the same order, wherever the pieces are cut.
#include <algorithm>
#include <filesystem>
#include <fstream>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include "mailbox/search.h"
#include "mailbox/widths.h"
#include "mbox_fixture.h"

namespace {

// What a full load did to the view, in order; the yields between two other
// calls are written as their number.
class LogView : public MboxView {
public:
    void BeginWait() override { Put("wait"); }
    void ResetList() override { Put("reset"); }
    int ListLines() override { return 0; }
    void AddLine(const char* line) override {
        Put(std::string("line ") + line);
        lines.emplace_back(line);
    }
    std::vector<std::string> lines;
    void SetCounter(Counter counter, const char* text) override {
        Put(std::to_string(static_cast<int>(counter)) + " " + text);
    }
    void Yield() override { ++yields_; }
    void RemoveTemp() override { Put("removetemp"); }
    void Failed() override { Put("failed"); }
    void EndWait() override { Put("end"); }
    void Tell(const char* text) override { Put(std::string("told ") + text); }
    const std::string& Log() {
        Put("");
        return log_;
    }

private:
    void Put(const std::string& event) {
        if (yields_ > 0) log_ += "yields " + std::to_string(yields_) + "\n";
        yields_ = 0;
        if (!event.empty()) log_ += event + "\n";
    }
    std::string log_;
    long yields_ = 0;
};

struct Outcome {
    std::string log;
    std::string records;  // every field of every record, as text
    std::string texts;    // the sender and subject texts kept for Find
    IndexSplitRead read;
};

Outcome IndexWith(const std::string& path, const IndexSplit& split) {
    SetIndexSplit(split);
    MsgCount = 0;
    Messages.clear();
    LogView view;
    IndexMailbox(path, 0, view);
    SetIndexSplit({});
    Outcome out;
    out.read = LastIndexRead();
    out.log = view.Log();
    std::ostringstream records;
    for (int i = 0; i < MsgCount; ++i) {
        const MsgRecord& r = Messages[static_cast<std::size_t>(i)];
        records << r.MsgStart << ' ' << r.FromPos << ' ' << r.CcPos << ' ' << r.SubjectPos << ' ' << r.BodyPos << ' '
                << r.MsgEnd << ' ' << r.ReplyPos << ' ' << r.ReadCopy << ' ' << r.HeaderCopy << ' ' << r.Identity
                << '\n';
        out.texts += std::string(SenderTexts.Get(static_cast<std::size_t>(i))) + "|" +
                     std::string(SubjectTexts.Get(static_cast<std::size_t>(i))) + "\n";
        // The line the panel builds when it shows it is the line indexing made.
        EXPECT_EQ(ListedLine(i), view.lines[static_cast<std::size_t>(i)]) << path << " message " << i;
    }
    out.records = records.str();
    return out;
}

// Reads `path` in one sequence and cut at `cuts`; true when some piece
// was read apart.
bool ExpectSameInPieces(const std::string& path, const Outcome& one, std::vector<FILEPOS> cuts, int threads = 3) {
    const Outcome pieces = IndexWith(path, IndexSplit{threads, std::move(cuts)});
    EXPECT_FALSE(pieces.read.again) << "a piece did not end where the next one starts";
    EXPECT_EQ(pieces.records, one.records);
    EXPECT_EQ(pieces.texts, one.texts);
    EXPECT_EQ(pieces.log, one.log);
    return pieces.read.pieces > 1;
}

std::string ReadAll(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream s;
    s << in.rdbuf();
    return s.str();
}

std::string WithCrLf(const std::string& text) {
    std::string out;
    for (std::size_t i = 0; i < text.size(); ++i) {
        if (text[i] == '\n' && (i == 0 || text[i - 1] != '\r')) out += '\r';
        out += text[i];
    }
    return out;
}

// Every message between lines of four 0x01 bytes.
std::string Framed(const std::string& text) {
    std::string out = "\x01\x01\x01\x01\n";
    std::istringstream in(text);
    std::string line;
    bool empty = false;
    while (std::getline(in, line)) {
        if (empty && line.rfind("From ", 0) == 0) out += "\x01\x01\x01\x01\n\x01\x01\x01\x01\n";
        out += line + "\n";
        empty = line.empty();
    }
    return out + "\x01\x01\x01\x01\n";
}

// Small mailboxes of the forms that the reading rules tell apart.  The
// long lines put a "From" at the start of a line's later 255-character
// pieces, where it never starts a message.
std::vector<std::string> Tricky() {
    const std::string longRest(251, 'x');
    const std::string longLine = "Body" + longRest + " From a@b Mon Jan  1 10:00:00 2024 and more\n";
    return {
        // From_ lines after empty lines, a body "From" after an empty line,
        // "From" in the first column after a text line, indented "From" in
        // a header and in a body.
        "text before the first message\n\n"
        "From alice@example.org Mon Jan  1 10:00:00 2024\nFrom: Alice <alice@example.org>\nDate: Mon, 1 Jan 2024 "
        "10:00:00 +0000\nSubject: first\n\nbody line\n\nFrom my point of view this is a body line\nmore\n"
        "From here on a separator after a text line\nSubject: second\n  From inside a header\nCc: c@d\n\n"
        "  From indented in a body\n\nFrom bob@example.org Tue Jan  2 11:00:00 2024\nReply-To: r@s\n"
        "Return-Path: <p@q>\nSubject: =?utf-8?q?caf=C3=A9?=\n\n\n \t\nlast body\n",
        // Long lines in headers and bodies; a long From_ line.
        "From a@b Mon Jan  1 10:00:00 2024 " + std::string(300, 'y') + "\nSubject: " + std::string(600, 's') +
            "\n\n" + longLine + longLine + "\nFrom c@d Mon Jan  1 10:00:00 2024\n\n" + longLine +
            "From e@f Mon Jan  1 10:00:00 2024\nSubject: s\n\n" + std::string(1000, ' ') + "\nFrom x\n",
        // A header that never ends, white space of every kind, "From" at
        // the very end of the file without a line end.
        "From a@b Mon Jan  1 10:00:00 2024\nSubject: no end\nX: 1\n\v\f\r\n\nFrom not a From_ line\nbody\n\n"
        "From g@h Wed Jan  3 12:00:00 2024\nSubject: open\nFrom: G <g@h>\n\tFrom folded\nX: y\nFrom",
    };
}

// Mailboxes made of lines drawn at random from the kinds above.
std::string Generated(unsigned seed) {
    static const std::vector<std::string> kinds = {
        "From a@b Mon Jan  1 10:00:00 2024", "From x", "  From y", "", " \t", "From: A <a@b>",
        "Date: Mon, 1 Jan 2024 10:00:00", "Subject: =?iso-8859-1?q?caf=E9?= x", "Subject:", "body text", "Cc: c@d",
        "Reply-To: r@s", "Return-Path: <p@q>", "\x01\x01\x01\x01", "From", "\tFrom z", "Status: RO", "X-Status: A",
        std::string(254, 'w') + " From a@b Mon Jan  1 10:00:00 2024", std::string(300, 'v'),
    };
    std::mt19937 random(seed);
    std::string out;
    const bool crlf = seed % 2 == 1;
    for (int i = 0; i < 60; ++i) {
        out += kinds[random() % kinds.size()];
        out += crlf && random() % 4 != 0 ? "\r\n" : "\n";
    }
    return out;
}

using Pieces = MboxDir;

TEST_F(Pieces, RealMailboxesInTheirFormsReadAlikeInPieces) {
    int files = 0;
    for (const auto& entry : std::filesystem::directory_iterator(CORPUS_DIR)) {
        if (entry.path().extension() != ".mbox") continue;
        const std::string text = ReadAll(entry.path().string());
        for (const std::string& form : {text, WithCrLf(text), Framed(text)}) {
            SCOPED_TRACE(entry.path().filename().string());
            const std::string path = Write(form);
            const Outcome one = IndexWith(path, IndexSplit{1, {}});
            std::vector<FILEPOS> cuts;
            for (FILEPOS at = 997; at < static_cast<FILEPOS>(form.size()); at += 997) cuts.push_back(at);
            const bool apart = ExpectSameInPieces(path, one, cuts);
            EXPECT_TRUE(apart || form.size() < 4000);
        }
        ++files;
    }
    EXPECT_GT(files, 5);
}

TEST_F(Pieces, SmallMailboxesCutAnywhere) {
    std::vector<std::string> boxes = Tricky();
    for (const std::string& box : Tricky()) boxes.push_back(WithCrLf(box));
    for (unsigned seed = 1; seed <= 6; ++seed) boxes.push_back(Generated(seed));
    for (std::size_t b = 0; b < boxes.size(); ++b) {
        SCOPED_TRACE("mailbox " + std::to_string(b));
        const std::string path = Write(boxes[b]);
        const Outcome one = IndexWith(path, IndexSplit{1, {}});
        // Where a piece starts depends only on the first line end at or
        // after the cut: a cut at each line end, and after it, is a cut at
        // every position.
        int apart = 0;
        for (FILEPOS at = 1; at < static_cast<FILEPOS>(boxes[b].size()); ++at) {
            if (boxes[b][static_cast<std::size_t>(at)] != '\n' && boxes[b][static_cast<std::size_t>(at) - 1] != '\n')
                continue;
            SCOPED_TRACE("cut at " + std::to_string(at));
            apart += ExpectSameInPieces(path, one, {at}, 2) ? 1 : 0;
            if (HasFailure()) return;
        }
        EXPECT_GT(apart, 0);
        // Many pieces at once, more than the threads that read them.
        std::vector<FILEPOS> cuts;
        for (FILEPOS at = 7; at < static_cast<FILEPOS>(boxes[b].size()); at += 13) cuts.push_back(at);
        ExpectSameInPieces(path, one, cuts, 4);
    }
}

// Pieces started where the test says, at every position: a piece that
// does not reach the next one's start as a separator line (as when the
// file changed while it was read) is found out, and reading goes on in
// sequence from its start, to the same index.
TEST_F(Pieces, APieceStartThatStartsNoMessageIsFoundOut) {
    const std::string box = Tricky()[0];
    const std::string path = Write(box);
    const Outcome one = IndexWith(path, IndexSplit{1, {}});
    std::vector<FILEPOS> starts;
    for (int i = 0; i < MsgCount; ++i) starts.push_back(Messages[static_cast<std::size_t>(i)].MsgStart);
    ASSERT_GT(starts.size(), 3u);
    for (FILEPOS at = 1; at < static_cast<FILEPOS>(box.size()); ++at) {
        SCOPED_TRACE("piece at " + std::to_string(at));
        const bool start = std::find(starts.begin(), starts.end(), at) != starts.end();
        // The piece found out is the first, or (after a piece that ends
        // right) the second.
        for (const std::vector<FILEPOS>& cuts : {std::vector<FILEPOS>{at}, std::vector<FILEPOS>{starts[1], at}}) {
            if (cuts.front() >= at && cuts.size() > 1) continue;
            const Outcome pieces = IndexWith(path, IndexSplit{3, cuts, true});
            EXPECT_EQ(pieces.read.again, !start);
            EXPECT_EQ(pieces.records, one.records);
            EXPECT_EQ(pieces.texts, one.texts);
            EXPECT_EQ(pieces.log, one.log);
        }
        if (HasFailure()) return;
    }
}

}  // namespace
