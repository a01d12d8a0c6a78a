// Menus, the paint a backend asks for (WM_CTLCOLOR and its drawing),
// message boxes, the cursor, help, and the resource tables.
#include "fixture.h"

namespace test {
namespace {

// The tests find entries both by position and by id, so order matters as much as the numbers: 51
// starts enabled, 52 starts grayed, and the separator sits at index 1 of the first popup.
const MENUTEMPLATE kMenu{{
    {"&File", 0, MF_POPUP, {{"&Open", 11, 0, {}}, {nullptr, 0, MF_SEPARATOR, {}}, {"&Exit\tAlt+F4", 19, 0, {}}}},
    {"&Aliases", 0, MF_POPUP, {{"&Create", 51, 0, {}}, {"&Delete", 52, MF_GRAYED, {}}}},
}};

class MenusAndPaint : public Layer {
protected:
    // Id 1 is the one menu registered here; the template test counts on id 2 having none and
    // expects LoadMenu to give 0 for it.
    void SetUp() override {
        Layer::SetUp();
        RegisterMenuResource(kInst, 1, &kMenu);
    }
};

TEST_F(MenusAndPaint, MenuFromTheTemplateKeepsMnemonicsAndKeyNames) {
    HMENU m = LoadMenu(kInst, 1);
    ASSERT_NE(m, 0u);
    core::MenuView v;
    ASSERT_TRUE(core::ViewMenu(m, &v));
    ASSERT_EQ(v.items.size(), 2u);
    EXPECT_EQ(v.items[0].text, "&File");
    ASSERT_EQ(v.items[0].popup.size(), 3u);
    EXPECT_TRUE(v.items[0].popup[1].separator);
    EXPECT_EQ(v.items[0].popup[2].text, "&Exit\tAlt+F4");
    EXPECT_EQ(v.items[0].popup[2].id, 19u);
    EXPECT_TRUE(v.items[1].popup[1].grayed);
    EXPECT_EQ(LoadMenu(kInst, 2), 0u);
}

// The result is the state before the call, so repeating a call shows what the first one did: 51
// answers MF_ENABLED, then MF_GRAYED. The item is found by command id inside a popup, and an id
// found nowhere, such as 99, gives -1 as a UINT.
TEST_F(MenusAndPaint, EnableMenuItemReturnsThePreviousState) {
    HMENU m = LoadMenu(kInst, 1);
    EXPECT_EQ(EnableMenuItem(m, 51, MF_GRAYED), MF_ENABLED);
    EXPECT_EQ(EnableMenuItem(m, 51, MF_GRAYED), MF_GRAYED);
    EXPECT_EQ(EnableMenuItem(m, 52, MF_ENABLED), MF_GRAYED);
    EXPECT_EQ(EnableMenuItem(m, 99, MF_GRAYED), static_cast<UINT>(-1));
}

TEST_F(MenusAndPaint, ChoosingACommandSendsWmInitMenuFirstAndSkipsGrayedOnes) {
    HWND main = CreateWindow("TestFrame", "Main", WS_CAPTION, 0, 0, 100, 100, 0, LoadMenu(kInst, 1), kInst, nullptr);
    ShowWindow(main, SW_SHOW);
    // WM_INITMENU carries the menu handle in wParam, which lets the hook gray an item just before
    // the choice is acted on. Returning false leaves the message to its usual handling.
    FrameHook() = [](HWND, UINT msg, WPARAM w, LPARAM, LRESULT*) {
        if (msg == WM_INITMENU) EnableMenuItem(static_cast<HMENU>(w), 51, MF_GRAYED);
        return false;
    };
    Log().clear();
    // Choosing 11 gives "init" and then "command 11". Choosing 51 still gives "init", but the item
    // is gray by then, so no WM_COMMAND follows.
    Script({[&] { headless::ChooseMenu(main, 11); }, [&] { headless::ChooseMenu(main, 51); }});
    RunLoop();
    std::vector<std::string> seen;
    for (const Logged& m : Log()) {
        if (m.msg == WM_INITMENU) {
            EXPECT_EQ(static_cast<HMENU>(m.wParam), GetMenu(main));
            seen.push_back("init");
        }
        if (m.msg == WM_COMMAND) seen.push_back("command " + std::to_string(m.wParam));
    }
    EXPECT_EQ(seen, (std::vector<std::string>{"init", "command 11", "init"}));
}

// The panel's frames: WM_CTLCOLOR reaches the parent with the control, and
// what the parent fills and returns is what the display shows.
BOOL PanelProc(HWND, UINT msg, WPARAM w, LPARAM l) {
    if (msg != WM_CTLCOLOR) return FALSE;
    // lParam packs two values: the control's handle in the low word and the CTLCOLOR_ kind in the
    // high word.
    HWND control = LOWORD(static_cast<std::uintptr_t>(l));
    HDC dc = static_cast<HDC>(w);
    RECT r;
    GetClientRect(control, &r);
    if (GetDlgCtrlID(control) == 103) {
        FillRect(dc, &r, static_cast<HBRUSH>(GetStockObject(WHITE_BRUSH)));
        // The second fill starts one pixel in from the left and top, so a white line stays visible
        // along those two edges. The order of the fills matters, since the gray one covers the
        // rest of the white.
        RECT in{r.left + 1, r.top + 1, r.right, r.bottom};
        FillRect(dc, &in, static_cast<HBRUSH>(GetStockObject(GRAY_BRUSH)));
        // Changing the control's state in the middle of its own paint must take effect and still
        // leave both fills in the result.
        EnableWindow(control, FALSE);
        return 0;
    }
    if (GetDlgCtrlID(control) == 102) {
        EXPECT_EQ(HIWORD(static_cast<std::uintptr_t>(l)), CTLCOLOR_STATIC);
        SetBkMode(dc, TRANSPARENT);
        FillRect(dc, &r, static_cast<HBRUSH>(GetStockObject(LTGRAY_BRUSH)));
        // The returned brush handle is what makes the paint result report a brush; the 0 returned
        // for 103 leaves it with drawing only.
        return static_cast<BOOL>(GetStockObject(LTGRAY_BRUSH));
    }
    return 0;
}

TEST_F(MenusAndPaint, CtlColorGivesTheDisplayWhatTheParentDrew) {
    static const DLGTEMPLATE panel{WS_CHILD | WS_VISIBLE, 0, 0, 100, 40, nullptr, nullptr, 0,
                                   {Item("BUTTON", "", 103, BS_OWNERDRAW, 1, 0, 40, 12),
                                    Item("STATIC", "   0 Message", 102, SS_LEFT, 5, 2, 60, 8),
                                    Item("EDIT", "", 104, WS_BORDER)}};
    RegisterDialogResource(kInst, 3, &panel);
    HWND main = MakeFrame();
    // PanelProc answers differently for each control: 103 draws and returns no brush, 102 returns
    // one, and 104 falls through to 0 with nothing drawn.
    HWND p = CreateDialog(kInst, 3, main, PanelProc);
    core::PaintResult frame = core::Paint(GetDlgItem(p, 103));
    ASSERT_EQ(frame.ops.size(), 2u);
    EXPECT_EQ(frame.ops[0].rgb, 0xFFFFFFu);
    EXPECT_EQ(frame.ops[1].rgb, 0x808080u);
    EXPECT_EQ(frame.ops[1].rect.left, 1);
    // Template sizes are dialog units, four to a base width of 6 pixels here, so a width of 40
    // becomes 60. The client rectangle starts at 0, so the control's x of 1 plays no part.
    EXPECT_EQ(frame.ops[0].rect.right, 40 * 6 / 4);
    EXPECT_FALSE(frame.hasBrush);
    EXPECT_FALSE(IsWindowEnabled(GetDlgItem(p, 103)));
    core::PaintResult text = core::Paint(GetDlgItem(p, 102));
    EXPECT_TRUE(text.hasBrush);
    EXPECT_EQ(text.brushRgb, 0xC0C0C0u);
    EXPECT_TRUE(text.transparentText);
    core::PaintResult plain = core::Paint(GetDlgItem(p, 104));
    EXPECT_TRUE(plain.ops.empty());
    EXPECT_FALSE(plain.hasBrush);
}

TEST_F(MenusAndPaint, DeviceContextsAndFonts) {
    HWND main = MakeFrame();
    HDC dc = GetDC(main);
    ASSERT_NE(dc, 0u);
    LOGFONT lf;
    lf.lfHeight = 8;
    HFONT f = CreateFontIndirect(&lf);
    HGDIOBJ old = SelectObject(dc, f);
    EXPECT_NE(old, 0u) << "a context starts with the system font";
    // Selecting the old font back returns the one it replaces, which proves that f really was
    // selected.
    EXPECT_EQ(SelectObject(dc, old), f);
    EXPECT_EQ(SetBkMode(dc, TRANSPARENT), OPAQUE);
    EXPECT_EQ(FillRect(dc, nullptr, static_cast<HBRUSH>(GetStockObject(BLACK_BRUSH))), 0);
    EXPECT_EQ(ReleaseDC(main, dc), 1);
    // The first release ended the context, so a second one for the same handle reports 0.
    EXPECT_EQ(ReleaseDC(main, dc), 0);
}

TEST_F(MenusAndPaint, MessageBoxesTakeTheAnswersInOrderAndShowErrorForNoCaption) {
    // Answers are queued before the boxes open and used first in, first out: IDNO goes to the
    // question, IDOK to the box without a caption.
    headless::AnswerNextBox(IDNO);
    headless::AnswerNextBox(IDOK);
    EXPECT_EQ(MessageBox(0, "Save changes?", "Save Mailbox", MB_YESNO | MB_ICONQUESTION), IDNO);
    EXPECT_EQ(MessageBox(0, "Could not open Mailbox", nullptr, MB_ICONEXCLAMATION), IDOK);
    const auto& boxes = headless::Boxes();
    ASSERT_EQ(boxes.size(), 2u);
    EXPECT_EQ(boxes[0].caption, "Save Mailbox");
    EXPECT_EQ(boxes[0].answer, IDNO);
    EXPECT_EQ(boxes[1].caption, "Error");
    EXPECT_EQ(boxes[1].flags, MB_ICONEXCLAMATION);
}

// A box with no queued answer throws instead of waiting, and its text is in the exception so that
// a failing test shows which box it was.
TEST_F(MenusAndPaint, UnansweredOrWronglyAnsweredBoxIsStuck) {
    try {
        MessageBox(0, "New messages arrived\nRescan mailbox", "New Mail", MB_YESNO);
        FAIL();
    } catch (const headless::Stuck& e) {
        EXPECT_NE(std::string(e.what()).find("New messages arrived"), std::string::npos) << e.what();
    }
    EXPECT_EQ(headless::Boxes().size(), 1u) << "the box is recorded all the same";
    // An answer has to match a button the box shows; MB_OK has no Yes, so IDYES throws too.
    headless::AnswerNextBox(IDYES);
    EXPECT_THROW(MessageBox(0, "Only OK", nullptr, MB_OK), headless::Stuck);
}

TEST_F(MenusAndPaint, CursorBeepAndHelp) {
    HCURSOR wait = LoadCursor(0, IDC_WAIT), arrow = LoadCursor(0, IDC_ARROW);
    ASSERT_NE(wait, 0u);
    // If both handles were equal, the checks on the previous cursor below would pass without
    // proving anything.
    ASSERT_NE(wait, arrow);
    EXPECT_EQ(headless::CurrentCursor(), arrow);
    EXPECT_EQ(SetCursor(wait), arrow);
    EXPECT_EQ(headless::CurrentCursor(), wait);
    EXPECT_EQ(SetCursor(arrow), wait);
    MessageBeep(0);
    MessageBeep(0);
    EXPECT_EQ(headless::Beeps(), 2);
    HWND main = MakeFrame();
    WinHelp(main, "Corvane.hlp", HELP_INDEX, 0);
    // With HELP_KEY the last argument is a pointer to the keyword passed as an integer, and the
    // recorded call ends with that text.
    WinHelp(main, "Corvane.hlp", HELP_KEY, reinterpret_cast<std::uintptr_t>("Mailing a message"));
    WinHelp(main, "Corvane.hlp", HELP_QUIT, 0);
    EXPECT_EQ(headless::HelpCalls(), (std::vector<std::string>{"INDEX Corvane.hlp", "KEY Corvane.hlp Mailing a message",
                                                               "QUIT Corvane.hlp"}));
}

TEST_F(MenusAndPaint, StringsAndIconsFromTheTables) {
    static const char* const xpm[] = {"1 1 1 1", "a c #000000", "a"};
    RegisterStringResource(kInst, 1, "Corvane");
    RegisterIconResource(kInst, 1, xpm);
    char buf[5];
    // Five bytes hold four characters and the terminator, so "Corvane" is cut to "Corv" and the
    // count leaves out the terminator.
    EXPECT_EQ(LoadString(kInst, 1, buf, sizeof buf), 4);
    EXPECT_STREQ(buf, "Corv");
    // An unknown id also empties the buffer, which still held "Corv" from the call before.
    EXPECT_EQ(LoadString(kInst, 2, buf, sizeof buf), 0);
    EXPECT_STREQ(buf, "");
    HICON icon = LoadIcon(kInst, 1);
    EXPECT_EQ(LoadIcon(kInst, 1), icon) << "the same icon each time";
    // This compares addresses, so the icon must lead back to the very array that was registered.
    EXPECT_EQ(core::IconXpm(icon), xpm);
    EXPECT_EQ(LoadIcon(kInst, 3), 0u);
    // For an SS_ICON control the text "1" names an icon resource, so the control ends up with the
    // same handle LoadIcon gave for id 1.
    static const DLGTEMPLATE about{WS_POPUP | WS_DLGFRAME, 0, 0, 100, 100, "About", nullptr, 0,
                                   {Item("STATIC", "1", 111, SS_ICON)}};
    RegisterDialogResource(kInst, 2, &about);
    HWND d = CreateDialog(kInst, 2, 0, DlgProc<0>);
    core::WindowView v;
    ASSERT_TRUE(core::View(GetDlgItem(d, 111), &v));
    EXPECT_EQ(v.staticIcon, icon);
}

}  // namespace
}  // namespace test
