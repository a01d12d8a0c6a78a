// Windows: creation and destruction order, closing from the frame,
// minimizing and the icon a minimized window paints, geometry with the
// frame, and the program's entry through platform::Run.
#include <algorithm>
#include <tuple>

#include "fixture.h"

namespace test {
namespace {

// Follows windows from creation to destruction and checks what each operation sends, what the
// handles answer afterwards, and how size, activation and the minimized state change. FrameHook
// and DialogHook put a test's own reaction inside the window procedures, and the log keeps what
// arrived. What the display does goes in through headless::SysCommand or core::QueueInput and
// needs RunLoop to take effect, while calls such as MoveWindow and DestroyWindow act at once. The
// last test enters through platform::Run, with two globals carrying out what the callbacks saw.
const char* const kIcon1[] = {"1 1 1 1", "a c #000000", "a"};
const char* const kIcon2[] = {"1 1 1 1", "a c #FFFFFF", "a"};

class Windows : public Layer {};

TEST_F(Windows, CreateSendsWmCreateBeforeReturningAndAChildDialogCanBeMadeInIt) {
    static const DLGTEMPLATE panel{WS_CHILD | WS_VISIBLE | WS_BORDER, 0, 1, 100, 50, nullptr, nullptr, 0,
                                   {Item("LISTBOX", "", 101, WS_TABSTOP | LBS_NOTIFY)}};
    RegisterDialogResource(kInst, 3, &panel);
    HWND created = 0, panelSeen = 0;
    // TRUE for WM_INITDIALOG asks the dialog to place the focus itself, which the last check of
    // this test relies on.
    DialogHook(0) = [](HWND, UINT msg, WPARAM, LPARAM) { return msg == WM_INITDIALOG; };
    FrameHook() = [&](HWND h, UINT msg, WPARAM, LPARAM, LRESULT*) {
        if (msg == WM_CREATE) {
            EXPECT_EQ(created, 0u) << "the caller has no handle yet";
            // Uses h, since created is still 0 while WM_CREATE is being handled; the new window
            // must already be able to serve as a parent.
            panelSeen = CreateDialog(kInst, 3, h, DlgProc<0>);
            EXPECT_NE(panelSeen, 0u);
        }
        return false;
    };
    created = CreateWindow("TestFrame", "Main", WS_CAPTION, 0, 0, 200, 200, 0, 0, kInst, nullptr);
    ASSERT_NE(created, 0u);
    EXPECT_EQ(GetParent(panelSeen), created);
    // The panel has WS_VISIBLE, but a window counts as visible only when its parents are too, so
    // showing the frame is enough to change the answer.
    EXPECT_TRUE(IsWindowVisible(panelSeen) == FALSE) << "the frame itself is not shown yet";
    ShowWindow(created, SW_SHOWNORMAL);
    EXPECT_TRUE(IsWindowVisible(panelSeen));
    EXPECT_EQ(GetFocus(), GetDlgItem(panelSeen, 101)) << "WM_INITDIALOG returned TRUE: the first tab stop";
}

// A result of -1 from WM_CREATE makes CreateWindow return 0, and the half-made window must also be
// gone from the top-level list. An unknown class name fails with 0 as well.
TEST_F(Windows, CreateFailsWhenWmCreateRefuses) {
    FrameHook() = [](HWND, UINT msg, WPARAM, LPARAM, LRESULT* r) {
        if (msg != WM_CREATE) return false;
        *r = -1;
        return true;
    };
    EXPECT_EQ(CreateWindow("TestFrame", "x", WS_CAPTION, 0, 0, 10, 10, 0, 0, kInst, nullptr), 0u);
    EXPECT_TRUE(headless::TopLevelWindows().empty());
    EXPECT_EQ(CreateWindow("NoSuchClass", "x", WS_CAPTION, 0, 0, 10, 10, 0, 0, kInst, nullptr), 0u);
}

TEST_F(Windows, CloseFromTheFrameLeadsToWmCloseAndDestruction) {
    HWND main = MakeFrame();
    HWND child = CreateWindow("EDIT", "", WS_CHILD | WS_VISIBLE, 0, 0, 10, 10, main, static_cast<HMENU>(1), kInst,
                              nullptr);
    Log().clear();
    FrameHook() = [&](HWND h, UINT msg, WPARAM, LPARAM, LRESULT*) {
        if (msg == WM_DESTROY) {
            EXPECT_TRUE(IsWindow(child)) << "the children go after their parent heard WM_DESTROY";
            PostQuitMessage(0);
        }
        (void)h;
        return false;
    };
    // No script is needed: the hook posts the quit message on WM_DESTROY, and that ends the loop.
    // WM_SYSCOMMAND, left to the default procedure, becomes WM_CLOSE, which in turn destroys the
    // window.
    headless::SysCommand(main, SC_CLOSE);
    RunLoop();
    std::vector<UINT> seen;
    for (UINT m : Messages(main))
        if (m == WM_SYSCOMMAND || m == WM_CLOSE || m == WM_DESTROY) seen.push_back(m);
    EXPECT_EQ(seen, (std::vector<UINT>{WM_SYSCOMMAND, WM_CLOSE, WM_DESTROY}));
    EXPECT_FALSE(IsWindow(main));
    EXPECT_FALSE(IsWindow(child));
}

TEST_F(Windows, CloseRefusedByTheProgramLeavesTheWindow) {
    HWND main = MakeFrame();
    FrameHook() = [](HWND, UINT msg, WPARAM w, LPARAM, LRESULT* r) {
        // The low four bits of a WM_SYSCOMMAND wParam belong to the system, so they are masked off
        // before the comparison.
        if (msg != WM_SYSCOMMAND || (w & 0xFFF0) != SC_CLOSE) return false;
        *r = 0;
        return true;  // not passed to DefWindowProc
    };
    Script({[&] { headless::SysCommand(main, SC_CLOSE); }});
    RunLoop();
    EXPECT_TRUE(IsWindow(main));
}

TEST_F(Windows, DestroyingAWindowDestroysTheWindowsItOwns) {
    HWND main = MakeFrame();
    HWND popup = CreateWindow("TestFrame", "Popup", WS_POPUP | WS_CAPTION, 0, 0, 10, 10, main, 0, kInst, nullptr);
    // With WS_POPUP the window passed at creation is the owner and not a containing parent;
    // GetParent answers with it all the same.
    EXPECT_EQ(GetParent(popup), main);
    DestroyWindow(main);
    EXPECT_FALSE(IsWindow(popup));
}

TEST_F(Windows, MinimizedWindowPaintsItsIconAndShowNaKeepsItMinimized) {
    RegisterIconResource(kInst, 1, kIcon1);
    RegisterIconResource(kInst, 2, kIcon2);
    bool newMail = false;
    FrameHook() = [&](HWND h, UINT msg, WPARAM, LPARAM, LRESULT*) {
        if (msg == WM_PAINTICON) {
            PAINTSTRUCT ps;
            BeginPaint(h, &ps);
            // The icon is chosen at paint time, so a change of newMail shows only when the
            // minimized window is painted again.
            DrawIcon(ps.hdc, 0, 0, LoadIcon(kInst, newMail ? 2 : 1));
            EndPaint(h, &ps);
            return true;
        }
        if (msg == WM_TIMER) {
            // Set before ShowWindow, so that a paint caused by that call already picks icon 2.
            newMail = true;
            ShowWindow(h, SW_SHOWNA);
            // Makes the timer fire once; left alone it would come back every 10 ms of the test's
            // clock.
            KillTimer(h, 1);
            return true;
        }
        return false;
    };
    HWND main = MakeFrame();
    core::WindowView v;
    Script({[&] { headless::SysCommand(main, SC_MINIMIZE); },
            [&] {
                EXPECT_TRUE(IsIconic(main));
                ASSERT_TRUE(core::View(main, &v));
                EXPECT_EQ(v.icon, LoadIcon(kInst, 1));
                // A second frame takes the activation, so the later check that main is not active
                // can tell whether SW_SHOWNA took it back.
                MakeFrame("Other");
                SetTimer(main, 1, 10, nullptr);
                headless::Advance(10);
            },
            [&] {
                EXPECT_TRUE(IsIconic(main)) << "SW_SHOWNA leaves a minimized window minimized";
                EXPECT_NE(GetActiveWindow(), main) << "and does not activate it";
                ASSERT_TRUE(core::View(main, &v));
                EXPECT_EQ(v.icon, LoadIcon(kInst, 2)) << "the icon painted next is the new one";
                headless::SysCommand(main, SC_RESTORE);
            }});
    RunLoop();
    EXPECT_FALSE(IsIconic(main));
    EXPECT_EQ(GetActiveWindow(), main);
}

TEST_F(Windows, RectanglesIncludeTheFrameAndTheMenuBar) {
    static const MENUTEMPLATE menu{{{"&File", 0, MF_POPUP, {{"E&xit\tAlt+F4", 19, 0, {}}}}}};
    RegisterMenuResource(kInst, 1, &menu);
    WNDCLASS wc;
    wc.lpfnWndProc = RecordingProc;
    wc.hInstance = kInst;
    // The menu comes with the class: CreateWindow below passes 0 for it, and GetMenu must still
    // find one for "WithMenu".
    wc.lpszMenuName = 1;
    wc.lpszClassName = "WithMenu";
    ASSERT_NE(RegisterClass(&wc), 0);
    for (bool withMenu : {false, true}) {
        HWND main = CreateWindow(withMenu ? "WithMenu" : "TestFrame", "M", WS_CAPTION | WS_SYSMENU, 10, 0, 400, 400,
                                 0, 0, kInst, nullptr);
        EXPECT_EQ(GetMenu(main) != 0, withMenu);
        int l, t, r, b;
        // The frame's widths are asked from the backend instead of being written here, so the sums
        // below hold whatever sizes it uses.
        core::CurrentBackend()->FrameMetrics(WS_CAPTION | WS_SYSMENU, withMenu, &l, &t, &r, &b);
        RECT outer, client;
        GetWindowRect(main, &outer);
        GetClientRect(main, &client);
        EXPECT_EQ(outer.left, 10);
        EXPECT_EQ(outer.bottom - outer.top, 400);
        // The client rectangle starts at 0, so its right edge is its width: the outer 400 less the
        // left and right frame.
        EXPECT_EQ(client.right, 400 - l - r);
        EXPECT_EQ(client.bottom, 400 - t - b);
        HWND child = CreateWindow("BUTTON", "b", WS_CHILD, 5, 6, 40, 20, main, static_cast<HMENU>(1), kInst, nullptr);
        RECT cr;
        GetWindowRect(child, &cr);
        // A child's position counts from the parent's client corner, so on the screen it is the
        // window's 10, the frame's left width and the child's own 5.
        EXPECT_EQ(cr.left, 10 + l + 5);
        EXPECT_EQ(cr.top, 0 + t + 6);
        EXPECT_EQ(cr.right - cr.left, 40);
        MoveWindow(main, 20, 30, 300, 200, TRUE);
        GetWindowRect(child, &cr);
        // Only the parent was moved, to 20; the child keeps its 5 inside the client area and
        // travels along.
        EXPECT_EQ(cr.left, 20 + l + 5);
        DestroyWindow(main);
    }
}

TEST_F(Windows, TextIsCutToTheCallersRoom) {
    HWND main = MakeFrame("Corvane");
    char buf[4];
    // Four bytes hold three characters and the terminator, so 3 is returned, while
    // GetWindowTextLength still reports the full 7.
    EXPECT_EQ(GetWindowText(main, buf, sizeof buf), 3);
    EXPECT_STREQ(buf, "Cor");
    EXPECT_EQ(GetWindowTextLength(main), 7);
    SetWindowText(main, "Other caption");
    EXPECT_EQ(Text(main), "Other caption");
}

TEST_F(Windows, AnotherCopysRequestShowsTheMainWindowNormallyAndOnTop) {
    HWND main = MakeFrame();
    ShowWindow(main, SW_MINIMIZE);
    HWND other = MakeFrame("Other");
    ASSERT_EQ(GetActiveWindow(), other);
    // The input names no window. The layer must find the main window itself, the first frame made
    // and minimized here, although "Other" is active.
    core::Input in{core::Input::Activate};
    core::QueueInput(in);
    Script({});
    RunLoop();
    EXPECT_FALSE(IsIconic(main));
    EXPECT_EQ(GetActiveWindow(), main);
}

int CountOf(const std::vector<UINT>& messages, UINT msg) {
    return static_cast<int>(std::count(messages.begin(), messages.end(), msg));
}

// A window hears WM_MOVE and WM_SIZE when the program moves or sizes it and
// when the display does (a user's drag, maximize, restore), whether or not
// a dialog disabled it; nothing when nothing changed.
TEST_F(Windows, MovedAndSizedWindowHearsWmMoveAndWmSize) {
    HWND main = MakeFrame("Main", WS_OVERLAPPEDWINDOW);
    RECT client0;
    GetClientRect(main, &client0);
    // Collects each WM_SIZE of main as type, width and height: wParam is the type, the low word of
    // lParam the client width and the high word its height.
    auto sizes = [main] {
        std::vector<std::tuple<UINT, int, int>> out;
        for (const Logged& m : Log())
            if (m.hwnd == main && m.msg == WM_SIZE)
                out.emplace_back(static_cast<UINT>(m.wParam), LOWORD(static_cast<std::uintptr_t>(m.lParam)),
                                 HIWORD(static_cast<std::uintptr_t>(m.lParam)));
        return out;
    };
    Log().clear();
    MoveWindow(main, 10, 0, 400, 400, TRUE);  // where it is already
    EXPECT_TRUE(sizes().empty());
    EXPECT_EQ(CountOf(Messages(main), WM_MOVE), 0);
    MoveWindow(main, 30, 20, 500, 300, TRUE);
    RECT client;
    GetClientRect(main, &client);
    EXPECT_EQ(sizes(), (std::vector<std::tuple<UINT, int, int>>{{SIZE_RESTORED, client.right, client.bottom}}));
    // The outer width went from 400 to 500, and with an unchanged frame the client grows by the
    // same 100.
    EXPECT_EQ(client.right - client0.right, 100) << "the frame is the same";
    EXPECT_EQ(CountOf(Messages(main), WM_MOVE), 1);

    // The cases build on each other, each starting from the size the one before left. The
    // rectangles give edges, not sizes: {30, 20, 530, 320} is 500 by 300, and the last one keeps
    // the corner but grows to 600 by 400. Every step therefore changes the size, and exactly one
    // WM_SIZE is expected from each.
    struct Case {
        const char* what;
        RECT rect;
        UINT type;
        bool disabled;
    } const cases[] = {
        {"maximized", {0, 0, 1024, 768}, SIZE_MAXIMIZED, false},
        {"restored", {30, 20, 530, 320}, SIZE_RESTORED, false},
        {"sized while a dialog runs", {30, 20, 630, 420}, SIZE_RESTORED, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Log().clear();
        EnableWindow(main, c.disabled ? FALSE : TRUE);
        core::Input in{core::Input::Placed};
        in.hwnd = main;
        in.rect = c.rect;
        // For this kind of input, id carries the size type, which must come out again as the
        // wParam of WM_SIZE. The rectangle is the outer one, while the message reports the client
        // area.
        in.id = c.type;
        core::QueueInput(in);
        Script({});
        RunLoop();
        RECT outer;
        GetWindowRect(main, &outer);
        EXPECT_EQ(outer.right - outer.left, c.rect.right - c.rect.left);
        EXPECT_EQ(outer.top, c.rect.top);
        GetClientRect(main, &client);
        EXPECT_EQ(sizes(), (std::vector<std::tuple<UINT, int, int>>{{c.type, client.right, client.bottom}}));
        EXPECT_EQ(IsZoomed(main) != FALSE, c.type == SIZE_MAXIMIZED);
    }
    // The last case left the window disabled.
    EnableWindow(main, TRUE);
    ShowWindow(main, SW_SHOWMAXIMIZED);
    EXPECT_TRUE(IsZoomed(main));
    ShowWindow(main, SW_MINIMIZE);
    // Minimizing remembers that the window was maximized, so it takes two restores to reach the
    // normal size: the first goes back to maximized, the second leaves that state.
    ShowWindow(main, SW_RESTORE);
    EXPECT_TRUE(IsZoomed(main)) << "back from the icon to maximized";
    ShowWindow(main, SW_RESTORE);
    EXPECT_FALSE(IsZoomed(main));
}

// platform::Run with the headless backend a test installed.
int g_instanceSeen, g_prevSeen;
// Keeps the instance so that the test can see it was called with a real one, and registers the
// string that TestMain loads under the same handle.
void RegisterTestResources(HINSTANCE inst) {
    g_instanceSeen = static_cast<int>(inst);
    RegisterStringResource(inst, 1, "Corvane");
}
// Stands in for the program's main function. The string can be loaded only if the resources were
// registered before this call. The command line is the arguments after the program's name joined
// by a space, so "a" and "b" arrive as "a b". The returned 7 must come back from platform::Run
// unchanged.
int TestMain(HINSTANCE inst, HINSTANCE prev, LPSTR cmdLine, int show) {
    char name[10];
    EXPECT_EQ(LoadString(inst, 1, name, sizeof name), 7);
    EXPECT_STREQ(name, "Corvane");
    EXPECT_STREQ(cmdLine, "a b");
    EXPECT_EQ(show, SW_SHOWNORMAL);
    g_prevSeen = static_cast<int>(prev);
    HWND h = 0;
    EXPECT_EQ(GetInstanceData(prev, &h, sizeof h), 0) << "no other copy runs";
    return 7;
}

TEST_F(Windows, RunRegistersTheResourcesAndReturnsTheProgramsCode) {
    char arg0[] = "corvane", arg1[] = "a", arg2[] = "b";
    char* argv[] = {arg0, arg1, arg2, nullptr};
    g_instanceSeen = 0;
    // Starts at a value that differs from the expected 0, so the check below also proves that
    // TestMain ran and stored prev; g_instanceSeen starts at 0 for the same reason.
    g_prevSeen = -1;
    EXPECT_EQ(platform::Run(3, argv, "corvane", RegisterTestResources, TestMain), 7);
    EXPECT_NE(g_instanceSeen, 0);
    EXPECT_EQ(g_prevSeen, 0);
}

}  // namespace
}  // namespace test
