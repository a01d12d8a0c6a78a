// The main window class, the main window and its creation step.
#include <strings.h>

#include <algorithm>

#include "mailbox/mailbox.h"
#include "outgoing/outgoing.h"
#include "resources/resources.h"
#include "settings/dialogs.h"
#include "settings/inifile.h"
#include "shell/globals.h"

namespace {

constexpr const char* kNoUser = "No User";
constexpr int kInitialX = 10, kInitialY = 0, kInitialSize = 400;
// The mailbox the creation step leaves to be indexed once the window shows.
bool IndexWhenShown = false;

int NonClientHeight(HWND hwnd) {
    RECT outer, client;
    GetWindowRect(hwnd, &outer);
    GetClientRect(hwnd, &client);
    return (outer.bottom - outer.top) - (client.bottom - client.top);
}

void LoadDefaultUser() {
    CurrentUser = UserRecord{};
    GetDefaultUser(CurrentUser);
    const std::string& name = CurrentUser.UserName;
    if (name.empty() || strcasecmp(name.c_str(), kNoUser) == 0) SetDefaultUser(kNoUser);
    GetUserOptions(CurrentUser);
}

bool OpenMaximized = false;

// Where the user left the window last time, never smaller than the size
// the program opens at.
bool RestorePlacement(HWND hwnd) {
    RECT last;
    bool maximized = false;
    if (!LoadPlacement(&last, &maximized)) return false;
    RECT now;
    GetWindowRect(hwnd, &now);
    const int width = std::max(last.right - last.left, now.right - now.left);
    const int height = std::max(last.bottom - last.top, now.bottom - now.top);
    MoveWindow(hwnd, last.left, last.top, width, height, TRUE);
    OpenMaximized = maximized;
    return true;
}

// The first start on a large screen: three fifths of it each way, in its
// middle, so that the list shows a good part of the mailbox.  A screen
// less than twice the program's own size keeps that size.
void FitToScreen(HWND hwnd) {
    const int screenWidth = GetSystemMetrics(SM_CXSCREEN), screenHeight = GetSystemMetrics(SM_CYSCREEN);
    RECT now;
    GetWindowRect(hwnd, &now);
    const int width = now.right - now.left, height = now.bottom - now.top;
    if (screenWidth < 2 * width || screenHeight < 2 * height) return;
    const int wide = std::max(width, screenWidth * 3 / 5), tall = std::max(height, screenHeight * 3 / 5);
    MoveWindow(hwnd, (screenWidth - wide) / 2, (screenHeight - tall) / 2, wide, tall, TRUE);
}

void ClearSystemBuffers() {
    Mailer.clear();
    EditFile.clear();
    Machine.clear();
    Domain.clear();
}

}  // namespace

BOOL RegisterMainClass(HINSTANCE hInstance) {
    LoadString(hInstance, IDS_APPNAME, SetUpData, kClassNameRoom);
    WNDCLASS wc;
    wc.style = CS_HREDRAW | CS_VREDRAW;
    wc.lpfnWndProc = TOPWNDPROC;
    wc.hInstance = hInstance;
    wc.hIcon = LoadIcon(hInstance, IDI_MAILBOX);
    wc.hCursor = LoadCursor(0, IDC_ARROW);
    wc.hbrBackground = static_cast<HBRUSH>(GetStockObject(WHITE_BRUSH));
    wc.lpszMenuName = IDM_MAIN;
    wc.lpszClassName = SetUpData;
    return RegisterClass(&wc) != 0;
}

BOOL CreateMainWindow(HINSTANCE hInstance, int nCmdShow) {
    hInst = hInstance;
    const HWND hwnd = CreateWindow(SetUpData, SetUpData, kMainStyle, kInitialX, kInitialY, kInitialSize,
                                   kInitialSize, 0, 0, hInst, nullptr);
    if (hwnd == 0) return FALSE;
    hWndMain = hwnd;
    ShowWindow(hwnd, OpenMaximized && nCmdShow == SW_SHOWNORMAL ? SW_SHOWMAXIMIZED : nCmdShow);
    UpdateWindow(hwnd);
    // The window shows at once, its count climbing under the wait cursor
    // while a large mailbox is indexed; the list is filled at the end.
    if (IndexWhenShown) {
        IndexWhenShown = false;
        InitMbox(hwnd, CurrentUser.Mailbox, 0);  // through the mailbox's door
    }
    // After the creation step, so that the timer sees the settings it read.
    StartTimer();
    PostMessage(hwnd, WM_TAKEREQUEST, 0, 0);
    return TRUE;
}

// Runs inside CreateWindow, so hWndMain is still 0 here.
int InitMainWindow(HWND hwnd) {
    Messages.clear();
    const int nonClient = NonClientHeight(hwnd);
    CreateDialog(hInst, IDD_PANEL, hwnd, LISTBOXDLGPROC);  // publishes hWndList, ListPoint, nLW, nLH
    LoadDefaultUser();
    // A mailbox on the command line is this run's, as File > Open makes it.
    if (!StartMailbox.empty()) CurrentUser.Mailbox = StartMailbox;
    MoveWindow(hwnd, ListPoint.x, ListPoint.y, nLW, nLH + nonClient, TRUE);
    RememberPanelLayout();
    if (!RestorePlacement(hwnd)) FitToScreen(hwnd);
    IndexWhenShown = !CurrentUser.Mailbox.empty();
    ClearSystemBuffers();
    GetSystemSettings();
    SetStatusBar();
    InvalidateRect(hwnd, nullptr, TRUE);
    MainFileInfo.Point();
    return 0;
}
