// The core's own state: the handle table and the objects it names.  Only
// the core's files include this; backends see the core through backend.h.
#pragma once

#include <cstdint>
#include <deque>
#include <map>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "core/backend.h"
#include "core/lines.h"

namespace core {

enum class ObjType : std::uint8_t { None, Window, Menu, Font, Brush, Dc, Icon, Cursor, Instance, Module, OtherCopy };

struct Object {
    explicit Object(ObjType t) : type(t) {}
    virtual ~Object() = default;
    ObjType type;
};

// The lines and selection of a list box.
struct ListData {
    LineStore lines;
    BitVector selected;
    int curSel = -1;  // single selection: the selected line; else the caret
    // A line the program deleted whose slot is still in the store, so that
    // a line put back at the same index takes it in place: -1 when none.
    // Everything but that insert first takes it out (SettleList).
    int vacant = -1;
    int scrollTo = -1;  // a line the views are to bring into sight, -1 when none
};
void SettleList(ListData&);

struct Window : Object {
    Window() : Object(ObjType::Window) {}
    HWND hwnd = 0;
    Kind kind = Kind::Frame;
    std::string className;
    WNDPROC proc = nullptr;
    DLGPROC dlgProc = nullptr;
    HINSTANCE instance = 0;
    HWND parent = 0;  // children: the window they sit in
    HWND owner = 0;   // top-level windows: the window that owns them
    std::vector<HWND> children;
    std::string text;
    DWORD style = 0;
    int id = 0;
    RECT rect;  // outer rectangle: screen for top-level windows, parent client for children
    bool visible = false;
    bool enabled = true;
    bool iconic = false;
    bool zoomed = false;  // maximized
    int minWidth = 0, minHeight = 0;  // a sizable frame: the size the program first moved it to, its least
    bool iconPaintPending = false;  // an iconic frame whose icon is to be painted again
    bool destroying = false;
    UINT check = 0;
    HMENU menu = 0;
    HFONT font = 0;
    HICON icon = 0;
    HICON staticIcon = 0;
    // edit
    int limit = 0;  // 0: none
    int selStart = 0, selEnd = 0;
    // list box
    std::unique_ptr<ListData> list;
    // dialog
    std::string fontFace;
    int pointSize = 0;
    int baseX = 0, baseY = 0;
    HWND focusBefore = 0;  // the focus when a modal dialog started
    bool modal = false;
    bool ended = false;
    int result = 0;
};

struct MenuObj : Object {
    MenuObj() : Object(ObjType::Menu) {}
    MenuView view;
    HWND window = 0;  // the window that shows it
};

struct FontObj : Object {
    FontObj() : Object(ObjType::Font) {}
    LOGFONT lf;
    bool stock = false;
};

struct BrushObj : Object {
    BrushObj() : Object(ObjType::Brush) {}
    std::uint32_t rgb = 0;
};

struct DcObj : Object {
    DcObj() : Object(ObjType::Dc) {}
    HWND hwnd = 0;
    std::vector<PaintOp> ops;
    int bkMode = OPAQUE;
    HFONT font = 0;
    HBRUSH brush = 0;
};

struct IconObj : Object {
    IconObj() : Object(ObjType::Icon) {}
    const char* const* xpm = nullptr;
};

struct CursorObj : Object {
    CursorObj() : Object(ObjType::Cursor) {}
    bool wait = false;
};

struct ModuleObj : Object {
    ModuleObj() : Object(ObjType::Module) {}
    ~ModuleObj() override;  // lets the loader go
    void* dl = nullptr;
    std::string name;
};

struct Timer {
    HWND hwnd;
    UINT id;
    UINT period;
    std::uint64_t due;
    TIMERPROC proc;
};

struct WndClass {
    WNDCLASS wc;
    std::string name;
};

// Input taken from the queue by the loop and waiting for DispatchMessage.
struct TakenInput {
    WPARAM serial;
    Input input;
};

struct State {
    bool initialized = false;
    std::vector<std::unique_ptr<Object>> objects;  // indexed by handle
    std::deque<HANDLE> freeHandles;
    HANDLE nextHandle = 1;

    std::map<std::string, WndClass> classes;  // by upper-case name
    std::vector<HWND> topLevels;              // creation order

    // the queue
    std::deque<MSG> posted;
    std::deque<Input> input;
    std::deque<TakenInput> taken;
    WPARAM inputSerial = 0;
    bool quit = false;
    bool sessionEnded = false;  // WM_ENDSESSION TRUE was sent
    int quitCode = 0;
    std::vector<Timer> timers;
    unsigned yieldCount = 0;

    HWND focus = 0;
    HWND active = 0;
    std::vector<HWND> modal;  // running modal dialogs, innermost last

    // stock objects and cursor
    HBRUSH stockBrush[5] = {};
    HFONT systemFont = 0;
    HCURSOR arrow = 0, wait = 0, cursor = 0;

    // a pending run of appended list lines, told to the backend at once
    HWND appendList = 0;
    int appendFirst = 0, appendCount = 0;

    // paint capture (core::Paint)
    HWND captureWindow = 0;
    std::vector<PaintOp>* capture = nullptr;

    std::string programName;
    HINSTANCE otherCopy = 0;  // the instance that stands for another copy
    HWND otherCopyWindow = 0; // and its main window
};

// The stock objects are made on first use, so the layer works before any
// backend was chosen (a library's load-time code registers its resources).
extern State g_state;
void InitState();
inline State& S() {
    if (!g_state.initialized) InitState();
    return g_state;
}
Backend& B();  // the backend, after telling it what is pending
void ResetState();

// handles
HANDLE NewHandle(std::unique_ptr<Object>);
void FreeHandle(HANDLE);
Object* Find(HANDLE, ObjType);
template <class T>
T* FindAs(HANDLE h, ObjType t) {
    return static_cast<T*>(Find(h, t));
}
inline Window* W(HWND h) { return FindAs<Window>(h, ObjType::Window); }

// telling the backend
void Notify(HWND, unsigned changes);
void NotifyList(HWND, const ListChange&);
void FlushPending();

// windows (window.cpp)
HWND TopLevelOf(HWND);
bool IsDescendant(HWND ancestor, HWND h);
void NonClient(const Window&, int* l, int* t, int* r, int* b);
// A key the list passes to its parent (LBS_WANTKEYBOARDINPUT).
void ListUserKey(Window& list, WORD key);
// The display moved or sized a top-level window (Input::Placed).
void UserPlaced(HWND, const RECT& rect, bool zoomed);
POINT ClientOrigin(const Window&);  // screen coordinates of the client area
void Activate(HWND);
HWND NewWindow(std::unique_ptr<Window>);
LRESULT Notification(Window& control, UINT code);  // WM_COMMAND to the parent
HWND FirstTopLevelFrame();

// controls (controls.cpp, listbox.cpp)
LRESULT EditProc(HWND, UINT, WPARAM, LPARAM);
LRESULT ButtonProc(HWND, UINT, WPARAM, LPARAM);
LRESULT StaticProc(HWND, UINT, WPARAM, LPARAM);
LRESULT ListBoxProc(HWND, UINT, WPARAM, LPARAM);
Kind KindOfClass(const std::string& upperName);
WNDPROC ProcOfKind(Kind);
bool CanTakeFocus(const Window&);

// user input acted on at dispatch
void ActOnInput(const Input&);
void ListUserSelect(Window& list, const Input&);
void ListUserDoubleClick(Window& list, const Input&);
void ButtonUserClick(Window& button);
void EditUserText(Window& edit, const std::string& text);
void DialogKey(HWND target, int key);

// dialogs (dialog.cpp)
LRESULT DialogWndProc(HWND, UINT, WPARAM, LPARAM);
HWND FirstTabStop(HWND dialog);

// menus (menu.cpp)
HMENU MenuFromTemplate(const MENUTEMPLATE&);
bool MenuCommandEnabled(HMENU, UINT id, bool* found);
void FreeMenu(HMENU);

// paint (gdi.cpp)
std::vector<PaintOp> PaintIconic(HWND);  // WM_PAINTICON; the icon drawn becomes the window's
void InitStockObjects();
std::uint32_t BrushRgb(HBRUSH, bool* known);

// resources (resources.cpp)
const DLGTEMPLATE* FindDialogResource(HINSTANCE, const ResId&);
const MENUTEMPLATE* FindMenuResource(HINSTANCE, const ResId&);

// queue (queue.cpp)
bool QueueHasWork();  // posted messages, input or an icon to paint wait
void KillTimersOf(HWND);
void PurgeMessagesOf(HWND);

// programs (kernel/exec.cpp)
void WaitForChildren();

std::string Upper(std::string_view);
std::string WithoutAmpersands(std::string_view);

}  // namespace core
