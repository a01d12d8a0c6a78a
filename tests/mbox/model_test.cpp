// The indexer against a plain model of the reading passes, on many random
// mailboxes made of the lines that matter: separators of every kind, header
// keywords, empty and blank lines, control lines, long lines and runs of
// white space beyond a block, CR LF, lone CR and NUL bytes.
#include <random>
#include <string>
#include <vector>

#include "mbox_fixture.h"
#include "reference.h"

namespace {

std::string RandomLine(std::mt19937& rng) {
    static const std::vector<std::string> lines = {
        "From a@b Mon Jan 13 10:20:30 1992",
        "From goran at domain.com  Wed Dec  1 08:26:40 2010",
        "From x Tue Jan 14 10:20:30 EST 1992",
        "From x Tue Jan 14 10:20:30 1992 +0100",
        "From someone",
        "From my point of view",
        "From",
        " From indented",
        "\tFrom tabbed Mon Jan 13 10:20:30 1992",
        "From: John Smith <js@host>",
        "From: js@host (J S)",
        "From: <only@address>",
        "Date: Mon, 13 Jan 92 10:20:30 EST",
        "Date: 13 Jan 92",
        "Date: 31 Dec 2026 10:00:00 +0100",
        "Date: Tue Jan 14 10:20:30 1992",
        "Date: Mon (a comment), 1-Feb-27",
        "Date: not a date at all",
        "\t2026 10:00:00 +0100",
        "Date:",
        "Subject: hello there",
        "Subject:",
        "Subject: a subject that is much longer than the thirty-five columns of the list",
        "Subject: =?utf-8?b?5pel5pys6Kqe44Gu5Lu25ZCN44Gn44GZ44CC?=",
        " =?utf-8?b?5pel5pys6Kqe44Gu5Lu25ZCN?=",
        "Subject: J\xc3\xb6rg, caf\xe9 and =?iso-8859-1?q?na=EFve?=",
        "From: =?utf-8?q?J=C3=B6rg?=",
        "\t<joerg@host>",
        "From: \xe5\xb1\xb1\xe7\x94\xb0\xe5\xa4\xaa\xe9\x83\x8e\xe3\x81\xa8\xe8\x8a\xb1\xe5\xad\x90 <y@h>",
        "Reply-To: r@h",
        "Return-Path: <rp@h>",
        "Cc: c@h",
        "To: t@h",
        "Received: from somewhere by elsewhere",
        "\tby continuation",
        "",
        "",
        "",
        "   ",
        "\t \t",
        "\x01\x01\x01\x01",
        "body text line",
        "more body",
        "x",
    };
    const unsigned pick = rng() % 100;
    if (pick < 88) return lines[rng() % lines.size()];
    if (pick < 91) return std::string(200 + rng() % 400, 'a');          // a long word
    if (pick < 93) {                                                     // a long line of words
        std::string s;
        const std::size_t n = 250 + rng() % 600;
        while (s.size() < n) s += (rng() % 3 == 0) ? "From " : "word ";
        return s;
    }
    if (pick < 94) return std::string(4000 + rng() % 3000, ' ');        // blanks beyond a block
    if (pick < 95) return std::string(4000 + rng() % 3000, 'w');        // a word beyond a block
    if (pick < 96) return std::string("nul\0byte", 8);
    if (pick < 98) return "X-Long: " + std::string(250 + rng() % 7, 'r');  // a rest of about 255
    if (pick < 99) return rng() % 2 ? "lone\rcarriage return" : "w " + std::string(251 + rng() % 6, 'q');
    return std::string(250 + rng() % 10, 'c');                           // a word of about 255
}

std::string RandomMailbox(std::mt19937& rng) {
    std::string box;
    const int n = static_cast<int>(rng() % 60);
    const unsigned style = rng() % 3;  // LF, CR LF, or mixed
    for (int i = 0; i < n; ++i) {
        box += RandomLine(rng);
        const bool crlf = style == 1 || (style == 2 && rng() % 2 == 0);
        box += crlf ? "\r\n" : "\n";
    }
    if (rng() % 4 == 0 && !box.empty()) box.pop_back();  // no line end at the end
    return box;
}

using Model = MboxDir;

void ExpectSameAsModel(const std::string& box, const RecordingView& view) {
    const auto want = reference::Index(box);
    ASSERT_EQ(MsgCount, static_cast<int>(want.size()));
    ASSERT_EQ(view.lines.size(), want.size());
    for (std::size_t i = 0; i < want.size(); ++i) {
        SCOPED_TRACE("message " + std::to_string(i + 1));
        const MsgRecord& r = Messages[i];
        EXPECT_EQ(r.MsgStart, want[i].start);
        EXPECT_EQ(r.FromPos, want[i].from);
        EXPECT_EQ(r.CcPos, want[i].cc);
        EXPECT_EQ(r.SubjectPos, want[i].subject);
        EXPECT_EQ(r.BodyPos, want[i].body);
        EXPECT_EQ(r.MsgEnd, want[i].end);
        EXPECT_EQ(r.ReplyPos, want[i].reply);
        EXPECT_EQ(view.lines[i], want[i].line);
        if (::testing::Test::HasFailure()) return;
    }
    ExpectWellFormedIndex(static_cast<FILEPOS>(box.size()), static_cast<int>(view.lines.size()));
}

TEST_F(Model, SmallMailboxesAgreeWithThePlainModel) {
    std::mt19937 rng(20240601);
    for (int round = 0; round < 3000 && !HasFailure(); ++round) {
        SCOPED_TRACE("round " + std::to_string(round));
        const std::string box = RandomMailbox(rng);
        view_ = RecordingView();
        ASSERT_EQ(Index(box), 1);
        ExpectSameAsModel(box, view_);
    }
}

// Mailboxes of several blocks, so that lines, words and runs of white space
// cross the ends of the blocks the indexer reads.
TEST_F(Model, LargeMailboxesAgreeWithThePlainModel) {
    std::mt19937 rng(7);
    for (int round = 0; round < 3 && !HasFailure(); ++round) {
        SCOPED_TRACE("round " + std::to_string(round));
        std::string box;
        while (box.size() < (3u << 20)) box += RandomMailbox(rng) + "\n";
        view_ = RecordingView();
        ASSERT_EQ(Index(box), 1);
        ExpectSameAsModel(box, view_);
    }
}

// Long words, long runs of white space and CR LF pairs where the indexer's
// reading of one block ends and the next begins (about 1 MiB into the file;
// the cases are placed so that they hold whatever the exact end is).
TEST_F(Model, ItemsAcrossTheEndOfABlock) {
    const std::size_t mib = 1u << 20;
    const auto filler = [](std::string& box, std::size_t upTo, const char* end) {
        while (box.size() + 16 < upTo) box += std::string("line of text") + end;
        box.append(upTo - box.size() - 1, 'z');
        box += '\n';
    };
    std::vector<std::pair<std::string, std::string>> cases;
    for (const char* end : {"\n", "\r\n"}) {
        const std::string kind = end[0] == '\r' ? " (CR LF)" : "";
        for (const std::string& item : {std::string(12000, 'w'), std::string(12000, ' ') + "after",
                                         "\n" + std::string(12000, '\n') + "From a@b Mon Jan 13 10:20:30 1992"}) {
            for (bool header : {false, true}) {
                std::string box = header ? "From a\nSubject: s\n" : "From a\nSubject: s\n\n";
                if (header) {
                    while (box.size() < mib - 6000) box += "X-Header: value\n";
                } else {
                    filler(box, mib - 6000, end);
                }
                box += item;
                box += end;
                box += "Subject: late\nFrom b\n\nbody\n";
                cases.emplace_back((header ? "in a header" : "in a body") + kind, box);
            }
        }
        for (int shift = 0; shift < 3; ++shift) {  // a CR LF pair split between two blocks
            std::string box = "From a\nSubject: s\n\n";
            filler(box, mib - 3000 + static_cast<std::size_t>(shift), end);
            while (box.size() < mib + 3000) box += std::string("x") + "\r\n";
            box += "From b\n\nbody\n";
            cases.emplace_back("CR LF pairs" + kind, box);
        }
    }
    for (const auto& [what, box] : cases) {
        SCOPED_TRACE(what);
        view_ = RecordingView();
        ASSERT_EQ(Index(box), 1);
        ExpectSameAsModel(box, view_);
    }
}

}  // namespace
