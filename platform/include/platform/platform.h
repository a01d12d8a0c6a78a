// The windowing layer: the small Windows-3.x-style interface that the mail
// program and the file-selection library are written against.  Handles are
// small integers; all state lives in the core (platform/src/core) and a
// backend (headless or Qt) only shows it and reports what the user did.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

// ---------------------------------------------------------------- types

using BOOL = int;
using BYTE = std::uint8_t;
using WORD = std::uint16_t;
using DWORD = std::uint32_t;
using UINT = unsigned int;
using LONG = std::int32_t;
using WPARAM = std::uintptr_t;
using LPARAM = std::intptr_t;
using LRESULT = std::intptr_t;
using ULONG_PTR = std::uintptr_t;
using PVOID = void*;
using LPSTR = char*;
using LPCSTR = const char*;
using ATOM = WORD;
using FILEPOS = std::int64_t;  // file positions and lengths are 64-bit

using HANDLE = std::uint32_t;
using HWND = HANDLE;
using HINSTANCE = HANDLE;
using HMODULE = HANDLE;
using HMENU = HANDLE;
using HICON = HANDLE;
using HCURSOR = HANDLE;
using HDC = HANDLE;
using HGDIOBJ = HANDLE;
using HBRUSH = HANDLE;
using HFONT = HANDLE;

constexpr BOOL TRUE = 1;
constexpr BOOL FALSE = 0;

using WNDPROC = LRESULT (*)(HWND, UINT, WPARAM, LPARAM);
using DLGPROC = BOOL (*)(HWND, UINT, WPARAM, LPARAM);
using FARPROC = void (*)();
using TIMERPROC = void (*)(HWND, UINT, UINT, DWORD);

constexpr WORD LOWORD(std::uintptr_t v) { return static_cast<WORD>(v & 0xFFFF); }
constexpr WORD HIWORD(std::uintptr_t v) { return static_cast<WORD>((v >> 16) & 0xFFFF); }
constexpr LPARAM MAKELPARAM(WORD lo, WORD hi) {
    return static_cast<LPARAM>(static_cast<DWORD>(lo) | (static_cast<DWORD>(hi) << 16));
}

struct POINT {
    int x = 0;
    int y = 0;
};

struct RECT {
    int left = 0;
    int top = 0;
    int right = 0;
    int bottom = 0;
};

// WM_COPYDATA: bytes handed to another window, also to the main window of
// another copy of the program (see GetInstanceData).
struct COPYDATASTRUCT {
    ULONG_PTR dwData;
    DWORD cbData;
    PVOID lpData;
};

struct MSG {
    HWND hwnd = 0;
    UINT message = 0;
    WPARAM wParam = 0;
    LPARAM lParam = 0;
    DWORD time = 0;
    POINT pt;
};

struct PAINTSTRUCT {
    HDC hdc = 0;
    BOOL fErase = FALSE;
    RECT rcPaint;
};

// A resource is named by a number or by a text, as on the original system.
class ResId {
public:
    ResId(int number) : number_(number) {}                        // NOLINT(google-explicit-constructor)
    ResId(const char* name) : number_(-1), name_(name ? name : "") {}  // NOLINT(google-explicit-constructor)
    bool IsNumber() const { return number_ >= 0; }
    int Number() const { return number_; }
    const std::string& Name() const { return name_; }
    std::string Key() const { return IsNumber() ? "#" + std::to_string(number_) : name_; }

private:
    int number_;
    std::string name_;
};
inline ResId MAKEINTRESOURCE(int n) { return ResId(n); }

struct WNDCLASS {
    UINT style = 0;
    WNDPROC lpfnWndProc = nullptr;
    int cbClsExtra = 0;
    int cbWndExtra = 0;
    HINSTANCE hInstance = 0;
    HICON hIcon = 0;
    HCURSOR hCursor = 0;
    HBRUSH hbrBackground = 0;
    int lpszMenuName = 0;  // menu resource number, 0 for none
    LPCSTR lpszClassName = nullptr;
};

struct LOGFONT {
    int lfHeight = 0;
    int lfWidth = 0;
    int lfEscapement = 0;
    int lfOrientation = 0;
    int lfWeight = 0;
    BYTE lfItalic = 0;
    BYTE lfUnderline = 0;
    BYTE lfStrikeOut = 0;
    BYTE lfCharSet = 0;
    BYTE lfOutPrecision = 0;
    BYTE lfClipPrecision = 0;
    BYTE lfQuality = 0;
    BYTE lfPitchAndFamily = 0;
    char lfFaceName[32] = {};
};

// ------------------------------------------------------ resource tables

// One control of a dialog template.  Positions and sizes in dialog units.
// className is "BUTTON", "EDIT", "STATIC" or "LISTBOX".  For an SS_ICON
// static, text is the icon resource number in decimal ("1").  Controls are
// made as visible child windows (WS_CHILD and WS_VISIBLE need not be given);
// WS_TABSTOP and WS_DISABLED are taken from the style.
struct DLGITEMTEMPLATE {
    LPCSTR className;
    LPCSTR text;
    int id;
    DWORD style;
    int x, y, cx, cy;
};

struct DLGTEMPLATE {
    DWORD style;
    int x, y, cx, cy;
    LPCSTR caption;
    LPCSTR fontFace;  // nullptr: the system font
    int pointSize;
    std::vector<DLGITEMTEMPLATE> items;
};

// A menu item: a command (id, text), a separator (MF_SEPARATOR) or a popup
// (MF_POPUP with its items).  Texts keep "&" mnemonics and "\t" key names.
struct MENUITEMTEMPLATE {
    LPCSTR text;
    UINT id;
    UINT flags;
    std::vector<MENUITEMTEMPLATE> popup;
};

struct MENUTEMPLATE {
    std::vector<MENUITEMTEMPLATE> items;
};

// Resource registration: resources are C++ tables registered with the layer
// under the instance of the module that owns them.  The tables must outlive
// the program (static storage).
void RegisterStringResource(HINSTANCE, UINT id, LPCSTR text);
void RegisterIconResource(HINSTANCE, ResId, const char* const* xpm);  // 32 x 32, 16 colours
void RegisterMenuResource(HINSTANCE, ResId, const MENUTEMPLATE*);
void RegisterDialogResource(HINSTANCE, ResId, const DLGTEMPLATE*);

// ------------------------------------------------------------ messages

constexpr UINT WM_NULL = 0x0000;
constexpr UINT WM_CREATE = 0x0001;
constexpr UINT WM_DESTROY = 0x0002;
constexpr UINT WM_MOVE = 0x0003;
constexpr UINT WM_SIZE = 0x0005;  // wParam SIZE_*, lParam MAKELPARAM(client width, height)
constexpr UINT WM_ACTIVATE = 0x0006;
constexpr UINT WM_SETFOCUS = 0x0007;
constexpr UINT WM_KILLFOCUS = 0x0008;
constexpr UINT WM_ENABLE = 0x000A;
// lParam of WM_QUERYENDSESSION and WM_ENDSESSION: the session ends whatever
// the program answers, and nothing may be asked (SIGTERM, SIGHUP, a session
// manager that allows no questions).
constexpr LPARAM ENDSESSION_CRITICAL = 0x40000000;
constexpr UINT WM_SETTEXT = 0x000C;
constexpr UINT WM_GETTEXT = 0x000D;
constexpr UINT WM_GETTEXTLENGTH = 0x000E;
constexpr UINT WM_PAINT = 0x000F;
constexpr UINT WM_CLOSE = 0x0010;
constexpr UINT WM_QUERYENDSESSION = 0x0011;  // may the session end? TRUE: yes
constexpr UINT WM_QUIT = 0x0012;
constexpr UINT WM_ENDSESSION = 0x0016;  // wParam TRUE: it ends; the program ends with it
constexpr UINT WM_ERASEBKGND = 0x0014;
constexpr UINT WM_SHOWWINDOW = 0x0018;
constexpr UINT WM_CTLCOLOR = 0x0019;
constexpr UINT WM_PAINTICON = 0x0026;
constexpr UINT WM_SETFONT = 0x0030;
constexpr UINT WM_GETFONT = 0x0031;
constexpr UINT WM_KEYDOWN = 0x0100;
// To a list box's parent, for LBS_WANTKEYBOARDINPUT: wParam the virtual key,
// lParam MAKELPARAM(list, caret).  The parent returns -2 when it acted.
constexpr UINT WM_VKEYTOITEM = 0x002E;
constexpr WORD VK_RETURN = 0x0D;
constexpr WORD VK_DELETE = 0x2E;
constexpr UINT WM_CHAR = 0x0102;
constexpr UINT WM_INITDIALOG = 0x0110;
constexpr UINT WM_COMMAND = 0x0111;
constexpr UINT WM_SYSCOMMAND = 0x0112;
constexpr UINT WM_TIMER = 0x0113;
constexpr UINT WM_INITMENU = 0x0116;
constexpr UINT WM_COPYDATA = 0x004A;  // lParam a COPYDATASTRUCT*, valid during the call
constexpr UINT WM_USER = 0x0400;

// WM_SYSCOMMAND commands
constexpr UINT SIZE_RESTORED = 0;
constexpr UINT SIZE_MINIMIZED = 1;
constexpr UINT SIZE_MAXIMIZED = 2;
constexpr UINT SC_MINIMIZE = 0xF020;
constexpr UINT SC_MAXIMIZE = 0xF030;
constexpr UINT SC_CLOSE = 0xF060;
constexpr UINT SC_RESTORE = 0xF120;

// WM_CTLCOLOR: wParam the device context, lParam MAKELPARAM(control, kind)
constexpr WORD CTLCOLOR_MSGBOX = 0;
constexpr WORD CTLCOLOR_EDIT = 1;
constexpr WORD CTLCOLOR_LISTBOX = 2;
constexpr WORD CTLCOLOR_BTN = 3;
constexpr WORD CTLCOLOR_DLG = 4;
constexpr WORD CTLCOLOR_STATIC = 6;

// ------------------------------------------------------------- styles

constexpr DWORD WS_OVERLAPPED = 0x00000000;
constexpr DWORD WS_POPUP = 0x80000000;
constexpr DWORD WS_CHILD = 0x40000000;
constexpr DWORD WS_MINIMIZE = 0x20000000;
constexpr DWORD WS_VISIBLE = 0x10000000;
constexpr DWORD WS_DISABLED = 0x08000000;
constexpr DWORD WS_CLIPSIBLINGS = 0x04000000;
constexpr DWORD WS_MAXIMIZE = 0x01000000;
constexpr DWORD WS_CAPTION = 0x00C00000;
constexpr DWORD WS_BORDER = 0x00800000;
constexpr DWORD WS_DLGFRAME = 0x00400000;
constexpr DWORD WS_VSCROLL = 0x00200000;
constexpr DWORD WS_HSCROLL = 0x00100000;
constexpr DWORD WS_SYSMENU = 0x00080000;
constexpr DWORD WS_THICKFRAME = 0x00040000;
constexpr DWORD WS_GROUP = 0x00020000;
constexpr DWORD WS_TABSTOP = 0x00010000;
constexpr DWORD WS_MINIMIZEBOX = 0x00020000;
constexpr DWORD WS_MAXIMIZEBOX = 0x00010000;
constexpr DWORD WS_OVERLAPPEDWINDOW =
    WS_OVERLAPPED | WS_CAPTION | WS_SYSMENU | WS_THICKFRAME | WS_MINIMIZEBOX | WS_MAXIMIZEBOX;
// Note: for top-level windows the bits shared by WS_GROUP/WS_MINIMIZEBOX and
// WS_TABSTOP/WS_MAXIMIZEBOX mean the boxes; for controls they mean group/tab stop.

constexpr DWORD DS_MODALFRAME = 0x0080;
constexpr DWORD DS_SYSMODAL = 0x0002;

constexpr UINT CS_VREDRAW = 0x0001;
constexpr UINT CS_HREDRAW = 0x0002;

// edit
constexpr DWORD ES_LEFT = 0x0000;
constexpr DWORD ES_MULTILINE = 0x0004;
constexpr DWORD ES_AUTOHSCROLL = 0x0080;
constexpr DWORD ES_OEMCONVERT = 0x0400;
// list box
constexpr DWORD LBS_NOTIFY = 0x0001;
constexpr DWORD LBS_SORT = 0x0002;
constexpr DWORD LBS_MULTIPLESEL = 0x0008;
constexpr DWORD LBS_USETABSTOPS = 0x0080;
constexpr DWORD LBS_HASSTRINGS = 0x0040;
constexpr DWORD LBS_EXTENDEDSEL = 0x0800;
constexpr DWORD LBS_WANTKEYBOARDINPUT = 0x0400;  // Enter and Delete go to the parent (WM_VKEYTOITEM)
constexpr DWORD LBS_STANDARD = LBS_NOTIFY | LBS_SORT | WS_VSCROLL | WS_BORDER;
// button
constexpr DWORD BS_PUSHBUTTON = 0x0000;
constexpr DWORD BS_DEFPUSHBUTTON = 0x0001;
constexpr DWORD BS_CHECKBOX = 0x0002;
constexpr DWORD BS_AUTOCHECKBOX = 0x0003;
constexpr DWORD BS_GROUPBOX = 0x0007;
constexpr DWORD BS_OWNERDRAW = 0x000B;
constexpr DWORD BS_TYPEMASK = 0x000F;
// static
constexpr DWORD SS_LEFT = 0x0000;
constexpr DWORD SS_CENTER = 0x0001;
constexpr DWORD SS_RIGHT = 0x0002;
constexpr DWORD SS_ICON = 0x0003;
constexpr DWORD SS_BLACKRECT = 0x0004;
constexpr DWORD SS_TYPEMASK = 0x000F;
constexpr DWORD SS_NOPREFIX = 0x0080;

// --------------------------------------------------- control messages

constexpr UINT EM_SETSEL = 0x0401;
constexpr UINT EM_LIMITTEXT = 0x0402;
constexpr UINT EN_SETFOCUS = 0x0100;
constexpr UINT EN_KILLFOCUS = 0x0200;
constexpr UINT EN_CHANGE = 0x0300;

constexpr UINT LB_ADDSTRING = 0x0501;
constexpr UINT LB_INSERTSTRING = 0x0502;
constexpr UINT LB_DELETESTRING = 0x0503;
constexpr UINT LB_RESETCONTENT = 0x0505;
constexpr UINT LB_SETSEL = 0x0506;
constexpr UINT LB_SETCURSEL = 0x0507;
constexpr UINT LB_GETSEL = 0x0508;
constexpr UINT LB_GETCURSEL = 0x0509;
constexpr UINT LB_GETTEXT = 0x050A;
constexpr UINT LB_GETTEXTLEN = 0x050B;
constexpr UINT LB_GETCOUNT = 0x050C;
constexpr UINT LB_DIR = 0x050E;
constexpr UINT LB_GETSELCOUNT = 0x0511;
constexpr UINT LB_GETSELITEMS = 0x0512;
// The caret line (the one the keyboard is on): setting it also scrolls the
// list so that the line is in sight.  The selection does not change.
constexpr UINT LB_SETCARETINDEX = 0x051F;
constexpr UINT LB_GETCARETINDEX = 0x0520;
// A list box whose lines the program keeps itself (SetListLineSource): the
// number of its lines, in wParam.  Given the number it has, every line's
// text may have changed and is shown anew.
constexpr UINT LB_SETCOUNT = 0x0527;
constexpr LRESULT LB_OKAY = 0;
constexpr LRESULT LB_ERR = -1;
constexpr UINT LBN_SELCHANGE = 1;
constexpr UINT LBN_DBLCLK = 2;

constexpr UINT BN_CLICKED = 0;
constexpr UINT BM_GETCHECK = 0x0601;
constexpr UINT BM_SETCHECK = 0x0602;

// ------------------------------------------------- other constants

constexpr int SW_HIDE = 0;
constexpr int SW_SHOWNORMAL = 1;
constexpr int SW_NORMAL = 1;
constexpr int SW_SHOWMINIMIZED = 2;
constexpr int SW_SHOWMAXIMIZED = 3;
constexpr int SW_SHOWNOACTIVATE = 4;
constexpr int SW_SHOW = 5;
constexpr int SW_MINIMIZE = 6;
constexpr int SW_SHOWMINNOACTIVE = 7;
constexpr int SW_SHOWNA = 8;
constexpr int SW_RESTORE = 9;

constexpr UINT PM_NOREMOVE = 0x0000;
constexpr UINT PM_REMOVE = 0x0001;

constexpr UINT MB_OK = 0x0000;
constexpr UINT MB_OKCANCEL = 0x0001;
constexpr UINT MB_YESNOCANCEL = 0x0003;
constexpr UINT MB_YESNO = 0x0004;
constexpr UINT MB_TYPEMASK = 0x000F;
constexpr UINT MB_ICONHAND = 0x0010;
constexpr UINT MB_ICONSTOP = MB_ICONHAND;
constexpr UINT MB_ICONQUESTION = 0x0020;
constexpr UINT MB_ICONEXCLAMATION = 0x0030;
constexpr UINT MB_ICONASTERISK = 0x0040;
constexpr UINT MB_ICONINFORMATION = MB_ICONASTERISK;
constexpr UINT MB_ICONMASK = 0x00F0;

constexpr int IDOK = 1;
constexpr int IDCANCEL = 2;
constexpr int IDABORT = 3;
constexpr int IDRETRY = 4;
constexpr int IDIGNORE = 5;
constexpr int IDYES = 6;
constexpr int IDNO = 7;

constexpr UINT MF_ENABLED = 0x0000;
constexpr UINT MF_GRAYED = 0x0001;
constexpr UINT MF_DISABLED = 0x0002;
constexpr UINT MF_BYCOMMAND = 0x0000;
constexpr UINT MF_POPUP = 0x0010;
constexpr UINT MF_SEPARATOR = 0x0800;

constexpr int IDC_ARROW = 32512;  // LoadCursor(0, IDC_...)
constexpr int IDC_WAIT = 32514;

constexpr int WHITE_BRUSH = 0;  // GetStockObject
constexpr int LTGRAY_BRUSH = 1;
constexpr int GRAY_BRUSH = 2;
constexpr int BLACK_BRUSH = 4;

constexpr int TRANSPARENT = 1;  // SetBkMode
constexpr int OPAQUE = 2;

constexpr BYTE ANSI_CHARSET = 0;
constexpr BYTE OUT_DEFAULT_PRECIS = 0;
constexpr BYTE CLIP_DEFAULT_PRECIS = 0;
constexpr BYTE PROOF_QUALITY = 2;
constexpr BYTE DEFAULT_PITCH = 0;
constexpr BYTE FIXED_PITCH = 1;
constexpr BYTE VARIABLE_PITCH = 2;
constexpr int FW_NORMAL = 400;

constexpr UINT HELP_QUIT = 0x0002;
constexpr UINT HELP_INDEX = 0x0003;
constexpr UINT HELP_KEY = 0x0101;

// DlgDirList file kinds
constexpr UINT DDL_READWRITE = 0x0000;
constexpr UINT DDL_DIRECTORY = 0x0010;
constexpr UINT DDL_DRIVES = 0x4000;
constexpr UINT DDL_EXCLUSIVE = 0x8000;

// ---------------------------------------------------------- functions
// USER: windows and classes
ATOM RegisterClass(const WNDCLASS*);
HWND CreateWindow(LPCSTR className, LPCSTR caption, DWORD style, int x, int y, int width, int height,
                  HWND parent, HMENU menu, HINSTANCE, void* param);
BOOL DestroyWindow(HWND);
LRESULT DefWindowProc(HWND, UINT, WPARAM, LPARAM);
BOOL IsWindow(HWND);
BOOL ShowWindow(HWND, int cmdShow);  // returns whether it was visible before
BOOL IsWindowVisible(HWND);
BOOL IsIconic(HWND);
BOOL IsZoomed(HWND);  // maximized
BOOL BringWindowToTop(HWND);
BOOL MoveWindow(HWND, int x, int y, int width, int height, BOOL repaint);
void UpdateWindow(HWND);
void InvalidateRect(HWND, const RECT*, BOOL erase);
BOOL SetWindowText(HWND, LPCSTR);
int GetWindowText(HWND, LPSTR buffer, int max);
int GetWindowTextLength(HWND);
void GetWindowRect(HWND, RECT*);  // screen coordinates, frame included
BOOL ScreenToClient(HWND, POINT*);
void GetClientRect(HWND, RECT*);  // (0, 0, width, height)
HWND GetParent(HWND);
BOOL EnableWindow(HWND, BOOL enable);  // returns whether it was disabled before
BOOL IsWindowEnabled(HWND);
HWND SetFocus(HWND);  // returns the window that had the focus
HWND GetFocus();
HWND GetActiveWindow();
// The size of the screen, less what the desktop keeps for itself (panels).
constexpr int SM_CXSCREEN = 0;
constexpr int SM_CYSCREEN = 1;
int GetSystemMetrics(int index);
HMENU GetMenu(HWND);

// USER: messages
BOOL GetMessage(MSG*, HWND, UINT filterMin, UINT filterMax);  // FALSE on WM_QUIT
BOOL PeekMessage(MSG*, HWND, UINT filterMin, UINT filterMax, UINT remove);
BOOL TranslateMessage(const MSG*);
LRESULT DispatchMessage(const MSG*);
BOOL PostMessage(HWND, UINT, WPARAM, LPARAM);
LRESULT SendMessage(HWND, UINT, WPARAM, LPARAM);
void PostQuitMessage(int exitCode);

// USER: dialogs and controls
HWND CreateDialog(HINSTANCE, ResId, HWND parent, DLGPROC);
int DialogBox(HINSTANCE, ResId, HWND owner, DLGPROC);  // -1 when it cannot be created
BOOL EndDialog(HWND, int result);
DLGPROC MakeProcInstance(DLGPROC, HINSTANCE);
void FreeProcInstance(DLGPROC);
HWND GetDlgItem(HWND dialog, int id);
int GetDlgCtrlID(HWND);
BOOL SetDlgItemText(HWND dialog, int id, LPCSTR);
int GetDlgItemText(HWND dialog, int id, LPSTR buffer, int max);
UINT GetDlgItemInt(HWND dialog, int id, BOOL* translated, BOOL isSigned);
LRESULT SendDlgItemMessage(HWND dialog, int id, UINT, WPARAM, LPARAM);
// A list box whose lines the program keeps itself, as a mailbox of a
// million messages does: the list holds no text and asks `source` for a
// line's text whenever it shows or reads it (LB_GETTEXT).  Its lines are
// counted with LB_SETCOUNT; a line added with LB_ADDSTRING or
// LB_INSERTSTRING counts as one more, with the source's text, not the one
// given.  The list's present lines are dropped, unless it has this source
// already: then nothing changes.
using LINESOURCE = void (*)(int index, std::string& line);
void SetListLineSource(HWND list, LINESOURCE source);
BOOL CheckDlgButton(HWND dialog, int id, UINT check);
UINT IsDlgButtonChecked(HWND dialog, int id);
int DlgDirList(HWND dialog, LPSTR spec, int listId, int staticId, UINT kinds);
// The selected entry of a directory list into `buffer` of `count` bytes.
BOOL DlgDirSelectEx(HWND dialog, LPSTR buffer, int count, int listId);

// USER: menus, timers, boxes, cursor, icons, help
HMENU LoadMenu(HINSTANCE, ResId);
UINT EnableMenuItem(HMENU, UINT id, UINT flags);  // previous state, or (UINT)-1
UINT SetTimer(HWND, UINT id, UINT elapseMs, TIMERPROC);
BOOL KillTimer(HWND, UINT id);
int MessageBox(HWND owner, LPCSTR text, LPCSTR caption, UINT flags);
void MessageBeep(UINT);
HCURSOR LoadCursor(HINSTANCE, ResId);
HCURSOR SetCursor(HCURSOR);  // returns the cursor it replaced
HICON LoadIcon(HINSTANCE, ResId);
BOOL DrawIcon(HDC, int x, int y, HICON);
int LoadString(HINSTANCE, UINT id, LPSTR buffer, int max);
BOOL WinHelp(HWND, LPCSTR helpFile, UINT command, std::uintptr_t data);
// A notice through the desktop's notification service, for a user who works
// in another program: shown only while the top-level window of `owner` is
// not the active one (another program's window is, or it is minimized).  A
// later notice replaces the earlier one.  TRUE when it went to the service;
// FALSE when the window is active or no service answers (nothing else
// happens then).
BOOL NotifyDesktop(HWND owner, LPCSTR summary, LPCSTR body);

// GDI
HDC BeginPaint(HWND, PAINTSTRUCT*);
void EndPaint(HWND, const PAINTSTRUCT*);
HDC GetDC(HWND);
int ReleaseDC(HWND, HDC);
HGDIOBJ GetStockObject(int);
int FillRect(HDC, const RECT*, HBRUSH);
int SetBkMode(HDC, int mode);
HFONT CreateFontIndirect(const LOGFONT*);
HGDIOBJ SelectObject(HDC, HGDIOBJ);

// KERNEL: private profile files.  The file name is given without a
// directory; the layer keeps it in the user's settings directory
// ($XDG_CONFIG_HOME/corvane, else ~/.config/corvane).
int GetPrivateProfileString(LPCSTR section, LPCSTR key, LPCSTR defaultValue, LPSTR buffer, int size,
                            LPCSTR file);
UINT GetPrivateProfileInt(LPCSTR section, LPCSTR key, int defaultValue, LPCSTR file);
BOOL WritePrivateProfileString(LPCSTR section, LPCSTR key, LPCSTR value, LPCSTR file);
std::string ProfileFilePath(LPCSTR file);  // where the layer keeps it

// KERNEL: programs, modules, media types
UINT WinExec(LPCSTR commandLine, int cmdShow);  // >= 32 when started
HMODULE GetModuleHandle(LPCSTR moduleName);  // e.g. "libfilsel.so"; 0 when not loaded
FARPROC GetProcAddress(HMODULE, LPCSTR procName);
// The media type of a file ("application/pdf") from the desktop's shared
// MIME database, by its name and its first bytes; "application/octet-stream"
// when nothing is known.
std::string GetFileMediaType(const std::string& path);

// ------------------------------------------------ program entry point

using WINMAINPROC = int (*)(HINSTANCE, HINSTANCE, LPSTR, int);
using RESOURCEPROC = void (*)(HINSTANCE);

namespace platform {

// Runs a program: selects the backend (Qt, or the headless backend when a
// test installed one; without a display it says so and the process ends
// with 1), makes the instance, registers the program's resources, tells whether another copy of
// `programName` runs in this user's session (hPrevInstance nonzero), and calls
// winMain.  Returns its exit code.
int Run(int argc, char** argv, LPCSTR programName, RESOURCEPROC registerResources, WINMAINPROC winMain);

// The name of the program's desktop entry without ".desktop", by which the
// desktop matches its windows to the entry and its icon (the Wayland app id,
// startup notification).  Set before Run.
void SetDesktopEntry(LPCSTR entryName);

// The kind of display the windows are on: "xcb" (X11), "wayland", another
// name of the backend's own, or "" without a display.
LPCSTR DisplayKind();

}  // namespace platform

// GetInstanceData(hPrevInstance, ...) hands back, as the previous copy's main
// window, a handle that stands for that window in the other process:
// ShowWindow and BringWindowToTop on it ask the other copy to act, and
// SendMessage of WM_COPYDATA hands it the bytes (up to 64 KiB): they arrive
// there as WM_COPYDATA to its main window, which is then shown on top.
// TRUE when the other copy took them.
int GetInstanceData(HINSTANCE prevInstance, HWND* data, int count);
