// The list line's marks: what each mark operation does to a line, and the
// counters, which must always be the number of lines that show the mark.
#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

#include "mailbox/listline.h"

namespace {

// A list of lines held in memory, as the panel's list holds them.
class Lines : public LineView {
public:
    std::vector<std::string> text;
    int replaced = 0;
    std::string Line(int index) override { return text.at(static_cast<std::size_t>(index)); }
    void Replace(int index, const std::string& line) override {
        text.at(static_cast<std::size_t>(index)) = line;
        ++replaced;
    }
    // Lists one line a mark, each line bearing its marks as indexing would
    // have written them, then set by the operations.
    void List(const std::vector<LineMarks>& marks) {
        ClearListedMarks();
        text.clear();
        for (std::size_t i = 0; i < marks.size(); ++i) {
            LineFields fields;
            fields.marks = marks[i];
            fields.number = static_cast<long>(i) + 1;
            fields.subject = " s";
            fields.lines = 1;
            text.emplace_back(BuildListLine(fields));
            AddListedLine(marks[i]);
        }
    }
};

LineMarks M(const char* three) { return {three[0], three[1], three[2]}; }
std::string Text(const LineMarks& m) { return {m.deleted, m.read, m.state}; }

struct Case {
    const char* before;
    MarkOp op;
    const char* after;
    bool changed;
    bool written;  // the line's text was replaced
};

// The panel's rules, among them the ones that matter for the counters: a
// replied line ('R') marked read becomes 'r' and still counts once; UnRead
// leaves a replied line alone.
const Case kCases[] = {
    {"   ", MarkOp::Read, " r ", true, true},
    {"  *", MarkOp::Read, " r ", true, true},
    {"  s", MarkOp::Read, " r ", true, true},
    {" r ", MarkOp::Read, " r ", false, false},
    {" Rs", MarkOp::Read, " r ", true, true},
    {" r*", MarkOp::Unread, "  *", true, true},
    {" R ", MarkOp::Unread, " R ", false, false},
    {"   ", MarkOp::Unread, "   ", false, false},
    {" rs", MarkOp::Delete, "dr ", true, true},
    {"d  ", MarkOp::Delete, "d  ", false, false},
    {"dr ", MarkOp::Undelete, " r ", true, true},
    {"   ", MarkOp::Undelete, "   ", false, false},
    {"  *", MarkOp::Shown, " r ", true, true},
    {" Rs", MarkOp::Shown, " rs", true, true},
    {" r ", MarkOp::Shown, " r ", false, true},
    {"  *", MarkOp::Replied, " R ", true, true},
    {" rs", MarkOp::Replied, " Rs", true, true},
    {" R ", MarkOp::Replied, " R ", false, true},
    {"d *", MarkOp::Saved, "d s", true, true},
    {"  s", MarkOp::Saved, "  s", false, true},
};

TEST(ListLine, EachOperationChangesTheMarksAsThePanelDoes) {
    for (const Case& c : kCases) {
        SCOPED_TRACE(std::string("'") + c.before + "' op " + std::to_string(static_cast<int>(c.op)));
        Lines lines;
        lines.List({M("   "), M(c.before)});
        const std::string rest = lines.text[1].substr(3);
        EXPECT_EQ(MarkLine(1, c.op, lines), c.changed);
        EXPECT_EQ(Text(ListedMarks(1)), c.after);
        EXPECT_EQ(lines.text[1], c.after + rest) << "only the marks change";
        EXPECT_EQ(lines.replaced, c.written ? 1 : 0);
        EXPECT_EQ(lines.text[0].substr(0, 3), "   ") << "no other line";
    }
}

TEST(ListLine, LinesBeyondTheListAreLeftAlone) {
    Lines lines;
    lines.List({M("   ")});
    EXPECT_FALSE(MarkLine(1, MarkOp::Delete, lines));
    EXPECT_FALSE(MarkLine(-1, MarkOp::Delete, lines));
    EXPECT_EQ(lines.replaced, 0);
    EXPECT_EQ(MsgDeleted(), 0);
    EXPECT_EQ(ListedMarks(5), LineMarks{});
}

// Whatever the user does, in whatever order, Read is the number of lines
// marked 'r' or 'R' and Deleted the number marked 'd', as the lines show.
TEST(ListLine, CountersAreAlwaysTheMarkedLines) {
    constexpr MarkOp kOps[] = {MarkOp::Read, MarkOp::Unread, MarkOp::Delete, MarkOp::Undelete,
                               MarkOp::Shown, MarkOp::Replied, MarkOp::Saved};
    std::mt19937 random(7);
    Lines lines;
    lines.List(std::vector<LineMarks>(40, M("  *")));
    for (int step = 0; step < 5000; ++step) {
        const int index = static_cast<int>(random() % 40);
        const MarkOp op = kOps[random() % std::size(kOps)];
        MarkLine(index, op, lines);
        int read = 0;
        int deleted = 0;
        for (const std::string& line : lines.text) {
            read += line[kReadMark] == 'r' || line[kReadMark] == 'R';
            deleted += line[kDeletedMark] == 'd';
        }
        ASSERT_EQ(MsgRead(), read) << "step " << step;
        ASSERT_EQ(MsgDeleted(), deleted) << "step " << step;
    }
    ClearListedMarks();
    EXPECT_EQ(MsgRead(), 0);
    EXPECT_EQ(MsgDeleted(), 0);
    EXPECT_EQ(ListedLines(), 0);
}

TEST(ListLine, BuiltLineHasTheMarksAndTheColumns) {
    LineFields f;
    f.marks = M("dR*");
    f.number = 7;
    f.name = "Ann Smith-Whitaker-Longname";
    f.date = "13 Jan";
    f.subject = " Lunch";
    f.lines = 12;
    EXPECT_STREQ(BuildListLine(f), "dR*  7-Ann Smith-Whitaker 13 Jan  Lunch                              ( 12)");
    LineFields none;
    none.number = 1000;
    none.lastInFile = true;
    EXPECT_STREQ(BuildListLine(none), "   1000--- NO NAME --      ?????? -- NO SUBJECT --                    (  0)");
}

}  // namespace
