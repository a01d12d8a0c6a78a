// Find: the text search itself, the sender and subject kept at indexing,
// and whole messages, decoded where their header says they are encoded.
#include <string>
#include <vector>

#include "mailbox/search.h"
#include "mailbox/widths.h"
#include "mbox_fixture.h"

namespace {

TEST(Needle, MatchesWithAndWithoutCase) {
    struct Case {
        const char* hay;
        const char* text;
        bool matchCase;
        std::size_t at;
    };
    const std::size_t no = std::string_view::npos;
    const Case cases[] = {
        {"Hello World", "world", false, 6},
        {"Hello World", "world", true, no},
        {"Hello World", "World", true, 6},
        {"HELLO", "hello", false, 0},
        {"ab", "abc", false, no},
        {"x", "X", false, 0},
        {"aXb", "xB", false, 1},
        // Past the sixteen places the fast path tests at once, and at the very end.
        {"0123456789abcdefghijklmnopqrstuvwxyz-Needle", "needle", false, 37},
        {"0123456789abcdefghijklmnopqrstuvwxyz-Needle", "NEEDLE", true, no},
        {"aaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaab", "AAB", false, 39},
        // Only ASCII letters fold; other bytes must match as they are.
        {"M\xC3\xBCller", "m\xC3\xBCLLER", false, 0},
        {"[x]", "[X]", false, 0},
        {"a@b", "`@B", false, no},
    };
    for (const Case& c : cases)
        EXPECT_EQ(Needle(c.text, c.matchCase).In(c.hay), c.at) << c.hay << " / " << c.text;
}

TEST(TextTableTest, TruncateAndBlocks) {
    TextTable table;
    const std::string big(TextTable::kMaxText, 'x');
    const std::size_t n = 6 * TextTable::kBlock / (big.size() + 1);  // half of them long: three blocks
    for (std::size_t i = 0; i < n; ++i) table.Append(i % 2 == 0 ? big : "short " + std::to_string(i));
    ASSERT_GT(table.Blocks(), 2u);
    EXPECT_EQ(table.Get(1), "short 1");
    EXPECT_EQ(table.Get(n - 1), "short " + std::to_string(n - 1));
    // Where the texts of a block begin, TextAt finds them again.
    const std::size_t b = table.BlockOf(n / 2);
    EXPECT_EQ(table.TextAt(b, table.OffsetOf(n / 2) + 2), n / 2);
    table.Truncate(n / 2);
    EXPECT_EQ(table.Size(), n / 2);
    table.Append("again");
    EXPECT_EQ(table.Get(n / 2), "again");
    const std::size_t before = n / 2 - 1;
    EXPECT_EQ(table.Get(before), before % 2 == 0 ? big : "short " + std::to_string(before));
    table.Truncate(0);
    EXPECT_EQ(table.Size(), 0u);
}

// A mailbox of the kinds of message Find must see through.
const char* const kBox =
    "From ann@example.org Mon Jan 13 10:20:30 1992\n"
    "From: Ann Smith <ann@example.org>\n"
    "Subject: Lunch on Friday\n"
    "\n"
    "Shall we meet at the harbour?\n"
    "\n"
    "From bob@example.org Mon Jan 13 11:20:30 1992\n"
    "From: =?utf-8?q?J=C3=BCrgen_M=C3=BCller?= <juergen@example.org>\n"
    "Subject: =?utf-8?b?U2Now7ZuZSBHcsO8w59l?=\n"
    "MIME-Version: 1.0\n"
    "Content-Type: text/plain; charset=utf-8\n"
    "Content-Transfer-Encoding: base64\n"
    "\n"
    "RGllIFNpdHp1bmcgaXN0IGFtIERpZW5zdGFnLgo=\n"  // "Die Sitzung ist am Dienstag.\n"
    "\n"
    "From carol@example.org Mon Jan 13 12:20:30 1992\n"
    "From: Carol <carol@example.org>\n"
    "Subject: Report\n"
    "MIME-Version: 1.0\n"
    "Content-Type: multipart/mixed; boundary=\"b1\"\n"
    "\n"
    "--b1\n"
    "Content-Type: text/plain; charset=iso-8859-1\n"
    "Content-Transfer-Encoding: quoted-printable\n"
    "\n"
    "The numbers for the caf=E9 are in the attach=\n"
    "ment.\n"
    "--b1\n"
    "Content-Type: application/octet-stream; name=\"numbers.bin\"\n"
    "Content-Transfer-Encoding: base64\n"
    "\n"
    "SGFyYm91cg==\n"  // "Harbour", but an attachment's content is not text
    "--b1--\n"
    "\n"
    "From dave@example.org Mon Jan 13 13:20:30 1992\n"
    "From: dave@example.org\n"
    "Subject: Re: Lunch on Friday\n"
    "\n"
    "Harbour is fine.\n";

class FindTest : public MboxDir {
protected:
    void SetUp() override {
        MboxDir::SetUp();
        path_ = Write(kBox);
        ASSERT_EQ(IndexMailbox(path_, 0, view_), 1);
        ASSERT_EQ(MsgCount, 4);
    }
    std::vector<int> All(const std::string& text, FindWhere where, bool matchCase = false) {
        std::vector<int> found;
        FindAllMessages(path_, FindQuery{text, where, matchCase}, found, nullptr);
        return found;
    }
    int Next(const std::string& text, FindWhere where, int from) {
        int found = -1;
        const FindOutcome outcome = FindNextMessage(path_, FindQuery{text, where, false}, from, found, nullptr);
        return outcome == FindOutcome::Found ? found : -1;
    }
    std::string path_;
};

TEST_F(FindTest, SenderAndSubjectSearchDecodedTexts) {
    using V = std::vector<int>;
    EXPECT_EQ(All("smith", FindWhere::Sender), V{0});
    EXPECT_EQ(All("m\xC3\xBCller", FindWhere::Sender), V{1});      // an encoded name, decoded
    EXPECT_EQ(All("juergen@", FindWhere::Sender), V{1});            // the address counts too
    EXPECT_EQ(All("example.org", FindWhere::Sender), (V{0, 1, 2, 3}));
    EXPECT_EQ(All("Gr\xC3\xBC\xC3\x9F" "e", FindWhere::Subject), V{1});  // an encoded subject
    EXPECT_EQ(All("lunch", FindWhere::Subject), (V{0, 3}));
    EXPECT_EQ(All("lunch", FindWhere::Subject, true), V{});
    EXPECT_EQ(All("harbour", FindWhere::Subject), V{});
    // A match cannot run from one message's text into the next one's.
    EXPECT_EQ(All("Friday" "Sch", FindWhere::Subject), V{});
}

TEST_F(FindTest, FindNextGoesOnAndWrapsAround) {
    EXPECT_EQ(Next("lunch", FindWhere::Subject, 0), 0);
    EXPECT_EQ(Next("lunch", FindWhere::Subject, 1), 3);
    EXPECT_EQ(Next("lunch", FindWhere::Subject, 9), 3);  // beyond the end: from the last message
    EXPECT_EQ(Next("Ann", FindWhere::Sender, 1), 0);          // wrapped round
    EXPECT_EQ(Next("harbour", FindWhere::Message, 1), 3);
    EXPECT_EQ(Next("harbour", FindWhere::Message, 0), 0);
    EXPECT_EQ(Next("nowhere", FindWhere::Message, 2), -1);
    int found = -1;
    EXPECT_EQ(FindNextMessage(path_, FindQuery{"", FindWhere::Sender, false}, 0, found, nullptr),
              FindOutcome::NoText);
}

TEST_F(FindTest, WholeMessageDecodesTextBodies) {
    using V = std::vector<int>;
    EXPECT_EQ(All("dienstag", FindWhere::Message), V{1});          // a base64 body
    EXPECT_EQ(All("RGllIFNpdHp1", FindWhere::Message), V{});       // ... not its encoded form
    EXPECT_EQ(All("caf\xC3\xA9", FindWhere::Message), V{2});       // quoted-printable, Latin-1 to UTF-8
    EXPECT_EQ(All("attachment.", FindWhere::Message), V{2});       // a soft line break joined
    EXPECT_EQ(All("numbers.bin", FindWhere::Message), V{2});       // an attachment's name
    EXPECT_EQ(All("harbour", FindWhere::Message), (V{0, 3}));      // not inside the attachment
    EXPECT_EQ(All("Sch\xC3\xB6ne", FindWhere::Message), V{1});     // the decoded subject
    EXPECT_EQ(All("dave@example.org Mon", FindWhere::Message), V{3});  // the separator line is the message's
    EXPECT_EQ(All("Harbour is", FindWhere::Message, true), V{3});
}

TEST_F(FindTest, RefreshKeepsTextsInStepWithMessages) {
    Append("\nFrom erin@example.org Mon Jan 13 14:20:30 1992\nFrom: Erin <erin@example.org>\n"
           "Subject: Lunch again\n\nHarbour.\n");
    ASSERT_EQ(IndexMailbox(path_, 1, view_), 1);
    ASSERT_EQ(MsgCount, 5);
    EXPECT_EQ(All("lunch", FindWhere::Subject), (std::vector<int>{0, 3, 4}));
    EXPECT_EQ(All("erin", FindWhere::Sender), std::vector<int>{4});
    EXPECT_EQ(All("harbour", FindWhere::Message), (std::vector<int>{0, 3, 4}));
    // A full load of a shorter mailbox: nothing of the old texts is found.
    Write("From x Mon Jan 13 10:20:30 1992\nFrom: Xena <x@h>\nSubject: only\n\nbody\n");
    ASSERT_EQ(IndexMailbox(path_, 0, view_), 1);
    EXPECT_EQ(All("lunch", FindWhere::Subject), std::vector<int>{});
    EXPECT_EQ(All("xena", FindWhere::Sender), std::vector<int>{0});
}

class CancelAt : public FindProgress {
public:
    bool Going(FILEPOS, FILEPOS) override { return ++calls < 2; }
    int calls = 0;
};

TEST_F(MboxDir, WholeMessageSearchReportsProgressAndCancels) {
    // Enough text for several runs of the reader.
    std::string box;
    const std::string filler(1000, 'x');
    for (int i = 0; i < 20000; ++i)
        box += "From a Mon Jan 13 10:20:30 1992\nSubject: s\n\n" + filler + (i == 19999 ? "\nneedle\n\n" : "\n\n");
    const std::string path = Write(box);
    ASSERT_EQ(IndexMailbox(path, 0, view_), 1);
    CancelAt cancel;
    std::vector<int> found;
    EXPECT_EQ(FindAllMessages(path, FindQuery{"needle", FindWhere::Message, false}, found, &cancel),
              FindOutcome::Cancelled);
    EXPECT_TRUE(found.empty());
    EXPECT_EQ(FindAllMessages(path, FindQuery{"needle", FindWhere::Message, false}, found, nullptr),
              FindOutcome::Found);
    EXPECT_EQ(found, std::vector<int>{19999});
    // A mailbox that went away cannot be searched; the kept texts still can.
    std::filesystem::remove(path);
    EXPECT_EQ(FindAllMessages(path, FindQuery{"needle", FindWhere::Message, false}, found, nullptr),
              FindOutcome::Unreadable);
    EXPECT_EQ(FindAllMessages(path, FindQuery{"s", FindWhere::Subject, true}, found, nullptr), FindOutcome::Found);
}

}  // namespace

namespace {

// The lines as the panel would hold them, replaced in place.
class ListedView : public LineView {
public:
    explicit ListedView(std::vector<std::string>& lines) : lines_(lines) {}
    std::string Line(int index) override { return lines_[static_cast<std::size_t>(index)]; }
    void Replace(int index, const std::string& line) override { lines_[static_cast<std::size_t>(index)] = line; }

private:
    std::vector<std::string>& lines_;
};

TEST(ListWidthsTest, NameTakesAThirdAndBothStopAtTheirMost) {
    EXPECT_EQ(WidthsFor(0), ListWidths{});
    EXPECT_EQ(WidthsFor(-5), ListWidths{});
    EXPECT_EQ(WidthsFor(30), (ListWidths{28, 55}));
    EXPECT_EQ(WidthsFor(100000), (ListWidths{kMaxNameWidth, kMaxSubjectWidth}));
}

TEST_F(FindTest, WiderColumnsShowMoreAndTheFirstWidthTheSameLines) {
    const std::vector<std::string> first = view_.lines;
    ListedView panel(view_.lines);
    MarkLine(0, MarkOp::Delete, panel);
    ShownWidths = WidthsFor(30);
    // "  1-" then the name in 28 columns, the date, the subject in 55.
    EXPECT_EQ(std::string(ListedLine(0)), "d    1-Ann Smith" + std::string(19, ' ') + " ??????  Lunch on Friday" +
                                              std::string(39, ' ') + " (  2)");
    EXPECT_EQ(std::string(ListedLine(1)).substr(7, 30), "J\xC3\xBCrgen M\xC3\xBCller" + std::string(15, ' '));
    ShownWidths = ListWidths{};
    EXPECT_EQ(std::string(ListedLine(0)).substr(0, 3), "d  ");  // the marks stay
    std::vector<std::string> again;
    for (int i = 0; i < MsgCount; ++i) again.emplace_back(ListedLine(i));
    again[0][0] = ' ';
    EXPECT_EQ(again, first);
    EXPECT_STREQ(ListedLine(MsgCount), "");
    EXPECT_STREQ(ListedLine(-1), "");
}

}  // namespace
