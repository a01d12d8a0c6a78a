// The program's changes reach the widgets once a turn of the loop (or at a
// yield), however often it made them, and the last one is what shows: a
// count field rewritten for every message of a mailbox costs the widgets
// one update a turn.
#include <QCheckBox>
#include <QLabel>
#include <QLineEdit>
#include <QAbstractItemView>

#include <chrono>
#include <cstdio>
#include <functional>

#include "fixture.h"

namespace qttest {

namespace {

class LazyTest : public QtTest {
protected:
    void SetUp() override {
        QtTest::SetUp();
        owner = MakeFrame(WS_OVERLAPPEDWINDOW | WS_VISIBLE, 50, 40, 420, 320);
        dialog = CreateDialog(kInst, kFormDialog, owner, DialogProc);
        ASSERT_TRUE(dialog);
        ShowWindow(dialog, SW_SHOW);
        ASSERT_TRUE(RunUntil([this] { return Widget(dialog)->isVisible(); }));
    }

    std::string CoreText(int id) const {
        char text[256];
        GetDlgItemText(dialog, id, text, sizeof text);
        return text;
    }

    HWND owner = 0;
    HWND dialog = 0;
};

}  // namespace

TEST_F(LazyTest, ManyChangesInOneTurnShowOnceAndTheLastOneWins) {
    auto* count = Widget<QLabel>(GetDlgItem(dialog, 105));
    auto* edit = Widget<QLineEdit>(GetDlgItem(dialog, 101));
    auto* check = Widget<QCheckBox>(GetDlgItem(dialog, 103));
    ASSERT_TRUE(count && edit && check);
    const QString before = count->text();
    char text[32];
    for (int n = 1; n <= 20000; ++n) {
        std::snprintf(text, sizeof text, "%3d Messages", n);
        SetDlgItemText(dialog, 105, text);
    }
    SetDlgItemText(dialog, 101, "first");
    SetDlgItemText(dialog, 101, "the second text");
    SendDlgItemMessage(dialog, 101, EM_SETSEL, 4, 10);
    for (int i = 0; i < 3; ++i) CheckDlgButton(dialog, 103, i % 2);
    EnableWindow(GetDlgItem(dialog, 107), FALSE);
    EnableWindow(GetDlgItem(dialog, 107), TRUE);
    EnableWindow(GetDlgItem(dialog, 110), FALSE);

    EXPECT_EQ(count->text(), before) << "not shown before the loop turns";
    EXPECT_EQ(CoreText(105), "20000 Messages") << "the core holds every change at once";

    RunFor(20);
    EXPECT_EQ(count->text(), "20000 Messages");
    EXPECT_EQ(edit->text(), "the second text");
    EXPECT_EQ(edit->selectedText(), "second") << "the selection names the text shown";
    EXPECT_FALSE(check->isChecked());
    EXPECT_TRUE(Widget(GetDlgItem(dialog, 107))->isEnabled());
    EXPECT_FALSE(Widget(GetDlgItem(dialog, 110))->isEnabled());
}

// A long piece of work yields every few lines (PeekMessage with
// PM_NOREMOVE): what it changed so far shows as the yields go on, a count
// field moving on as it counts.
TEST_F(LazyTest, ChangesShowWhileWorkYields) {
    auto* count = Widget<QLabel>(GetDlgItem(dialog, 105));
    ASSERT_TRUE(count);
    const auto yieldUntil = [](const std::function<bool()>& shown) {
        const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(2);
        while (!shown() && std::chrono::steady_clock::now() < until) {
            MSG msg;
            PeekMessage(&msg, 0, 0, 0, PM_NOREMOVE);
        }
        return shown();
    };
    for (const char* text : {"  1 Messages", "500 Messages", "1000 Messages"}) {
        SetDlgItemText(dialog, 105, text);
        EXPECT_TRUE(yieldUntil([&] { return count->text() == text; })) << text;
    }
}

}  // namespace qttest

namespace qttest {

// A line the program deletes and inserts again at its index (a mark) is
// one changed row for the view: no rows move, and the new text shows.
TEST_F(LazyTest, LineReplacedAtItsIndexIsOneChangedRow) {
    HWND list = GetDlgItem(dialog, 102);
    for (int i = 0; i < 200; ++i) {
        const std::string line = "  line " + std::to_string(i);
        SendMessage(list, LB_ADDSTRING, 0, reinterpret_cast<LPARAM>(line.c_str()));
    }
    auto* view = Widget<QAbstractItemView>(list);
    ASSERT_TRUE(view);
    ASSERT_TRUE(RunUntil([view] { return view->model()->rowCount() == 200; }));
    int moved = 0, changed = 0;
    QObject::connect(view->model(), &QAbstractItemModel::rowsRemoved, [&moved] { ++moved; });
    QObject::connect(view->model(), &QAbstractItemModel::rowsInserted, [&moved] { ++moved; });
    QObject::connect(view->model(), &QAbstractItemModel::modelReset, [&moved] { ++moved; });
    QObject::connect(view->model(), &QAbstractItemModel::dataChanged, [&changed] { ++changed; });
    for (int i : {3, 50, 199}) {
        SendMessage(list, LB_DELETESTRING, i, 0);
        const std::string line = "r line " + std::to_string(i);
        SendMessage(list, LB_INSERTSTRING, i, reinterpret_cast<LPARAM>(line.c_str()));
    }
    RunFor(30);
    EXPECT_EQ(moved, 0);
    EXPECT_EQ(changed, 3);
    EXPECT_EQ(view->model()->rowCount(), 200);
    EXPECT_EQ(view->model()->index(50, 0).data().toString(), "r line 50");

    // A delete that is followed by an insert elsewhere moves rows as it did.
    SendMessage(list, LB_DELETESTRING, 10, 0);
    SendMessage(list, LB_INSERTSTRING, 0, reinterpret_cast<LPARAM>("first"));
    RunFor(30);
    EXPECT_EQ(moved, 2);
    EXPECT_EQ(view->model()->index(0, 0).data().toString(), "first");
    EXPECT_EQ(view->model()->index(11, 0).data().toString(), "  line 11");
}

}  // namespace qttest
