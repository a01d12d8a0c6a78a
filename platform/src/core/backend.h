// What the core asks of a backend, and what a backend may read of the core.
// The core owns every window's state; a backend shows it and queues the
// user's input, which the core acts on when the program's loop dispatches it.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "platform/platform.h"

namespace core {

enum class Kind { Frame, Dialog, Button, Edit, Static, ListBox };

// Which aspect of a window changed (a bit set).
enum Change : unsigned {
    kText = 1u << 0,
    kEnabled = 1u << 1,
    kVisible = 1u << 2,
    kGeometry = 1u << 3,
    kFocus = 1u << 4,
    kCheck = 1u << 5,
    kSelection = 1u << 6,
    kFont = 1u << 7,
    kIconic = 1u << 8,  // minimized, maximized or restored
    kIcon = 1u << 9,   // the window's icon (WM_PAINTICON painted another one)
    kPaint = 1u << 10, // owner-drawn content or colours are to be painted again
    kMenu = 1u << 11,
    kStyle = 1u << 12,
    // Added by the core: the window was made the active one and brought to
    // the top (activation, BringWindowToTop); WindowView::active tells.
    kActive = 1u << 13,
};

// A change of a list box's lines, so that a view can follow cheaply.
// (The core sends no Replace: a view may fold a Delete and an Insert at
// the same index into one, as the line's text is all that changed.)
struct ListChange {
    enum Op { Reset, Insert, Delete, Append, Replace } op;
    int index;  // Insert/Delete/Replace: the line; Append: the first new line
    int count;  // Append: how many lines were added
};

// A recorded drawing operation on a device context (the GDI subset).
struct PaintOp {
    enum Op { Fill, Icon } op;
    RECT rect;        // Fill: the rectangle, client coordinates
    std::uint32_t rgb; // Fill: the brush colour 0xRRGGBB
    HICON icon;       // Icon: drawn at rect.left, rect.top
};

// What a backend gets when it asks how a control is to be painted.
struct PaintResult {
    std::vector<PaintOp> ops;  // what the owner painted (WM_CTLCOLOR, WM_PAINTICON)
    bool hasBrush = false;     // WM_CTLCOLOR returned a brush: the background colour
    std::uint32_t brushRgb = 0;
    bool transparentText = false;
};

// Input a backend reports.  It is queued and acted on when the loop takes it.
struct Input {
    enum Type {
        Click,        // a push button or check box, clicked (a disabled one ignores it)
        SetText,      // an edit's whole text, as typed by the user
        Focus,        // the user put the focus on a control
        Select,       // a list box's selection as the user left it (indexes ascending)
        SelectRange,  // a list box: select `index`..`count` (shift-click), keeping others when `extend`
        DblClk,       // a list box line double-clicked
        Menu,         // a menu command chosen (WM_COMMAND to the window): id the command
        MenuOpen,     // the menu bar is entered (WM_INITMENU to the window)
        SysCmd,       // WM_SYSCOMMAND: SC_CLOSE (frame close, Alt+F4), SC_MINIMIZE, SC_RESTORE, in id
        Key,          // Enter or Escape in a dialog: id 13 or 27; or, to a list box with
                      // LBS_WANTKEYBOARDINPUT, a key for its parent: id the virtual key
        Activate,     // another copy asked this one to show its main window: `text` the
                      // desktop's token that copy was started with (empty for none)
        CopyData,     // another copy handed bytes to this one's main window: `text`, id the dwData
        EndSession,   // the session ends: id 1 when the program may ask the user first
        Placed,       // the user (or the window manager) moved, sized, maximized or restored
                      // a top-level window: `rect` its new rectangle, id SIZE_MAXIMIZED or SIZE_RESTORED
    } type;
    HWND hwnd = 0;
    std::string text{};  // (braces: Input{type, hwnd} then leaves no warning)
    std::vector<int> indexes{};
    int index = 0;
    int count = 0;
    bool extend = false;
    UINT id = 0;
    RECT rect{};
};

class Backend {
public:
    virtual ~Backend() = default;

    // Window life and state.  Called after the core changed its state.
    // Changed can come often (a counter field is rewritten for every message
    // while a mailbox is indexed): apply it cheaply or lazily.  Children are
    // told Destroyed before their parent.
    virtual void Created(HWND) = 0;
    virtual void Destroyed(HWND) = 0;
    virtual void Changed(HWND, unsigned changes) = 0;
    virtual void ListChanged(HWND, const ListChange&) = 0;
    virtual void ModalStarted(HWND dialog, HWND owner) = 0;
    virtual void ModalEnded(HWND dialog) = 0;

    // Blocks until input was queued (core::QueueInput) or the clock reaches
    // `deadlineMs` (core time; UINT64_MAX for none).  Returns false when the
    // program can never get input again (the headless backend raises Stuck
    // instead).
    virtual bool WaitForInput(std::uint64_t deadlineMs) = 0;
    virtual std::uint64_t NowMs() = 0;

    // Modal services.
    virtual int MessageBox(HWND owner, const std::string& text, const std::string& caption, UINT flags) = 0;
    virtual void Beep() = 0;
    virtual void CursorChanged(HCURSOR shown, bool wait) = 0;
    virtual bool WinHelp(HWND, const std::string& file, UINT command, const std::string& key) = 0;
    // NotifyDesktop: `owner` is the top-level window the notice is of.
    virtual bool Notify(HWND owner, const std::string& summary, const std::string& body) {
        (void)owner, (void)summary, (void)body;
        return false;
    }

    // WinExec: the backend may only record it (headless) or start it for
    // real through core::StartProgram.
    virtual UINT Exec(const std::string& commandLine, const std::vector<std::string>& argv, int cmdShow) = 0;

    // A yield (PeekMessage with PM_NOREMOVE): let the display breathe
    // without dispatching anything of the program's.
    virtual void Yield() = 0;
    // The screen's size for windows, in pixels; a backend without a screen
    // has the original system's.
    virtual void ScreenSize(int* width, int* height) {
        *width = 640;
        *height = 480;
    }

    // The pixel size of a dialog unit for the given dialog font: the average
    // character width and the character height.  (The core passes face ""
    // and size 0 for a template without a font: the system font.)
    virtual void DialogBaseUnits(const std::string& face, int pointSize, int* charWidth, int* charHeight) = 0;
    // Non-client sizes of a top-level window of the given style.
    virtual void FrameMetrics(DWORD style, bool hasMenu, int* left, int* top, int* right, int* bottom) = 0;

    // The kind of display shown on (platform::DisplayKind).
    virtual const char* DisplayKind() { return ""; }
    // One copy per user session, where the backend has a session (a test's
    // headless backend has none: every process is the first copy).
    // ClaimFirstCopy: true when this process is the first copy of
    // `programName` (it then listens for later copies, whose requests
    // arrive as Input::Activate), false when another copy runs.
    virtual bool ClaimFirstCopy(const std::string& programName) {
        (void)programName;
        return true;
    }
    // Asks the first copy to show its main window normally and on top.
    virtual bool AskFirstCopyToShow(const std::string& programName) {
        (void)programName;
        return false;
    }
    // The core acted on another copy's request to show (Input::Activate)
    // and made the window it shows the active one; `token` is the
    // desktop's token that copy came with.  The backend lets the desktop
    // know that start is answered.
    virtual void AnsweredOtherCopy(const std::string& token) { (void)token; }
    // Hands bytes to the first copy's main window (WM_COPYDATA there, as
    // Input::CopyData); true when that copy took them.
    virtual bool HandFirstCopy(const std::string& programName, ULONG_PTR tag, const std::string& bytes) {
        (void)programName, (void)tag, (void)bytes;
        return false;
    }
};

void SetBackend(std::unique_ptr<Backend>);
Backend* CurrentBackend();

// --- what a backend may read (valid until the next change of that window)
struct WindowView {
    HWND hwnd;
    Kind kind;
    HWND parent;         // for controls and child dialogs
    HWND owner;          // for popups and dialogs
    std::string className;
    std::string text;    // bytes as the program wrote them
    DWORD style;
    int id;
    RECT rect;           // pixels: screen for top-level windows, parent client for children
    bool visible;
    bool enabled;
    bool iconic;
    bool focused;
    UINT check;          // buttons
    HMENU menu;
    HFONT font;          // 0: the default font
    HICON icon;          // Frame: the icon to show (class icon, or what WM_PAINTICON drew)
    HICON staticIcon;    // SS_ICON statics
    // Added by the core (read them if you need them):
    bool active = false;     // top-level windows: the active one
    bool zoomed = false;     // top-level windows: maximized (told with kIconic)
    int minWidth = 0, minHeight = 0;  // sizable frames: the least outer size the user may size it to (0: none)
    bool modal = false;      // dialogs run by DialogBox
    int textLimit = 0;       // edits: EM_LIMITTEXT, 0 for none (the core cuts user text to it)
    int selStart = 0;        // edits: EM_SETSEL, in bytes; selEnd -1 means to the end
    int selEnd = 0;
    std::string fontFace;    // dialogs: the template's font ("" the system font)
    int pointSize = 0;
};
bool View(HWND, WindowView*);
std::vector<HWND> Children(HWND);  // in creation (template) order
std::vector<HWND> TopLevels();

int ListCount(HWND list);
// The reference stays valid for the next 15 calls of ListLine; ListLineView
// (added by the core) copies nothing and is valid until the list changes.
const std::string& ListLine(HWND list, int index);
std::string_view ListLineView(HWND list, int index);
bool ListSelected(HWND list, int index);
std::vector<int> ListSelection(HWND list);
// The line LB_SETCARETINDEX asked to bring into sight, once; -1 when none.
int ListTakeScroll(HWND list);

struct FontView {
    LOGFONT lf;
};
bool ViewFont(HFONT, FontView*);

struct MenuView {
    struct Item {
        std::string text;  // with "&" and "\t"
        UINT id;
        bool separator;
        bool grayed;
        std::vector<Item> popup;
    };
    std::vector<Item> items;
};
bool ViewMenu(HMENU, MenuView*);

// Icons: the XPM lines of a registered icon.
const char* const* IconXpm(HICON);

// Asks the core how a control or a minimized window is to be painted: it
// sends WM_CTLCOLOR to the control's parent (or WM_PAINTICON to a minimized
// frame) and returns what was drawn.  Called by a backend from its paint
// handling; the program's procedure runs inside this call, so call it while
// the program waits (WaitForInput), and during Yield() keep what it gave
// last.  The core also makes WM_PAINTICON itself, through the program's
// loop, whenever a minimized frame's icon is to be painted again (kIcon
// tells the backend when the icon changed).
PaintResult Paint(HWND);

// --- input
void QueueInput(Input);
// Added by the core: whether input, or a message, waits to be taken by the
// program's loop (a backend's WaitForInput may return once this is true).
bool InputPending();

// The end of the session.  EndSession asks the program's main windows
// (WM_QUERYENDSESSION) and, when they agree or `mayAsk` is false, ends it
// (WM_ENDSESSION); the program's procedure runs inside, so call it while
// the program waits.  True when the session ends.  WatchEndSignals (at Run)
// makes SIGTERM and SIGHUP end it: a backend watches EndSignalDescriptor
// while it waits and calls PollEndSignal, which queues the end as input.
bool EndSession(bool mayAsk);
bool SessionEnded();  // the program was told the session ends: no more questions
void WatchEndSignals();
int EndSignalDescriptor();  // readable when a signal came; -1 when not watched
bool PollEndSignal();       // true when a signal came (the end is queued)
bool EndQueued();           // the end (a signal, or the session without questions) waits in the queue

// Words at blanks, double quotes group.  An absolute path that runs to the
// end of the line and names an existing file is one word however many
// blanks it holds (the file name a program appends to a command).
std::vector<std::string> SplitCommandLine(const std::string& commandLine);
// Added by the core: WinExec's result for argv started for real: 33 when it
// started (its pid in *pid), 2 when the program is not found, 5 when it may
// not be run, 11 when it could not be started.
UINT StartProgram(const std::vector<std::string>& argv, int* pid);

// --- the Qt backend (platform/src/qt), chosen by platform::Run unless a
// test installed the headless one.
std::unique_ptr<Backend> MakeQtBackend(int& argc, char** argv);
const std::string& DesktopEntry();  // platform::SetDesktopEntry's name, or empty

}  // namespace core
