// Placeholder definitions of the layer, until the core implements them.
#include "platform/platform.h"

// Gives the layer's functions empty bodies, so code that calls them links and runs without any
// window, message, resource or file behind it. Arguments are ignored and no state is kept, so
// calls may come in any order and nothing set by one can be read back by another. Functions with a
// result return its value-initialized form, which is zero, FALSE or a null pointer, and output
// parameters are left as the caller had them. Some of these functions, LoadString among them, also
// have definitions in the core's own files, and a program can link only one definition of each.
void RegisterStringResource(HINSTANCE, UINT id, LPCSTR text) {}
void RegisterIconResource(HINSTANCE, ResId, const char* const* xpm) {}
void RegisterMenuResource(HINSTANCE, ResId, const MENUTEMPLATE*) {}
void RegisterDialogResource(HINSTANCE, ResId, const DLGTEMPLATE*) {}
ATOM RegisterClass(const WNDCLASS*) { return {};}
BOOL DestroyWindow(HWND) { return {};}
LRESULT DefWindowProc(HWND, UINT, WPARAM, LPARAM) { return {};}
BOOL IsWindow(HWND) { return {};}
BOOL ShowWindow(HWND, int cmdShow) { return {};}
BOOL IsWindowVisible(HWND) { return {};}
BOOL IsIconic(HWND) { return {};}
BOOL BringWindowToTop(HWND) { return {};}
BOOL MoveWindow(HWND, int x, int y, int width, int height, BOOL repaint) { return {};}
void UpdateWindow(HWND) {}
void InvalidateRect(HWND, const RECT*, BOOL erase) {}
BOOL SetWindowText(HWND, LPCSTR) { return {};}
// The buffer gets no terminator, so a caller that ignores the 0 length must have initialized it.
int GetWindowText(HWND, LPSTR buffer, int max) { return {};}
int GetWindowTextLength(HWND) { return {};}
// The rectangle keeps its old contents, and the void result gives the caller no sign of that.
void GetWindowRect(HWND, RECT*) {}
void GetClientRect(HWND, RECT*) {}
HWND GetParent(HWND) { return {};}
BOOL EnableWindow(HWND, BOOL enable) { return {};}
BOOL IsWindowEnabled(HWND) { return {};}
HWND SetFocus(HWND) { return {};}
HWND GetFocus() { return {};}
HWND GetActiveWindow() { return {};}
HMENU GetMenu(HWND) { return {};}
// Zero is what GetMessage returns for WM_QUIT, so a usual message loop ends on its first call
// without dispatching anything.
BOOL GetMessage(MSG*, HWND, UINT filterMin, UINT filterMax) { return {};}
BOOL PeekMessage(MSG*, HWND, UINT filterMin, UINT filterMax, UINT remove) { return {};}
BOOL TranslateMessage(const MSG*) { return {};}
LRESULT DispatchMessage(const MSG*) { return {};}
BOOL PostMessage(HWND, UINT, WPARAM, LPARAM) { return {};}
LRESULT SendMessage(HWND, UINT, WPARAM, LPARAM) { return {};}
void PostQuitMessage(int exitCode) {}
HWND CreateDialog(HINSTANCE, ResId, HWND parent, DLGPROC) { return {};}
int DialogBox(HINSTANCE, ResId, HWND owner, DLGPROC) { return {};}
BOOL EndDialog(HWND, int result) { return {};}
// Returns null, not the procedure passed in, so the result cannot be called.
DLGPROC MakeProcInstance(DLGPROC, HINSTANCE) { return {};}
void FreeProcInstance(DLGPROC) {}
HWND GetDlgItem(HWND dialog, int id) { return {};}
int GetDlgCtrlID(HWND) { return {};}
BOOL SetDlgItemText(HWND dialog, int id, LPCSTR) { return {};}
int GetDlgItemText(HWND dialog, int id, LPSTR buffer, int max) { return {};}
// Neither the 0 result nor *translated tells whether a number was read, since *translated is not
// written.
UINT GetDlgItemInt(HWND dialog, int id, BOOL* translated, BOOL isSigned) { return {};}
BOOL SetDlgItemInt(HWND dialog, int id, UINT value, BOOL isSigned) { return {};}
LRESULT SendDlgItemMessage(HWND dialog, int id, UINT, WPARAM, LPARAM) { return {};}
BOOL CheckDlgButton(HWND dialog, int id, UINT check) { return {};}
UINT IsDlgButtonChecked(HWND dialog, int id) { return {};}
HMENU LoadMenu(HINSTANCE, ResId) { return {};}
UINT EnableMenuItem(HMENU, UINT id, UINT flags) { return {};}
UINT SetTimer(HWND, UINT id, UINT elapseMs, TIMERPROC) { return {};}
BOOL KillTimer(HWND, UINT id) { return {};}
// Zero matches none of the button ids, such as IDOK, that callers compare with.
int MessageBox(HWND owner, LPCSTR text, LPCSTR caption, UINT flags) { return {};}
void MessageBeep(UINT) {}
HCURSOR LoadCursor(HINSTANCE, ResId) { return {};}
HCURSOR SetCursor(HCURSOR) { return {};}
HICON LoadIcon(HINSTANCE, ResId) { return {};}
BOOL DrawIcon(HDC, int x, int y, HICON) { return {};}
int LoadString(HINSTANCE, UINT id, LPSTR buffer, int max) { return {};}
BOOL WinHelp(HWND, LPCSTR helpFile, UINT command, std::uintptr_t data) { return {};}
HDC BeginPaint(HWND, PAINTSTRUCT*) { return {};}
void EndPaint(HWND, const PAINTSTRUCT*) {}
HDC GetDC(HWND) { return {};}
int ReleaseDC(HWND, HDC) { return {};}
HGDIOBJ GetStockObject(int) { return {};}
int FillRect(HDC, const RECT*, HBRUSH) { return {};}
int SetBkMode(HDC, int mode) { return {};}
HFONT CreateFontIndirect(const LOGFONT*) { return {};}
HGDIOBJ SelectObject(HDC, HGDIOBJ) { return {};}
BOOL DeleteObject(HGDIOBJ) { return {};}
UINT WinExec(LPCSTR commandLine, int cmdShow) { return {};}
// In the Windows API a failed open is -1, so a caller testing for that takes this 0 as an open
// file.
HFILE OpenFile(LPCSTR name, OFSTRUCT*, UINT style) { return {};}
FILEPOS _llseek(HFILE, FILEPOS offset, int origin) { return {};}
HFILE _lclose(HFILE) { return {};}
HMODULE GetModuleHandle(LPCSTR moduleName) { return {};}
FARPROC GetProcAddress(HMODULE, LPCSTR procName) { return {};}
// Returns null instead of the string passed in, so a caller that uses the result as its text must
// not rely on it here.
LPSTR AnsiLower(LPSTR) { return {};}
LPSTR AnsiPrev(LPCSTR start, LPCSTR current) { return {};}
namespace platform { int Run(int argc, char** argv, LPCSTR programName, RESOURCEPROC registerResources, WINMAINPROC winMain) { return {};} }
// The 0 result means nothing was copied, and *data is not written.
int GetInstanceData(HINSTANCE prevInstance, HWND* data, int count) { return {};}
HWND CreateWindow(LPCSTR, LPCSTR, DWORD, int, int, int, int, HWND, HMENU, HINSTANCE, void*) { return {}; }
