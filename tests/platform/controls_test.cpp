// Controls and their notifications: EN_CHANGE from the program's own text
// changes, the focus notifications in order, the typing limit, check boxes,
// and the dialog item functions.
#include "fixture.h"

namespace test {
namespace {

constexpr DWORD kEdit = WS_TABSTOP | WS_BORDER;

const DLGTEMPLATE kForm{WS_CHILD | WS_VISIBLE, 0, 0, 200, 100, nullptr, nullptr, 0,
                        {Item("EDIT", "", 105, kEdit), Item("EDIT", "", 106, kEdit),
                         Item("BUTTON", "&Browse...", 114, WS_TABSTOP | BS_PUSHBUTTON),
                         Item("BUTTON", "Enable &Auto Check", 104, WS_TABSTOP | BS_AUTOCHECKBOX),
                         Item("BUTTON", "&Plain", 103, WS_TABSTOP | BS_CHECKBOX),
                         Item("BUTTON", "Group", 102, BS_GROUPBOX), Item("STATIC", "   0 Read", 120, SS_LEFT),
                         Item("EDIT", "", 111, kEdit)}};

class Controls : public Layer {
protected:
    // Layer::SetUp comes first, since it installs the layer and registers the class that MakeFrame
    // uses. The log is cleared last, so that Commands() holds what the test itself causes and not
    // the messages of creation.
    void SetUp() override {
        Layer::SetUp();
        RegisterDialogResource(kInst, 11, &kForm);
        main = MakeFrame();
        form = CreateDialog(kInst, 11, main, DlgProc<0>);
        ASSERT_NE(form, 0u);
        Log().clear();
    }
    HWND Ctl(int id) { return GetDlgItem(form, id); }
    HWND main = 0, form = 0;
};

TEST_F(Controls, SetDlgItemTextNotifiesEnChangeWithTheNewTextInPlace) {
    std::string seen;
    DialogHook(0) = [&](HWND h, UINT msg, WPARAM w, LPARAM l) -> BOOL {
        // In this layer's WM_COMMAND the word parameter is the control's id, while the long one
        // packs the control's handle in its low word and the notification code in its high word.
        if (msg == WM_COMMAND && w == 105 && HIWORD(static_cast<std::uintptr_t>(l)) == EN_CHANGE) {
            char buf[32];
            GetDlgItemText(h, 105, buf, sizeof buf);
            seen = buf;
            EXPECT_EQ(static_cast<HWND>(LOWORD(static_cast<std::uintptr_t>(l))), GetDlgItem(h, 105));
        }
        return TRUE;
    };
    SetDlgItemText(form, 105, "bob");
    EXPECT_EQ(seen, "bob");
    SetWindowText(Ctl(105), "");
    EXPECT_EQ(seen, "");
    EXPECT_EQ(SendDlgItemMessage(form, 105, WM_GETTEXTLENGTH, 0, 0), 0);
    EXPECT_EQ(Commands(), (std::vector<std::pair<int, int>>{{105, EN_CHANGE}, {105, EN_CHANGE}}));
    SetDlgItemText(form, 120, "  3 Read");  // statics say nothing
    EXPECT_EQ(Commands().size(), 2u);
}

// A click into a field, typing into another, a button, a field again.
TEST_F(Controls, FocusMovesWithTheOldControlsNotificationFirst) {
    // Each step runs when the program waits, so the notifications of one are complete before the
    // next begins. The button reports no focus change of its own: pressing it brings the
    // kill-focus of 106 and the click, and leaving it for 111 brings just the set-focus of 111.
    Script({[&] { headless::Press(Ctl(105)); }, [&] { headless::Type(Ctl(106), "x"); },
            [&] { headless::Press(Ctl(114)); }, [&] { headless::Focus(Ctl(111)); }});
    RunLoop();
    EXPECT_EQ(Commands(), (std::vector<std::pair<int, int>>{{105, EN_SETFOCUS},
                                                            {105, EN_KILLFOCUS},
                                                            {106, EN_SETFOCUS},
                                                            {106, EN_CHANGE},
                                                            {106, EN_KILLFOCUS},
                                                            {114, BN_CLICKED},
                                                            {111, EN_SETFOCUS}}));
    EXPECT_EQ(GetFocus(), Ctl(111));
}

TEST_F(Controls, ProgramsSetFocusNotifiesAndDisablingTheFocusedControlTakesItAway) {
    SetFocus(Ctl(105));
    SetFocus(Ctl(106));
    // The focus goes to no window, not to the next control, and 106 is still told that it lost it.
    // No loop runs in this test, so the notifications are sent during the calls.
    EnableWindow(Ctl(106), FALSE);
    EXPECT_EQ(GetFocus(), 0u);
    EXPECT_EQ(Commands(), (std::vector<std::pair<int, int>>{
                              {105, EN_SETFOCUS}, {105, EN_KILLFOCUS}, {106, EN_SETFOCUS}, {106, EN_KILLFOCUS}}));
}

TEST_F(Controls, LimitCutsTypingButNotTheProgramsText) {
    SendDlgItemMessage(form, 105, EM_LIMITTEXT, 5, 0);
    SetDlgItemText(form, 105, "longer than five");
    EXPECT_EQ(Text(Ctl(105)), "longer than five");
    // Typing here replaces what the field holds: the first five bytes of "abcdefgh" take the place
    // of the longer text. The steps wait for RunLoop, so the limit set for 106 after this still
    // applies to them.
    Script({[&] { headless::Type(Ctl(105), "abcdefgh"); }, [&] { headless::Type(Ctl(106), "caf\xC3\xA9s"); }});
    // The limit counts bytes. "caf" takes three and the next letter two, so four would end inside
    // it and the whole letter is left out.
    SendDlgItemMessage(form, 106, EM_LIMITTEXT, 4, 0);
    RunLoop();
    EXPECT_EQ(Text(Ctl(105)), "abcde");
    EXPECT_EQ(Text(Ctl(106)), "caf") << "a cut never splits a character";
}

TEST_F(Controls, AutomaticCheckBoxTurnsOverBeforeItNotifies) {
    std::vector<UINT> states;
    DialogHook(0) = [&](HWND h, UINT msg, WPARAM w, LPARAM) -> BOOL {
        // The state is read during the notification, which tells whether the box turned before it:
        // 104 gives 1 and then 0, and 103, which does not turn by itself, gives 0.
        if (msg == WM_COMMAND && (w == 104 || w == 103)) states.push_back(IsDlgButtonChecked(h, static_cast<int>(w)));
        return TRUE;
    };
    Script({[&] { headless::Press(Ctl(104)); }, [&] { headless::Press(Ctl(104)); }, [&] { headless::Press(Ctl(103)); }});
    RunLoop();
    EXPECT_EQ(states, (std::vector<UINT>{1, 0, 0})) << "a plain check box leaves its state to the program";
    CheckDlgButton(form, 103, 1);
    EXPECT_EQ(IsDlgButtonChecked(form, 103), 1u);
    CheckDlgButton(form, 114, 1);
    EXPECT_EQ(IsDlgButtonChecked(form, 114), 0u) << "a push button has no check";
}

TEST_F(Controls, ClickOnAButtonThatLosingFocusDisabledIsNoClick) {
    DialogHook(0) = [](HWND h, UINT msg, WPARAM w, LPARAM l) -> BOOL {
        // Pressing 114 first takes the focus from 105, and this runs before the click arrives. By
        // then the button is disabled, so the click must be dropped.
        if (msg == WM_COMMAND && w == 105 && HIWORD(static_cast<std::uintptr_t>(l)) == EN_KILLFOCUS)
            EnableWindow(GetDlgItem(h, 114), FALSE);
        return TRUE;
    };
    SetFocus(Ctl(105));
    Script({[&] { headless::Press(Ctl(114)); }});
    RunLoop();
    for (auto [id, code] : Commands()) EXPECT_NE(id, 114);
}

TEST_F(Controls, GroupBoxesAndStaticsTakeNoClickAndNoFocus) {
    Script({[&] { headless::Press(Ctl(102)); }, [&] { headless::Focus(Ctl(120)); }});
    RunLoop();
    EXPECT_TRUE(Commands().empty());
    EXPECT_EQ(GetFocus(), 0u);
}

TEST_F(Controls, GetDlgItemIntReadsAnUnsignedNumberOrNone) {
    struct Case {
        const char* text;
        BOOL isSigned;
        UINT value;
        BOOL translated;
    };
    // The whole text must be a number, apart from blanks around it, so "12abc" and "1 2" fail.
    // 4294967295 is the largest 32-bit value; one more fails instead of wrapping to 0. A minus
    // sign needs isSigned, and -3 then comes back as the bits of 4294967293.
    const Case cases[] = {
        {"10", FALSE, 10, TRUE},          {"  7 ", FALSE, 7, TRUE},       {"", FALSE, 0, FALSE},
        {"abc", FALSE, 0, FALSE},         {"12abc", FALSE, 0, FALSE},     {"-3", FALSE, 0, FALSE},
        {"-3", TRUE, static_cast<UINT>(-3), TRUE}, {"4294967295", FALSE, 4294967295u, TRUE},
        {"4294967296", FALSE, 0, FALSE},  {"90", FALSE, 90, TRUE},        {"1 2", FALSE, 0, FALSE},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        SetDlgItemText(form, 111, c.text);
        // 2 is neither TRUE nor FALSE, so a call that leaves ok untouched is noticed.
        BOOL ok = 2;
        EXPECT_EQ(GetDlgItemInt(form, 111, &ok, c.isSigned), c.value);
        EXPECT_EQ(ok, c.translated);
    }
}

TEST_F(Controls, DialogItemFunctionsOnAMissingControl) {
    // Starts non-empty to show that a missing control still leaves an empty string in the buffer.
    char buf[8] = "x";
    EXPECT_EQ(GetDlgItem(form, 999), 0u);
    EXPECT_EQ(GetDlgItemText(form, 999, buf, sizeof buf), 0);
    EXPECT_STREQ(buf, "");
    EXPECT_EQ(SendDlgItemMessage(form, 999, WM_GETTEXTLENGTH, 0, 0), 0);
    EXPECT_FALSE(SetDlgItemText(form, 999, "x"));
    EXPECT_EQ(GetDlgCtrlID(Ctl(114)), 114);
}

TEST_F(Controls, EditSelectionInBothPackings) {
    SetDlgItemText(form, 105, "*.exe");
    core::WindowView v;
    // Both ends are packed into the long parameter, start low and end high; 32767 is cut to 5, the
    // length of "*.exe". The later messages give start and end in a parameter each, and -1 as the
    // end means the end of the text.
    SendDlgItemMessage(form, 105, EM_SETSEL, 0, MAKELPARAM(0, 32767));
    core::View(Ctl(105), &v);
    EXPECT_EQ(v.selStart, 0);
    EXPECT_EQ(v.selEnd, 5);
    SendDlgItemMessage(form, 105, EM_SETSEL, 1, 3);
    core::View(Ctl(105), &v);
    EXPECT_EQ(v.selStart, 1);
    EXPECT_EQ(v.selEnd, 3);
    SendDlgItemMessage(form, 105, EM_SETSEL, 0, -1);
    core::View(Ctl(105), &v);
    EXPECT_EQ(v.selEnd, 5);
}

TEST_F(Controls, FontsAreKeptByTheControl) {
    LOGFONT lf;
    lf.lfHeight = 8;
    lf.lfWidth = 6;
    lf.lfPitchAndFamily = FIXED_PITCH;
    std::snprintf(lf.lfFaceName, sizeof lf.lfFaceName, "System");
    HFONT f = CreateFontIndirect(&lf);
    ASSERT_NE(f, 0u);
    SendMessage(Ctl(105), WM_SETFONT, f, FALSE);
    EXPECT_EQ(static_cast<HFONT>(SendMessage(Ctl(105), WM_GETFONT, 0, 0)), f);
    core::FontView fv;
    ASSERT_TRUE(core::ViewFont(f, &fv));
    EXPECT_STREQ(fv.lf.lfFaceName, "System");
    EXPECT_EQ(fv.lf.lfPitchAndFamily, FIXED_PITCH);
}

}  // namespace
}  // namespace test
