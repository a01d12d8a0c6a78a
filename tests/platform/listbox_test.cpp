// The list box: extended selection and LB_GETSELITEMS into a table smaller
// than the selection, notifications, replaced lines, sorted order, a list
// of a million lines, and what a display is told.
#include <chrono>

#include "fixture.h"

namespace test {
namespace {

constexpr DWORD kMessageList = WS_TABSTOP | WS_BORDER | WS_VSCROLL | LBS_NOTIFY | LBS_MULTIPLESEL |
                               LBS_EXTENDEDSEL | LBS_HASSTRINGS;

// The three lists differ in what the tests compare: 101 takes many selections and keeps its order,
// 16 is sorted with one selection, and 17 is sorted with many selections but lacks LBS_NOTIFY.
const DLGTEMPLATE kLists{WS_CHILD | WS_VISIBLE, 0, 0, 300, 120, nullptr, nullptr, 0,
                         {Item("LISTBOX", "", 101, kMessageList), Item("LISTBOX", "", 16, LBS_NOTIFY | LBS_SORT),
                          Item("LISTBOX", "", 17, LBS_SORT | LBS_MULTIPLESEL)}};

class Lists : public Layer {
protected:
    void SetUp() override {
        Layer::SetUp();
        RegisterDialogResource(kInst, 3, &kLists);
        main = MakeFrame();
        panel = CreateDialog(kInst, 3, main, DlgProc<0>);
        ASSERT_NE(panel, 0u);
        list = GetDlgItem(panel, 101);
        Log().clear();
    }
    LRESULT Send(int id, UINT msg, WPARAM w = 0, LPARAM l = 0) { return SendDlgItemMessage(panel, id, msg, w, l); }
    LRESULT Add(int id, const char* text) { return Send(id, LB_ADDSTRING, 0, reinterpret_cast<LPARAM>(text)); }
    // LB_GETTEXTLEN does not count the final zero that LB_GETTEXT writes, so the buffer is one
    // longer and pop_back takes the zero off: "end" needs 4 bytes and comes back as 3. The index
    // must be valid, because LB_ERR is -1 and would make the buffer empty.
    std::string Line(int id, int i) {
        std::string buf(static_cast<std::size_t>(Send(id, LB_GETTEXTLEN, i)) + 1, '\0');
        Send(id, LB_GETTEXT, i, reinterpret_cast<LPARAM>(buf.data()));
        buf.pop_back();
        return buf;
    }
    std::vector<std::string> Lines(int id) {
        std::vector<std::string> out;
        for (int i = 0; i < Send(id, LB_GETCOUNT); ++i) out.push_back(Line(id, i));
        return out;
    }
    void Fill(int n) {
        for (int i = 0; i < n; ++i) Add(101, ("line " + std::to_string(i)).c_str());
    }
    HWND main = 0, panel = 0, list = 0;
};

TEST_F(Lists, ExtendedSelectionIntoASmallerTable) {
    Fill(100);
    std::vector<int> chosen;
    for (int i = 99; i >= 40; --i) chosen.push_back(i);  // 60 lines, given in any order
    int counted = -1;
    std::vector<int> table(50, -1);
    int got = -1;
    DialogHook(0) = [&](HWND h, UINT msg, WPARAM w, LPARAM l) -> BOOL {
        if (msg == WM_COMMAND && w == 101 && HIWORD(static_cast<std::uintptr_t>(l)) == LBN_SELCHANGE) {
            counted = static_cast<int>(SendDlgItemMessage(h, 101, LB_GETSELCOUNT, 0, 0));
            // The word parameter is the room in the table. Of the 60 chosen lines the first 50 by
            // index are stored, 40 to 89, although they were chosen from 99 downwards.
            got = static_cast<int>(SendDlgItemMessage(h, 101, LB_GETSELITEMS, 50, reinterpret_cast<LPARAM>(table.data())));
        }
        return TRUE;
    };
    Script({[&] { headless::SelectLines(list, chosen); }});
    RunLoop();
    EXPECT_EQ(counted, 60);
    EXPECT_EQ(got, 50);
    for (int j = 0; j < 50; ++j) EXPECT_EQ(table[j], 40 + j);
    std::vector<int> big(80, -1);
    EXPECT_EQ(Send(101, LB_GETSELITEMS, 80, reinterpret_cast<LPARAM>(big.data())), 60);
    EXPECT_EQ(big[59], 99);
    EXPECT_EQ(big[60], -1) << "nothing written beyond the count";
}

TEST_F(Lists, ShiftClickRangeAndDoubleClick) {
    Fill(10);
    Script({[&] { headless::SelectLines(list, {1, 8}); },
            [&] {
                core::Input in{core::Input::SelectRange, list};
                in.index = 3;
                // count is the last index of the range here, not a number of lines: 3 to 5 are
                // selected. With extend set, 1 and 8 stay selected beside them.
                in.count = 5;
                in.extend = true;
                core::QueueInput(in);
            },
            [&] {
                // Checked one step later, because QueueInput just puts the input in line and the
                // loop has to handle it first.
                EXPECT_EQ(core::ListSelection(list), (std::vector<int>{1, 3, 4, 5, 8}));
                headless::DoubleClick(list, 4);
            }});
    RunLoop();
    EXPECT_EQ(core::ListSelection(list), std::vector<int>{4}) << "the first click of a double click selects it alone";
    std::vector<std::pair<int, int>> codes = Commands();
    ASSERT_GE(codes.size(), 2u);
    EXPECT_EQ(codes.back(), (std::pair<int, int>{101, LBN_DBLCLK}));
    EXPECT_EQ(codes[codes.size() - 2], (std::pair<int, int>{101, LBN_SELCHANGE}));
}

TEST_F(Lists, ProgramsSelectionChangesDoNotNotify) {
    Fill(5);
    EXPECT_EQ(Send(101, LB_SETSEL, TRUE, 2), LB_OKAY);
    // -1 stands for all lines, so the count of 5 includes the one already selected.
    EXPECT_EQ(Send(101, LB_SETSEL, TRUE, -1), LB_OKAY);
    EXPECT_EQ(Send(101, LB_GETSELCOUNT), 5);
    EXPECT_EQ(Send(101, LB_SETSEL, FALSE, 3), LB_OKAY);
    EXPECT_EQ(Send(101, LB_GETSEL, 3), 0);
    EXPECT_GT(Send(101, LB_GETSEL, 4), 0);
    EXPECT_EQ(Send(101, LB_SETSEL, TRUE, 9), LB_ERR);
    EXPECT_EQ(Send(101, LB_SETCURSEL, 1), LB_ERR) << "not for a list of many selections";
    EXPECT_TRUE(Commands().empty());
}

TEST_F(Lists, ReplacedLineComesBackUnselectedAndOthersKeepTheirMarks) {
    Fill(6);
    for (int i : {1, 2, 4}) Send(101, LB_SETSEL, TRUE, i);
    // replace line 2 the way the program does: delete, insert at the same index
    std::string text = Line(101, 2);
    text[1] = 'r';
    EXPECT_EQ(Send(101, LB_DELETESTRING, 2), 5);
    EXPECT_EQ(Send(101, LB_INSERTSTRING, 2, reinterpret_cast<LPARAM>(text.c_str())), 2);
    EXPECT_EQ(Line(101, 2), text);
    EXPECT_EQ(core::ListSelection(list), (std::vector<int>{1, 4}));
    Send(101, LB_DELETESTRING, 0);
    EXPECT_EQ(core::ListSelection(list), (std::vector<int>{0, 3})) << "the marks move with their lines";
    // -1 means the end: five lines are left, so the new one gets index 5.
    EXPECT_EQ(Send(101, LB_INSERTSTRING, -1, reinterpret_cast<LPARAM>("end")), 5);
    EXPECT_EQ(Line(101, 5), "end");
}

// A line deleted and put back at its index is replaced in place inside the
// layer; whatever comes between or after, the program sees the list as a
// plain delete and insert leave it: lines, count, selection, caret.
TEST_F(Lists, DeleteAndInsertAnswerAsAPlainListWhateverFollows) {
    // lines and selected are a plain model of the list. Each step below makes the same change to
    // the model and to the control, and the reads at the end of the step must agree.
    std::vector<std::string> lines;
    std::vector<bool> selected;
    for (int i = 0; i < 40; ++i) {
        lines.push_back("line " + std::to_string(i));
        selected.push_back(i % 3 == 0);
        Add(101, lines.back().c_str());
        if (selected.back()) Send(101, LB_SETSEL, TRUE, i);
    }
    // A fixed seed repeats the same steps in each run, so a failing step number can be followed
    // again.
    std::uint32_t seed = 12345;
    auto next = [&seed](int n) {
        // The unsigned arithmetic wraps by definition. The low bits of such a generator repeat
        // soon, so they are shifted away before the remainder is taken. n must not be 0, which is
        // why an empty list is tested for before its count is passed.
        seed = seed * 1103515245u + 12345u;
        return static_cast<int>((seed >> 8) % static_cast<std::uint32_t>(n));
    };
    for (int step = 0; step < 600; ++step) {
        SCOPED_TRACE("step " + std::to_string(step));
        const int count = static_cast<int>(lines.size());
        const int at = count ? next(count) : 0;
        switch (next(6)) {
        case 0:
        case 1: {  // a mark: delete, insert at the same index
            if (!count) break;
            const std::string text = lines[static_cast<std::size_t>(at)] + "+";
            ASSERT_EQ(Send(101, LB_DELETESTRING, at), count - 1);
            ASSERT_EQ(Send(101, LB_INSERTSTRING, at, reinterpret_cast<LPARAM>(text.c_str())), at);
            lines[static_cast<std::size_t>(at)] = text;
            selected[static_cast<std::size_t>(at)] = false;
            break;
        }
        case 2: {  // a delete followed by something else
            if (!count) break;
            ASSERT_EQ(Send(101, LB_DELETESTRING, at), count - 1);
            lines.erase(lines.begin() + at);
            selected.erase(selected.begin() + at);
            // About half the time an insert follows. Its index may be the one just deleted, which
            // again is a replacement, or another one up to the line count, which appends.
            if (!lines.empty() && next(2)) {
                const int other = next(static_cast<int>(lines.size()) + 1);
                const std::string text = "new " + std::to_string(step);
                ASSERT_EQ(Send(101, LB_INSERTSTRING, other, reinterpret_cast<LPARAM>(text.c_str())), other);
                lines.insert(lines.begin() + other, text);
                selected.insert(selected.begin() + other, false);
            }
            break;
        }
        case 3: {  // a delete, then a line added at the end
            if (count) {
                Send(101, LB_DELETESTRING, at);
                lines.erase(lines.begin() + at);
                selected.erase(selected.begin() + at);
            }
            const std::string text = "added " + std::to_string(step);
            Add(101, text.c_str());
            lines.push_back(text);
            selected.push_back(false);
            break;
        }
        case 4:  // the selection changed
            if (!count) break;
            Send(101, LB_SETSEL, TRUE, at);
            selected[static_cast<std::size_t>(at)] = true;
            break;
        // The delete is left without a partner, so the reads must show the list one line shorter
        // and not a gap waiting to be filled.
        default: {  // a delete and nothing more until the reads below
            if (!count) break;
            Send(101, LB_DELETESTRING, at);
            lines.erase(lines.begin() + at);
            selected.erase(selected.begin() + at);
            break;
        }
        }
        ASSERT_EQ(Lines(101), lines);
        std::vector<int> want;
        for (std::size_t i = 0; i < selected.size(); ++i)
            if (selected[i]) want.push_back(static_cast<int>(i));
        ASSERT_EQ(Send(101, LB_GETSELCOUNT), static_cast<LRESULT>(want.size()));
        // One place more than the model has selected: a surplus index would be stored and show in
        // the comparison, and the table is not empty when nothing is selected. The answer then
        // becomes its size.
        std::vector<int> got(want.size() + 1, -1);
        got.resize(static_cast<std::size_t>(
            Send(101, LB_GETSELITEMS, got.size(), reinterpret_cast<LPARAM>(got.data()))));
        ASSERT_EQ(got, want);
        ASSERT_EQ(core::ListSelection(list), want) << "what a display reads";
        ASSERT_EQ(core::ListCount(list), static_cast<int>(lines.size()));
    }
}

TEST_F(Lists, BadIndexesAreErrors) {
    Fill(3);
    char buf[16];
    EXPECT_EQ(Send(101, LB_GETTEXT, 3, reinterpret_cast<LPARAM>(buf)), LB_ERR);
    EXPECT_EQ(Send(101, LB_GETTEXTLEN, -1), LB_ERR);
    EXPECT_EQ(Send(101, LB_DELETESTRING, 3), LB_ERR);
    // Inserting is allowed up to the count, 3, which would append; 5 would leave a hole.
    EXPECT_EQ(Send(101, LB_INSERTSTRING, 5, reinterpret_cast<LPARAM>("x")), LB_ERR);
    EXPECT_EQ(Send(101, LB_GETSEL, 7), LB_ERR);
    EXPECT_EQ(Send(101, LB_GETCOUNT), 3);
    EXPECT_EQ(Send(101, LB_RESETCONTENT), LB_OKAY);
    EXPECT_EQ(Send(101, LB_GETCOUNT), 0);
    EXPECT_EQ(Send(101, LB_GETSELCOUNT), 0);
}

TEST_F(Lists, SortedListsOrderWithoutRegardToCase) {
    for (const char* name : {"inbox", "[..]", "Archive", "notes.txt", "ARCHIVE", "b", "[-a-]"}) Add(16, name);
    // The order is that of small letters, where "[" comes before them; compared as capitals it
    // would come after. "-" comes before ".". Archive and ARCHIVE are equal without regard to case
    // and keep the order in which they were added.
    EXPECT_EQ(Lines(16), (std::vector<std::string>{"[-a-]", "[..]", "Archive", "ARCHIVE", "b", "inbox", "notes.txt"}));
    EXPECT_EQ(Add(16, "c"), 5) << "LB_ADDSTRING returns where the line went";
    Send(16, LB_INSERTSTRING, 0, reinterpret_cast<LPARAM>("zzz"));
    EXPECT_EQ(Line(16, 0), "zzz") << "LB_INSERTSTRING puts it where it is told";
}

TEST_F(Lists, SingleSelectionList) {
    // The list is sorted, so the lines stand as ann, bob, NO USER, and index 2 in the script is NO
    // USER.
    for (const char* n : {"NO USER", "ann", "bob"}) Add(16, n);
    EXPECT_EQ(Send(16, LB_GETCURSEL), LB_ERR);
    EXPECT_EQ(Send(16, LB_GETSELCOUNT), LB_ERR);
    EXPECT_EQ(Send(16, LB_SETCURSEL, 1), 1);
    EXPECT_EQ(Send(16, LB_GETCURSEL), 1);
    // -2 is neither an index nor LB_ERR, so a missing notification is noticed.
    int sel = -2;
    DialogHook(0) = [&](HWND h, UINT msg, WPARAM w, LPARAM l) -> BOOL {
        if (msg == WM_COMMAND && w == 16 && HIWORD(static_cast<std::uintptr_t>(l)) == LBN_SELCHANGE)
            sel = static_cast<int>(SendDlgItemMessage(h, 16, LB_GETCURSEL, 0, 0));
        return TRUE;
    };
    Script({[&] { headless::SelectLines(GetDlgItem(panel, 16), {2}); }});
    RunLoop();
    EXPECT_EQ(sel, 2);
    EXPECT_EQ(core::ListSelection(GetDlgItem(panel, 16)), std::vector<int>{2});
    // The selected line itself goes, and the selection goes with it instead of passing to a
    // neighbour.
    Send(16, LB_DELETESTRING, 2);
    EXPECT_EQ(Send(16, LB_GETCURSEL), LB_ERR);
}

TEST_F(Lists, WithoutLbsNotifyTheParentHearsNothing) {
    for (const char* n : {"a", "b"}) Add(17, n);
    Script({[&] { headless::SelectLines(GetDlgItem(panel, 17), {0, 1}); },
            [&] { headless::DoubleClick(GetDlgItem(panel, 17), 1); }});
    RunLoop();
    EXPECT_TRUE(Commands().empty());
    EXPECT_EQ(core::ListSelection(GetDlgItem(panel, 17)), std::vector<int>{1});
}

TEST_F(Lists, AMillionLines) {
    const int n = 1000000;
    char line[120];
    auto start = std::chrono::steady_clock::now();
    for (int i = 0; i < n; ++i) {
        std::snprintf(line, sizeof line, "   %7d-%-18s %-6s %-35s (%3d)", i + 1, "Someone", "13 Jan", "A subject", 3);
        ASSERT_EQ(Add(101, line), i);
    }
    double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    // The time is put in the test report and not checked, so a slow machine does not fail the
    // test.
    RecordProperty("add_seconds", std::to_string(seconds));
    EXPECT_EQ(Send(101, LB_GETCOUNT), n);
    // The number in a line is its index plus one, so index 777777 holds 777778.
    std::snprintf(line, sizeof line, "   %7d-%-18s %-6s %-35s (%3d)", 777778, "Someone", "13 Jan", "A subject", 3);
    EXPECT_EQ(Line(101, 777777), line);
    EXPECT_EQ(core::ListLineView(list, n - 1).substr(0, 11), "   1000000-");
    Send(101, LB_SETSEL, TRUE, 999999);
    Send(101, LB_SETSEL, TRUE, 3);
    // The lines after index 500000 move up by one: the selected 999999 becomes 999998 while 3
    // stays, and index 500000 now holds the line numbered 500002.
    Send(101, LB_DELETESTRING, 500000);
    EXPECT_EQ(Send(101, LB_GETCOUNT), n - 1);
    EXPECT_EQ(core::ListSelection(list), (std::vector<int>{3, 999998}));
    EXPECT_EQ(Line(101, 500000).substr(0, 11), "    500002-");
    EXPECT_EQ(Send(101, LB_RESETCONTENT), LB_OKAY);
    EXPECT_EQ(Send(101, LB_GETCOUNT), 0);
}

// A list whose lines the program keeps: each line's text is the source's,
// however it was added, and a display hears of added lines as one run and
// of lines whose text may have changed.
int SourceCalls = 0;
// Changing this alters the text of all lines without a message to the list, which shows whether a
// line is built anew when read.
char SourceMark = ' ';
void NumberedLine(int index, std::string& line) {
    ++SourceCalls;
    // The operand after the char must be a std::string; a char added to a plain literal would move
    // a pointer instead of joining text.
    line = SourceMark + std::string(" line ") + std::to_string(index);
}

TEST_F(Lists, LinesKeptByTheProgram) {
    EXPECT_EQ(Send(101, LB_SETCOUNT, 5), LB_ERR);  // a list that keeps its own lines
    Fill(3);
    SetListLineSource(list, NumberedLine);
    EXPECT_EQ(Send(101, LB_GETCOUNT), 0);  // the lines it held went
    EXPECT_EQ(Send(101, LB_SETCOUNT, 1000000), LB_OKAY);
    EXPECT_EQ(SourceCalls, 0);  // no line is built until it is asked for
    EXPECT_EQ(Send(101, LB_GETCOUNT), 1000000);
    EXPECT_EQ(Line(101, 999999), "  line 999999");
    EXPECT_EQ(std::string(core::ListLineView(list, 7)), "  line 7");
    SetListLineSource(list, NumberedLine);  // the same source again: nothing changes
    EXPECT_EQ(Send(101, LB_GETCOUNT), 1000000);
    Send(101, LB_SETSEL, TRUE, 999999);
    Send(101, LB_SETSEL, TRUE, 12);
    // A line put back in its place by a delete and an insert, as the marks
    // are: the count and the others' selection stay, the text is the source's.
    SourceMark = 'd';
    Send(101, LB_DELETESTRING, 12);
    Send(101, LB_INSERTSTRING, 12, reinterpret_cast<LPARAM>("ignored"));
    EXPECT_EQ(Send(101, LB_GETCOUNT), 1000000);
    EXPECT_EQ(Line(101, 12), "d line 12");
    EXPECT_EQ(core::ListSelection(list), (std::vector<int>{999999}));
    // The added text is dropped, but the count grows by one and the answer is the new index.
    EXPECT_EQ(Add(101, "ignored too"), 1000000);
    EXPECT_EQ(Line(101, 1000000), "d line 1000000");
    // Fewer lines: the selection beyond them goes.
    EXPECT_EQ(Send(101, LB_SETCOUNT, 100), LB_OKAY);
    EXPECT_EQ(Send(101, LB_GETCOUNT), 100);
    EXPECT_TRUE(core::ListSelection(list).empty());
    EXPECT_EQ(Send(101, LB_GETTEXTLEN, 100), LB_ERR);
    // As an unsigned parameter -1 is the largest value; it has to be refused and not taken as a
    // count.
    EXPECT_EQ(Send(101, LB_SETCOUNT, static_cast<WPARAM>(-1)), LB_ERR);
    Send(101, LB_RESETCONTENT);
    EXPECT_EQ(Send(101, LB_GETCOUNT), 0);
    EXPECT_EQ(Send(101, LB_SETCOUNT, 2), LB_OKAY);  // still the source's list
    EXPECT_EQ(Line(101, 1), "d line 1");
}

// What a display is told: appended lines come as runs, always before any
// other change, so a view never sees lines it was not told of.
class Watcher : public core::Backend {
public:
    void Created(HWND) override {}
    void Destroyed(HWND) override {}
    // Records the count as a display would read it at this moment, to compare with the lines
    // announced so far.
    void Changed(HWND h, unsigned) override {
        events.push_back("changed " + std::to_string(h) + " count " + std::to_string(core::ListCount(list)));
    }
    void ListChanged(HWND, const core::ListChange& c) override {
        events.push_back("list " + std::to_string(c.op) + " " + std::to_string(c.index) + " " + std::to_string(c.count));
    }
    void ModalStarted(HWND, HWND) override {}
    void ModalEnded(HWND) override {}
    bool WaitForInput(std::uint64_t) override { return false; }
    std::uint64_t NowMs() override { return 0; }
    int MessageBox(HWND, const std::string&, const std::string&, UINT) override { return IDOK; }
    void Beep() override {}
    void CursorChanged(HCURSOR, bool) override {}
    bool WinHelp(HWND, const std::string&, UINT, const std::string&) override { return true; }
    UINT Exec(const std::string&, const std::vector<std::string>&, int) override { return 33; }
    void Yield() override { events.push_back("yield"); }
    void DialogBaseUnits(const std::string&, int, int* w, int* h) override { *w = 6, *h = 13; }
    void FrameMetrics(DWORD, bool, int* l, int* t, int* r, int* b) override { *l = *t = *r = *b = 0; }
    std::vector<std::string> events;
    HWND list = 0;
};

TEST_F(Lists, DisplayIsToldOfAppendedLinesInRunsBeforeAnythingElse) {
    auto watcher = std::make_unique<Watcher>();
    // Taken before the move, since the layer owns the watcher afterwards. The pointer must not be
    // used once Install() below has put another backend in place.
    Watcher* w = watcher.get();
    w->list = list;
    core::SetBackend(std::move(watcher));
    Add(101, "a");
    Add(101, "b");
    Add(101, "c");
    // This forces the three added lines out first: "list 3 0 3" has to come before the change.
    SetWindowText(list, "");  // any other change
    Add(101, "d");
    Send(101, LB_DELETESTRING, 0);
    Send(101, LB_RESETCONTENT);
    Add(101, "e");
    MSG msg;
    // A thousand looks at an empty queue bring a single yield. The last added line, e, is told
    // before it, although no further change pushes it out.
    for (int i = 0; i < 1000; ++i) PeekMessage(&msg, 0, 0, 0, PM_NOREMOVE);
    const std::string changed = "changed " + std::to_string(list);
    // An event reads operation, index, count. Going by the calls above, 3 is a run of added lines,
    // 2 a delete and 0 a reset; in the second half 4 is a line whose text may have changed.
    EXPECT_EQ(w->events, (std::vector<std::string>{"list 3 0 3", changed + " count 3", "list 3 3 1", "list 2 0 1",
                                                    "list 0 0 0", "list 3 0 1", "yield"}));
    // A list of the program's lines: its lines added at once as one run, and
    // given the count it has, each line told as changed.
    SetListLineSource(list, NumberedLine);
    w->events.clear();
    // Growing to 4 and then to 6 is told as one run from 0. The third call adds nothing and has
    // each of the six lines told as changed, with the waiting run told before them.
    Send(101, LB_SETCOUNT, 4);
    Send(101, LB_SETCOUNT, 6);
    Send(101, LB_SETCOUNT, 6);
    EXPECT_EQ(w->events, (std::vector<std::string>{"list 3 0 6", "list 4 0 1", "list 4 1 1", "list 4 2 1",
                                                    "list 4 3 1", "list 4 4 1", "list 4 5 1"}));
    headless::Install();  // back to the backend the other tests expect
}

}  // namespace
}  // namespace test
