// The user's input through Qt's own events, arriving as the notifications
// the program expects, and the program's changes not coming back as input.
#include <QAction>
#include <QCheckBox>
#include <QLineEdit>
#include <QAbstractItemView>
#include <QMenu>
#include <QMenuBar>
#include <QPushButton>
#include <QScrollBar>
#include <QSignalSpy>
#include <QTest>

#include "fixture.h"
#include "qt/qtframe.h"

namespace qttest {

namespace {

// A shown, active form dialog owned by a frame.
class FormTest : public QtTest {
protected:
    // The frame comes before the dialog because it is passed as its owner. A fatal failure in here
    // keeps the test body from running, so the tests can use the dialog without asking again
    // whether it exists and is active.
    void SetUp() override {
        QtTest::SetUp();
        owner = MakeFrame(WS_OVERLAPPEDWINDOW | WS_VISIBLE, 50, 40, 420, 320);
        dialog = CreateDialog(kInst, kFormDialog, owner, DialogProc);
        ASSERT_TRUE(dialog);
        ShowWindow(dialog, SW_SHOW);
        ASSERT_TRUE(ShowActive(dialog));
        // Creating, showing and activating the dialog may leave notes of their own. They are
        // dropped last, so that the tests can compare exact counts such as three EN_CHANGE.
        Notes().clear();
    }

    HWND Item(int id) const { return GetDlgItem(dialog, id); }
    // Reads the text through GetDlgItemText, the program's side, while the tests ask the widget
    // for what Qt shows. Comparing both finds a change that reached only one of them.
    std::string ItemText(int id) const {
        char text[256];
        GetDlgItemText(dialog, id, text, sizeof text);
        return text;
    }

    HWND owner = 0;
    HWND dialog = 0;
};

// The point is in the coordinates of the view's viewport, so a click at it must be sent to
// view->viewport() and not to the view. The row must already be in the model, or its rectangle is
// empty.
QPoint RowCentre(QAbstractItemView* view, int row) { return view->visualRect(view->model()->index(row, 0)).center(); }

}  // namespace

TEST_F(FormTest, TypingGivesTheTextAndOneChangeAKey) {
    auto* edit = Widget<QLineEdit>(Item(101));
    ASSERT_TRUE(edit);
    // The click puts the focus into the field before the keys are sent.
    QTest::mouseClick(edit, Qt::LeftButton);
    QTest::keyClicks(edit, "abc");
    ASSERT_TRUE(RunUntil([&] { return ItemText(101) == "abc"; }));
    EXPECT_EQ(GetFocus(), Item(101));
    // One notification for each of a, b and c. The count is taken before the Backspace below,
    // which changes the text once more.
    EXPECT_EQ(CountCommand(101, EN_CHANGE), 3);
    QTest::keyClick(edit, Qt::Key_Backspace);
    ASSERT_TRUE(RunUntil([&] { return ItemText(101) == "ab"; }));
    EXPECT_EQ(edit->text(), "ab");
}

TEST_F(FormTest, TypingStopsAtTheLimit) {
    // With a limit of 5, the eight keys typed below leave "abcde", and f, g and h are dropped on
    // both sides.
    SendDlgItemMessage(dialog, 101, EM_LIMITTEXT, 5, 0);
    RunFor(20);  // the user types when the loop waits, the limit shown by then
    auto* edit = Widget<QLineEdit>(Item(101));
    QTest::mouseClick(edit, Qt::LeftButton);
    QTest::keyClicks(edit, "abcdefgh");
    // A fixed wait, not RunUntil: waiting for "abcde" would end as soon as the fifth letter was in
    // and could miss a sixth that came after it.
    RunFor(50);
    EXPECT_EQ(ItemText(101), "abcde");
    EXPECT_EQ(edit->text(), "abcde");
}

TEST_F(FormTest, TextTheProgramSetsIsShownAndNotReportedBack) {
    SetDlgItemText(dialog, 101, "set by the program, long enough to run past the end of its field");
    RunFor(50);
    auto* edit = Widget<QLineEdit>(Item(101));
    EXPECT_EQ(edit->text(), "set by the program, long enough to run past the end of its field");
    EXPECT_EQ(edit->cursorPosition(), 0) << "shown from its start";
    // Setting the text gives one EN_CHANGE by itself. If the widget's own change signal came back
    // as input, the count would be 2.
    EXPECT_EQ(CountCommand(101, EN_CHANGE), 1) << "only the program's own change";
    // EM_SETSEL selects, in bytes of the text.
    SendDlgItemMessage(dialog, 101, EM_SETSEL, 4, 6);
    RunFor(20);
    // The range runs from 4 up to but not including 6: in "set by" the bytes 0 to 3 are "set" and
    // the blank, 4 and 5 are "by".
    EXPECT_EQ(edit->selectedText(), "by");
}

TEST_F(FormTest, FocusMovesWithTheMouseOldControlFirst) {
    QTest::mouseClick(Widget(Item(101)), Qt::LeftButton);
    ASSERT_TRUE(RunUntil([&] { return GetFocus() == Item(101); }));
    // Forgets the notifications of the first click, so that the list compared below holds just the
    // move from 101 to 110.
    Notes().clear();
    QTest::mouseClick(Widget(Item(110)), Qt::LeftButton);
    ASSERT_TRUE(RunUntil([&] { return GetFocus() == Item(110); }));
    // The whole list is compared, so the order counts, and so would an extra or repeated
    // notification.
    const std::vector<std::pair<int, int>> want{{101, EN_KILLFOCUS}, {110, EN_SETFOCUS}};
    EXPECT_EQ(Commands(), want);
    // The program moves it back: Qt follows, and nothing comes back as input.
    Notes().clear();
    SetFocus(Item(101));
    // Nothing is waited for by condition here: the time lets Qt's own focus events arrive, and an
    // echo of them would lengthen the list below.
    RunFor(50);
    EXPECT_TRUE(Widget(Item(101))->hasFocus());
    const std::vector<std::pair<int, int>> back{{110, EN_KILLFOCUS}, {101, EN_SETFOCUS}};
    EXPECT_EQ(Commands(), back);
}

TEST_F(FormTest, ClicksReachButtonsButNotDisabledOnes) {
    QTest::mouseClick(Widget(Item(IDCANCEL)), Qt::LeftButton);
    ASSERT_TRUE(RunUntil([] { return CountCommand(IDCANCEL, BN_CLICKED) == 1; }));
    EnableWindow(Item(IDCANCEL), FALSE);
    // The disabled state reaches the widget when the loop turns. Without this wait the click could
    // still meet an enabled button.
    RunFor(20);
    QTest::mouseClick(Widget(Item(IDCANCEL)), Qt::LeftButton);
    RunFor(50);
    // Still the one click from before the button was disabled. The fixed wait above gives a second
    // one time to show up.
    EXPECT_EQ(CountCommand(IDCANCEL, BN_CLICKED), 1);
}

// Clicks an automatic check box (103) and a plain one (107). Both report BN_CLICKED, but only the
// first changes its state, and each widget must end up showing the core's state and not a toggle
// of its own.
TEST_F(FormTest, CheckBoxesShowWhatTheCoreDecides) {
    auto* automatic = Widget<QCheckBox>(Item(103));
    auto* plain = Widget<QCheckBox>(Item(107));
    ASSERT_TRUE(automatic && plain);
    QTest::mouseClick(automatic, Qt::LeftButton);
    QTest::mouseClick(plain, Qt::LeftButton);
    ASSERT_TRUE(RunUntil([] { return CountCommand(103, BN_CLICKED) == 1 && CountCommand(107, BN_CLICKED) == 1; }));
    RunFor(20);  // shown at the next turn of the loop
    EXPECT_EQ(IsDlgButtonChecked(dialog, 103), 1u);
    EXPECT_TRUE(automatic->isChecked());
    EXPECT_EQ(IsDlgButtonChecked(dialog, 107), 0u) << "a plain check box is checked by its program only";
    EXPECT_FALSE(plain->isChecked());
    // The program's own call does check the plain box, and the widget follows at the next turn.
    CheckDlgButton(dialog, 107, 1);
    RunFor(20);
    EXPECT_TRUE(plain->isChecked());
}

// Both ends are included: Range(4, 29) gives the 26 rows 4, 5 and so on to 29. It is empty when
// first is greater than last.
std::vector<int> Range(int first, int last) {
    std::vector<int> rows;
    for (int i = first; i <= last; ++i) rows.push_back(i);
    return rows;
}

// Runs a table of mouse and key actions against a list of 30 lines and compares the program's
// selection after each one, then checks that a double-click is reported once.
TEST_F(FormTest, ListSelectionByMouseAndKeyboardAndDoubleClick) {
    for (int i = 0; i < 30; ++i) {
        const std::string line = "line " + std::to_string(i);
        SendDlgItemMessage(dialog, 102, LB_ADDSTRING, 0, reinterpret_cast<LPARAM>(line.c_str()));
    }
    auto* view = Widget<QAbstractItemView>(Item(102));
    ASSERT_TRUE(view);
    // The added lines reach the view's model at a turn of the loop. RowCentre needs them there, or
    // it has no rectangle to aim at.
    ASSERT_TRUE(RunUntil([view] { return view->model()->rowCount() == 30; }));
    QWidget* rows = view->viewport();

    // The steps depend on their order, each starting from the selection and current line the one
    // before left. The click on 2 sets the anchor and shift-click on 5 takes 2 to 5; ctrl-click
    // adds 8, then removes 3 and leaves 3 current, so Down selects just 4.
    struct Step {
        const char* what;
        std::function<void()> act;
        std::vector<int> selected;
    } const steps[] = {
        {"click", [&] { QTest::mouseClick(rows, Qt::LeftButton, {}, RowCentre(view, 2)); }, {2}},
        {"shift-click", [&] { QTest::mouseClick(rows, Qt::LeftButton, Qt::ShiftModifier, RowCentre(view, 5)); },
         {2, 3, 4, 5}},
        {"ctrl-click", [&] { QTest::mouseClick(rows, Qt::LeftButton, Qt::ControlModifier, RowCentre(view, 8)); },
         {2, 3, 4, 5, 8}},
        {"ctrl-click again", [&] { QTest::mouseClick(rows, Qt::LeftButton, Qt::ControlModifier, RowCentre(view, 3)); },
         {2, 4, 5, 8}},
        {"down", [&] { QTest::keyClick(view, Qt::Key_Down); }, {4}},
        {"shift-down twice",
         [&] {
             // Two presses in one step: the anchor stays at 4 while the current line goes to 5 and
             // then 6, which selects 4, 5 and 6.
             QTest::keyClick(view, Qt::Key_Down, Qt::ShiftModifier);
             QTest::keyClick(view, Qt::Key_Down, Qt::ShiftModifier);
         },
         {4, 5, 6}},
        // Home and End go to the first and the last line, as in a list box;
        // shift extends from the anchor (line 4).
        {"shift-end", [&] { QTest::keyClick(view, Qt::Key_End, Qt::ShiftModifier); }, Range(4, 29)},
        {"home", [&] { QTest::keyClick(view, Qt::Key_Home); }, {0}},
        {"end", [&] { QTest::keyClick(view, Qt::Key_End); }, {29}},
    };
    for (const Step& step : steps) {
        SCOPED_TRACE(step.what);
        // The notes are not cleared between steps, so each step compares with the count it started
        // from. More than one new notification is fine, since a step may press two keys.
        const int before = CountCommand(102, LBN_SELCHANGE);
        step.act();
        EXPECT_TRUE(RunUntil([&] { return Selection(dialog, 102) == step.selected; })) << Selection(dialog, 102).size();
        EXPECT_GT(CountCommand(102, LBN_SELCHANGE), before);
    }

    // A real double-click: press, release, then the second press as a double-click.
    QTest::mouseClick(rows, Qt::LeftButton, {}, RowCentre(view, 7));
    QTest::mouseDClick(rows, Qt::LeftButton, {}, RowCentre(view, 7));
    QTest::mouseRelease(rows, Qt::LeftButton, {}, RowCentre(view, 7));
    // The count must be exactly 1 here: neither the steps above nor the single click before may
    // have been taken for a double-click.
    EXPECT_TRUE(RunUntil([] { return CountCommand(102, LBN_DBLCLK) == 1; }));
}

TEST_F(FormTest, SelectionAndLinesTheProgramSetsAreShown) {
    for (int i = 0; i < 10; ++i) {
        const std::string line = "line " + std::to_string(i);
        SendDlgItemMessage(dialog, 102, LB_ADDSTRING, 0, reinterpret_cast<LPARAM>(line.c_str()));
    }
    SendDlgItemMessage(dialog, 102, LB_SETSEL, TRUE, 3);
    SendDlgItemMessage(dialog, 102, LB_SETSEL, TRUE, 6);
    auto* view = Widget<QAbstractItemView>(Item(102));
    RunFor(50);
    // The rows the view shows as selected. They are sorted because selectedIndexes() promises no
    // order.
    const auto shown = [view] {
        std::vector<int> rows;
        for (const QModelIndex& index : view->selectionModel()->selectedIndexes()) rows.push_back(index.row());
        std::sort(rows.begin(), rows.end());
        return rows;
    };
    EXPECT_EQ(shown(), (std::vector<int>{3, 6}));
    EXPECT_EQ(CountCommand(102, LBN_SELCHANGE), 0) << "the program's selection is not the user's";

    // A replaced line comes back unselected, at its place, with its new text.
    SendDlgItemMessage(dialog, 102, LB_DELETESTRING, 3, 0);
    SendDlgItemMessage(dialog, 102, LB_INSERTSTRING, 3, reinterpret_cast<LPARAM>("new three"));
    RunFor(50);
    EXPECT_EQ(view->model()->rowCount(), 10);
    EXPECT_EQ(view->model()->index(3, 0).data().toString(), "new three");
    EXPECT_EQ(shown(), (std::vector<int>{6}));
    SendDlgItemMessage(dialog, 102, LB_RESETCONTENT, 0, 0);
    RunFor(50);
    EXPECT_EQ(view->model()->rowCount(), 0);
}

// Replaces many lines of a hidden list and checks that the view keeps its scroll position and
// shows the new text and selection. It runs once with a short batch and once with a long one.
TEST_F(FormTest, LinesReplacedWhileHiddenAreShownOnceWhereTheUserLooked) {
    for (int i = 0; i < 1000; ++i) {
        const std::string line = "line " + std::to_string(i);
        SendDlgItemMessage(dialog, 102, LB_ADDSTRING, 0, reinterpret_cast<LPARAM>(line.c_str()));
    }
    auto* view = Widget<QAbstractItemView>(Item(102));
    ASSERT_TRUE(RunUntil([view] { return view->model()->rowCount() == 1000; }));
    view->scrollTo(view->model()->index(600, 0), QAbstractItemView::PositionAtTop);
    RunFor(20);
    const int place = view->verticalScrollBar()->value();
    // Makes sure the view really scrolled. At position 0 the comparison further down would also
    // hold for a view that had jumped back to the top.
    ASSERT_GT(place, 0);

    struct Case {
        int lines;   // replaced, as the mark buttons replace them
        int resets;  // what Qt is told: row by row, or once for a long batch
    } const cases[] = {{40, 0}, {300, 1}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.lines);
        // Made anew for each case, so its count starts at zero.
        QSignalSpy resets(view->model(), &QAbstractItemModel::modelReset);
        ShowWindow(Item(102), SW_HIDE);
        for (int i = 600; i < 600 + c.lines; ++i) {
            // The number of lines is part of the text, so "marked 610 of 40" left over from the
            // first case cannot pass for "marked 610 of 300" in the second.
            const std::string line = "marked " + std::to_string(i) + " of " + std::to_string(c.lines);
            // Deleting and inserting at the same index keeps the list at 1000 lines and the later
            // lines at their places.
            SendDlgItemMessage(dialog, 102, LB_DELETESTRING, i, 0);
            SendDlgItemMessage(dialog, 102, LB_INSERTSTRING, i, reinterpret_cast<LPARAM>(line.c_str()));
        }
        SendDlgItemMessage(dialog, 102, LB_SETSEL, TRUE, 610);
        ShowWindow(Item(102), SW_SHOW);
        RunFor(50);
        EXPECT_EQ(resets.count(), c.resets);
        EXPECT_EQ(view->model()->rowCount(), 1000);
        EXPECT_EQ(view->model()->index(610, 0).data().toString().toStdString(),
                  "marked 610 of " + std::to_string(c.lines));
        EXPECT_EQ(view->verticalScrollBar()->value(), place);
        EXPECT_TRUE(view->selectionModel()->isSelected(view->model()->index(610, 0)));
        // Index -1 means all lines: the next case starts with nothing selected.
        SendDlgItemMessage(dialog, 102, LB_SETSEL, FALSE, -1);
    }
}

namespace {

// A shown, active frame with the menu resource, its record emptied once it is up.
class MenuTest : public QtTest {
protected:
    void SetUp() override {
        QtTest::SetUp();
        frame = MakeFrame(WS_CAPTION | WS_SYSMENU | WS_MINIMIZEBOX | WS_VISIBLE, 10, 0, 400, 300,
                          LoadMenu(kInst, kFrameMenu));
        ASSERT_TRUE(ShowActive(frame));
        Notes().clear();
    }

    // Finds an item by its full text, with the ampersand and the part after the tab. The search
    // goes down through all children of the bar, so it reaches items inside the popups too; it
    // gives null when no text matches.
    QAction* Action(const QString& text) const {
        for (QAction* a : Widget<qtui::FrameWindow>(frame)->MenuBar()->findChildren<QAction*>()) {
            if (a->text() == text) return a;
        }
        return nullptr;
    }

    HWND frame = 0;
};

}  // namespace

TEST_F(MenuTest, MenuShowsMnemonicsKeyNamesAndGrayItems) {
    auto* bar = Widget<qtui::FrameWindow>(frame)->MenuBar();
    ASSERT_TRUE(bar->isVisible());
    QStringList titles;
    for (QAction* a : bar->actions()) titles << a->text();
    // Compares just the bar's own entries, in order; the items of the popups are looked up with
    // Action.
    EXPECT_EQ(titles, (QStringList{"&File", "&Help"}));
    ASSERT_TRUE(Action("&Delete\tDel")) << "the key name stays after the tab, drawn right-aligned";
    ASSERT_TRUE(Action("&Index\tF1"));
    // Item 52 is the Delete entry: graying it by its id must disable that action and leave the
    // Open entry as it was.
    EnableMenuItem(GetMenu(frame), 52, MF_GRAYED);
    RunFor(20);
    EXPECT_FALSE(Action("&Delete\tDel")->isEnabled());
    EXPECT_TRUE(Action("&Open...")->isEnabled());
}

TEST_F(MenuTest, OpeningThePopupInitsTheMenuThenTheCommandComes) {
    // The program grays an item when its menu is entered.
    FrameHook() = [](HWND h, UINT msg, WPARAM w, LPARAM, LRESULT*) {
        // The message carries the menu's handle in wParam. Returning false afterwards leaves the
        // message to the frame's usual handling.
        if (msg == WM_INITMENU) EnableMenuItem(static_cast<HMENU>(w), 51, MF_GRAYED);
        (void)h;
        return false;
    };
    auto* bar = Widget<qtui::FrameWindow>(frame)->MenuBar();
    QAction* file = bar->actions().front();
    // actionGeometry gives the entry's place in the bar's coordinates, so the click goes to the
    // bar itself.
    QTest::mouseClick(bar, Qt::LeftButton, {}, bar->actionGeometry(file).center());
    QMenu* popup = file->menu();
    ASSERT_TRUE(RunUntil([popup] { return popup->isVisible(); }));
    ASSERT_TRUE(RunUntil([this] { return !MessagesTo(frame).empty(); }));
    // The first message the frame got since SetUp, so nothing may come before the menu's
    // initialization.
    EXPECT_EQ(MessagesTo(frame).front(), static_cast<UINT>(WM_INITMENU));
    ASSERT_TRUE(RunUntil([this] { return !Action("&Open...")->isEnabled(); })) << "grayed while the popup is open";

    QTest::mouseClick(popup, Qt::LeftButton, {}, popup->actionGeometry(Action("E&xit")).center());
    // The record is searched directly because Commands() covers the commands of controls. A menu
    // command has its id, here 53 for the exit entry, as the whole of wParam.
    ASSERT_TRUE(RunUntil([this] {
        for (const Note& n : Notes())
            if (n.hwnd == frame && n.msg == WM_COMMAND && n.wParam == 53) return true;
        return false;
    }));
}

// Acts on the frame as a window manager would and checks that each action reaches the program as
// one WM_SYSCOMMAND, which the program may refuse or let through.
TEST_F(MenuTest, CloseMinimizeAndRestoreFromTheFrameAreSystemCommands) {
    std::vector<WPARAM> commands;
    FrameHook() = [&commands](HWND, UINT msg, WPARAM w, LPARAM, LRESULT* result) {
        if (msg != WM_SYSCOMMAND) return false;
        // The low four bits of a system command's wParam are for the system's use, so they are
        // masked off before comparing: 0xF063 becomes 0xF060.
        commands.push_back(w & 0xFFF0);
        if ((w & 0xFFF0) != SC_CLOSE) return false;  // minimize and restore go on
        *result = 0;
        return true;  // the close is refused, as a Cancel would
    };
    QWidget* widget = Widget(frame);
    widget->close();  // the window manager's close button
    ASSERT_TRUE(RunUntil([&] { return commands.size() == 1; }));
    EXPECT_EQ(commands.back(), SC_CLOSE);
    EXPECT_TRUE(IsWindow(frame)) << "Qt does not close it by itself";
    EXPECT_TRUE(widget->isVisible());

    QTest::keyClick(widget, Qt::Key_F4, Qt::AltModifier);
    // The second entry in the list: the shortcut gives the same command as the close button, and
    // again the refusal leaves the window alive for the steps below.
    ASSERT_TRUE(RunUntil([&] { return commands.size() == 2; }));
    EXPECT_EQ(commands.back(), SC_CLOSE);

    widget->showMinimized();
    // Waits for the core's state, which changes only because the hook let the command go on. By
    // then the command is the last one recorded.
    ASSERT_TRUE(RunUntil([&] { return IsIconic(frame); }));
    EXPECT_EQ(commands.back(), SC_MINIMIZE);
    widget->showNormal();
    ASSERT_TRUE(RunUntil([&] { return !IsIconic(frame); }));
    EXPECT_EQ(commands.back(), SC_RESTORE);

    // A close that goes on to the default processing ends the window.
    FrameHook() = nullptr;
    widget->close();
    // The widget is not touched after this point, as its window is gone.
    EXPECT_TRUE(RunUntil([this] { return !IsWindow(frame); }));
}

}  // namespace qttest
