// Dialogs from templates: the modal loop with its owner disabled, a modal
// dialog opened from a modal dialog, Enter and Escape, closing from the
// frame, the first focus after WM_INITDIALOG, and dialog units.
#include "fixture.h"

namespace test {
namespace {

constexpr DWORD kEdit = WS_TABSTOP | WS_BORDER | ES_AUTOHSCROLL;
constexpr DWORD kModal = WS_POPUP | WS_CAPTION | WS_SYSMENU | DS_MODALFRAME;

// None of the buttons is a default button, so Enter has to fall back to IDOK. The font and the
// positions matter to the test of dialog units, which repeats these numbers.
const DLGTEMPLATE kCompose{kModal,
                           13,
                           37,
                           185,
                           80,
                           "Compose",
                           "Helv",
                           8,
                           {Item("STATIC", "&To:", -1, SS_LEFT, 5, 4, 12, 11), Item("EDIT", "", 107, kEdit, 55, 2, 125, 12),
                            Item("EDIT", "", 108, kEdit, 55, 17, 125, 12),
                            Item("BUTTON", "&Edit", 104, WS_TABSTOP | BS_PUSHBUTTON, 5, 63, 40, 15),
                            Item("BUTTON", "&Send", IDOK, WS_TABSTOP | BS_PUSHBUTTON, 95, 63, 40, 15),
                            Item("BUTTON", "&Cancel", IDCANCEL, WS_TABSTOP | BS_PUSHBUTTON, 140, 63, 40, 15)}};

// The default button has id 10 and no control has IDOK, so a test can tell a press of the default
// button from the fallback to IDOK.
const DLGTEMPLATE kWithDefault{kModal, 10, 10, 100, 60, "Options", nullptr, 0,
                               {Item("EDIT", "", 105, kEdit), Item("BUTTON", "&Save", 10, WS_TABSTOP | BS_DEFPUSHBUTTON),
                                Item("BUTTON", "&Cancel", IDCANCEL, WS_TABSTOP | BS_PUSHBUTTON),
                                Item("BUTTON", "&More...", 115, WS_TABSTOP | BS_PUSHBUTTON)}};

// DialogBox does not return until its dialog ends, so a test queues its user actions with Script
// first, and the dialog's own loop carries them out. Handlers go into DialogHook(0), or
// DialogHook(1) when a second procedure is needed at the same time.
class Dialogs : public Layer {
protected:
    void SetUp() override {
        Layer::SetUp();
        RegisterDialogResource(kInst, 10, &kCompose);
        RegisterDialogResource(kInst, 7, &kWithDefault);
        // The same template is registered under a number and under a name, to test both kinds of
        // lookup.
        RegisterDialogResource(kInst, "OPEN_BOX", &kCompose);
        main = MakeFrame();
    }
    HWND main = 0;
};

// A dialog procedure that ends the dialog with the command's id.
BOOL EndOnCommand(HWND h, UINT msg, WPARAM w, LPARAM) {
    if (msg == WM_INITDIALOG) return TRUE;
    if (msg != WM_COMMAND) return FALSE;
    // Adding 100 keeps the results apart from plain ids and from 0 and -1: IDOK gives 101,
    // IDCANCEL 102 and the button with id 10 gives 110.
    if (w == IDOK || w == IDCANCEL || w == 10) EndDialog(h, static_cast<int>(w) + 100);
    return TRUE;
}

TEST_F(Dialogs, DialogBoxRunsALoopWithTheOwnerDisabledUntilEndDialog) {
    DialogHook(0) = EndOnCommand;
    // Both values start as the opposite of what is expected, so the test fails if the script does
    // not run.
    bool ownerEnabledInside = true;
    int depthInside = -1;
    Script({[&] {
        HWND dlg = headless::ActiveWindow();
        EXPECT_EQ(Text(dlg), "Compose");
        ownerEnabledInside = IsWindowEnabled(main);
        depthInside = headless::DialogDepth();
        headless::Press(headless::FindControl(dlg, "Send"));
    }});
    EXPECT_EQ(DialogBox(kInst, 10, main, DlgProc<0>), IDOK + 100);
    EXPECT_FALSE(ownerEnabledInside);
    EXPECT_EQ(depthInside, 1);
    // The owner must be enabled again before it can become the active window.
    EXPECT_TRUE(IsWindowEnabled(main));
    EXPECT_EQ(headless::DialogDepth(), 0);
    EXPECT_EQ(GetActiveWindow(), main);
    EXPECT_EQ(headless::TopLevelWindows().size(), 1u) << "the dialog is gone";
}

TEST_F(Dialogs, MissingTemplateGivesMinusOne) {
    // The two functions fail differently: -1 from DialogBox, because 0 can be a dialog's result,
    // and a null handle from CreateDialog. The owner must not be left disabled when no dialog came
    // up.
    EXPECT_EQ(DialogBox(kInst, 99, main, EndOnCommand), -1);
    EXPECT_EQ(CreateDialog(kInst, "NOPE", main, EndOnCommand), 0u);
    EXPECT_TRUE(IsWindowEnabled(main));
}

TEST_F(Dialogs, TemplatesAreFoundByNameWithoutRegardToCase) {
    DialogHook(0) = [](HWND h, UINT msg, WPARAM, LPARAM) {
        // The result given during WM_INITDIALOG has to be kept, although no script is queued and
        // the loop has nothing to run.
        if (msg == WM_INITDIALOG) EndDialog(h, 5);  // ends before its loop runs
        return FALSE;
    };
    EXPECT_EQ(DialogBox(kInst, "open_box", main, DlgProc<0>), 5);
}

TEST_F(Dialogs, ModalDialogFromAModalDialog) {
    HWND outer = 0, inner = 0;
    DialogHook(0) = [&](HWND h, UINT msg, WPARAM w, LPARAM) -> BOOL {
        // The comma expression stores the handle and then returns TRUE.
        if (msg == WM_INITDIALOG) return outer = h, TRUE;
        if (msg == WM_COMMAND && w == 115) {
            // This call blocks inside the outer dialog's command handler until the inner dialog
            // ends with 2, so the checks after it see the state just after the inner one has
            // closed. The inner dialog uses DlgProc<1>, because hook 0 is still busy with this
            // command.
            EXPECT_EQ(DialogBox(kInst, 10, h, DlgProc<1>), 2);
            EXPECT_TRUE(IsWindowEnabled(h)) << "the outer dialog is enabled again";
            EXPECT_FALSE(IsWindowEnabled(main)) << "the main window stays disabled";
            EXPECT_EQ(GetActiveWindow(), h);
        }
        if (msg == WM_COMMAND && w == IDCANCEL) EndDialog(h, 1);
        return TRUE;
    };
    DialogHook(1) = [&](HWND h, UINT msg, WPARAM w, LPARAM) -> BOOL {
        if (msg == WM_INITDIALOG) return inner = h, TRUE;
        if (msg == WM_COMMAND && w == IDCANCEL) EndDialog(h, 2);
        return TRUE;
    };
    // The first step opens the inner dialog, the second runs in the inner loop at depth 2, and the
    // third runs at depth 1 once the outer dialog is back. Escape there sends IDCANCEL, which ends
    // the outer dialog with 1.
    Script({[&] { headless::Press(headless::FindControl(headless::ActiveWindow(), "More...")); },
            [&] {
                EXPECT_EQ(headless::DialogDepth(), 2);
                EXPECT_EQ(headless::ActiveWindow(), inner);
                EXPECT_FALSE(IsWindowEnabled(outer));
                headless::Press(headless::FindControl(inner, "Cancel"));
            },
            [&] {
                EXPECT_EQ(headless::DialogDepth(), 1);
                headless::Key(outer, headless::KEY_ESCAPE);
            }});
    EXPECT_EQ(DialogBox(kInst, 7, main, DlgProc<0>), 1);
    EXPECT_TRUE(IsWindowEnabled(main));
}

// Enter and Escape, by the dialog's buttons and where the focus is.
TEST_F(Dialogs, EnterAndEscape) {
    struct Case {
        const char* name;
        int dialog;
        // Runs when the dialog is already open, just before the key, because the controls to
        // disable or focus do not exist earlier.
        std::function<void(HWND)> prepare;
        int key;
        int command;  // -1: none
        int beeps;
    };
    // Enter looks at the focused push button first, then at the default button, then at IDOK. A
    // disabled target beeps and is not passed over for another button.
    const Case cases[] = {
        {"Enter presses the default push button", 7, [](HWND) {}, headless::KEY_ENTER, 10, 0},
        {"Enter presses the focused push button", 7, [](HWND d) { SetFocus(GetDlgItem(d, 115)); },
         headless::KEY_ENTER, 115, 0},
        {"Enter with a disabled default button beeps", 7, [](HWND d) { EnableWindow(GetDlgItem(d, 10), FALSE); },
         headless::KEY_ENTER, -1, 1},
        {"Enter without a default button sends IDOK", 10, [](HWND) {}, headless::KEY_ENTER, IDOK, 0},
        {"Enter with IDOK disabled beeps", 10, [](HWND d) { EnableWindow(GetDlgItem(d, IDOK), FALSE); },
         headless::KEY_ENTER, -1, 1},
        {"Escape sends IDCANCEL", 7, [](HWND) {}, headless::KEY_ESCAPE, IDCANCEL, 0},
        {"Escape with Cancel disabled beeps", 7, [](HWND d) { EnableWindow(GetDlgItem(d, IDCANCEL), FALSE); },
         headless::KEY_ESCAPE, -1, 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Log().clear();
        // The beep count runs on across the rows, so each row looks at the difference.
        int before = headless::Beeps();
        DialogHook(0) = [&](HWND h, UINT msg, WPARAM, LPARAM l) -> BOOL {
            if (msg == WM_INITDIALOG) return TRUE;
            // Edits gaining or losing the focus also send WM_COMMAND. Without the check for
            // BN_CLICKED the dialog would end before the key is pressed.
            if (msg == WM_COMMAND && HIWORD(static_cast<std::uintptr_t>(l)) == BN_CLICKED) EndDialog(h, 1);
            return msg == WM_COMMAND;
        };
        // The second step ends the dialog in the rows where the key just beeps and no click does
        // it.
        Script({[&] {
                    HWND d = headless::ActiveWindow();
                    c.prepare(d);
                    // The key goes to the focused control, which is what lets Enter reach button
                    // 115 in the second row.
                    headless::Key(GetFocus() ? GetFocus() : d, c.key);
                },
                [&] { EndDialog(headless::ActiveWindow(), 0); }});
        DialogBox(kInst, c.dialog, main, DlgProc<0>);
        std::vector<int> ids;
        for (auto [id, code] : Commands())
            if (code == BN_CLICKED) ids.push_back(id);
        if (c.command < 0) EXPECT_TRUE(ids.empty());
        else EXPECT_EQ(ids, std::vector<int>{c.command});
        EXPECT_EQ(headless::Beeps() - before, c.beeps);
    }
}

TEST_F(Dialogs, ClosingADialogFromItsFrameIsItsCancelCommand) {
    DialogHook(0) = EndOnCommand;
    Script({[&] { headless::SysCommand(headless::ActiveWindow(), SC_CLOSE); }});
    EXPECT_EQ(DialogBox(kInst, 10, main, DlgProc<0>), IDCANCEL + 100);
    std::vector<UINT> order;
    // The log also holds messages that have nothing to do with closing, so just the three steps of
    // interest are picked out.
    for (const Logged& m : Log())
        if (m.msg == WM_SYSCOMMAND || m.msg == WM_CLOSE || (m.msg == WM_COMMAND && m.wParam == IDCANCEL))
            order.push_back(m.msg);
    // The frame's close command becomes WM_CLOSE, and that becomes the Cancel command, so the
    // procedure needs no handling of its own for the frame.
    EXPECT_EQ(order, (std::vector<UINT>{WM_SYSCOMMAND, WM_CLOSE, WM_COMMAND}));
}

TEST_F(Dialogs, InitDialogReturningTrueFocusesTheFirstEnabledTabStop) {
    // The first edit is disabled while the dialog initialises: the second
    // takes the focus and reports it.
    DialogHook(0) = [](HWND h, UINT msg, WPARAM, LPARAM) -> BOOL {
        if (msg == WM_INITDIALOG) {
            EnableWindow(GetDlgItem(h, 107), FALSE);
            return TRUE;
        }
        return FALSE;
    };
    std::vector<std::pair<int, int>> seen;
    // The notifications are copied while the dialog is still open, because closing it moves the
    // focus again and would add more.
    Script({[&] {
        seen = Commands();
        EndDialog(headless::ActiveWindow(), 0);
    }});
    DialogBox(kInst, 10, main, DlgProc<0>);
    // The label before the edits is no tab stop and 107 is disabled, so the search ends at 108.
    EXPECT_EQ(seen, (std::vector<std::pair<int, int>>{{108, EN_SETFOCUS}}));
}

TEST_F(Dialogs, InitDialogThatSetsTheFocusItselfGetsOneNotification) {
    DialogHook(0) = [](HWND h, UINT msg, WPARAM, LPARAM) -> BOOL {
        if (msg == WM_INITDIALOG) {
            // A control other than the focused one is disabled, so 107 remains the first enabled
            // tab stop.
            EnableWindow(GetDlgItem(h, 104), FALSE);
            SetFocus(GetDlgItem(h, 107));
            return TRUE;  // the rule finds 107 too: no second notification
        }
        return FALSE;
    };
    std::vector<std::pair<int, int>> seen;
    Script({[&] {
        seen = Commands();
        EndDialog(headless::ActiveWindow(), 0);
    }});
    DialogBox(kInst, 10, main, DlgProc<0>);
    EXPECT_EQ(seen, (std::vector<std::pair<int, int>>{{107, EN_SETFOCUS}}));
}

TEST_F(Dialogs, InitDialogReturningFalseLeavesTheFocusToTheProcedure) {
    DialogHook(0) = [](HWND h, UINT msg, WPARAM, LPARAM) -> BOOL {
        // 107 would be the choice of the automatic rule. The focus staying on 108 shows that the
        // rule was not applied after FALSE.
        if (msg == WM_INITDIALOG) SetFocus(GetDlgItem(h, 108));
        return FALSE;
    };
    int focused = 0;
    Script({[&] {
        focused = GetDlgCtrlID(GetFocus());
        EndDialog(headless::ActiveWindow(), 0);
    }});
    DialogBox(kInst, 10, main, DlgProc<0>);
    EXPECT_EQ(focused, 108);
}

TEST_F(Dialogs, FocusReturnsToTheOwnersControlWhenTheDialogEnds) {
    static const DLGTEMPLATE panel{WS_CHILD | WS_VISIBLE, 0, 0, 100, 50, nullptr, nullptr, 0,
                                   {Item("EDIT", "", 200, kEdit), Item("BUTTON", "&Open", 201, WS_TABSTOP)}};
    RegisterDialogResource(kInst, 3, &panel);
    // The panel uses hook 1, which leaves hook 0 to the modal dialog opened over it.
    HWND p = CreateDialog(kInst, 3, main, DlgProc<1>);
    SetFocus(GetDlgItem(p, 200));
    DialogHook(0) = EndOnCommand;
    // The log is cleared after the focus is set, so the first command in it is the edit losing the
    // focus to the dialog.
    Log().clear();
    Script({[] { headless::Key(headless::ActiveWindow(), headless::KEY_ESCAPE); }});
    // The owner is the child panel, not the main window, and the focus must still find its way
    // back to the panel's edit.
    DialogBox(kInst, 10, p, DlgProc<0>);
    EXPECT_EQ(GetFocus(), GetDlgItem(p, 200));
    auto cmds = Commands();
    // front() and back() need a command to look at. What lies between the first and the last, such
    // as the dialog's own focus changes, is left open.
    ASSERT_GE(cmds.size(), 2u);
    EXPECT_EQ(cmds.front(), (std::pair<int, int>{200, EN_KILLFOCUS}));
    EXPECT_EQ(cmds.back(), (std::pair<int, int>{200, EN_SETFOCUS}));
}

TEST_F(Dialogs, DialogUnitsBecomePixelsFromTheDialogFont) {
    DialogHook(0) = [](HWND h, UINT msg, WPARAM, LPARAM) -> BOOL {
        if (msg != WM_INITDIALOG) return FALSE;
        int cw, ch;
        // The base units come from the backend, so the test holds for whatever size the font has
        // there.
        core::CurrentBackend()->DialogBaseUnits("Helv", 8, &cw, &ch);
        RECT r;
        GetClientRect(h, &r);
        // A horizontal unit is a quarter of the base width and a vertical one an eighth of the
        // base height. With base units of 8 by 16, 185 by 80 units would be 370 by 160 pixels.
        EXPECT_EQ(r.right, 185 * cw / 4);
        EXPECT_EQ(r.bottom, 80 * ch / 8);
        core::WindowView v;
        EXPECT_TRUE(core::View(GetDlgItem(h, 107), &v));
        EXPECT_EQ(v.rect.left, 55 * cw / 4);
        EXPECT_EQ(v.rect.top, 2 * ch / 8);
        EXPECT_EQ(v.rect.right - v.rect.left, 125 * cw / 4);
        EXPECT_EQ(v.rect.bottom - v.rect.top, 12 * ch / 8);
        core::View(h, &v);
        EXPECT_EQ(v.fontFace, "Helv");
        EXPECT_EQ(v.pointSize, 8);
        // the dialog's client area sits at (13, 37) units from the owner's
        RECT dr, mr;
        GetWindowRect(h, &dr);
        GetWindowRect(GetParent(h), &mr);
        int l, t, rr, b;
        // Window rectangles include the frame, but the template's position is between client
        // areas. Both frames are therefore added before comparing: the dialog's on the left side
        // and the owner's on the right.
        core::CurrentBackend()->FrameMetrics(kModal, false, &l, &t, &rr, &b);
        int ml, mt, mrr, mb;
        // These style bits stand for the owner's frame and must give the same border sizes as the
        // main window really has.
        core::CurrentBackend()->FrameMetrics(WS_CAPTION | WS_SYSMENU | WS_MINIMIZEBOX, false, &ml, &mt, &mrr, &mb);
        EXPECT_EQ(dr.left + l, mr.left + ml + 13 * cw / 4);
        EXPECT_EQ(dr.top + t, mr.top + mt + 37 * ch / 8);
        // Ends the dialog before its loop starts, so no script is needed.
        EndDialog(h, 0);
        return TRUE;
    };
    DialogBox(kInst, 10, main, DlgProc<0>);
}

TEST_F(Dialogs, StuckInADialogNamesItAndTheDepth) {
    DialogHook(0) = EndOnCommand;
    try {
        // No script is queued, so the loop has nothing that could end the dialog and throws
        // instead of waiting forever. FAIL is reached just when DialogBox returns.
        DialogBox(kInst, 10, main, DlgProc<0>);
        FAIL() << "the dialog ended";
    } catch (const headless::Stuck& e) {
        std::string what = e.what();
        EXPECT_NE(what.find("\"Compose\""), std::string::npos) << what;
        EXPECT_NE(what.find("1 modal"), std::string::npos) << what;
    }
}

TEST_F(Dialogs, DialogDestroyedFromOutsideItsHandlersEndsItsLoop) {
    DialogHook(0) = EndOnCommand;
    // The window goes away without EndDialog, so no result was set and DialogBox returns 0. The
    // loop must notice this itself and still enable the owner and lower the depth.
    Script({[] { DestroyWindow(headless::ActiveWindow()); }});
    EXPECT_EQ(DialogBox(kInst, 10, main, DlgProc<0>), 0);
    EXPECT_TRUE(IsWindowEnabled(main));
    EXPECT_EQ(headless::DialogDepth(), 0);
}

TEST_F(Dialogs, ProcInstancesAreTheProcedures) {
    DLGPROC p = MakeProcInstance(EndOnCommand, kInst);
    // No separate thunk is made: the pointer that comes back is the procedure itself and can be
    // compared with it.
    EXPECT_EQ(p, &EndOnCommand);
    FreeProcInstance(p);
}

}  // namespace
}  // namespace test
