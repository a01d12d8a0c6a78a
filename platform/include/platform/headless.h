// The headless backend: no display, a scripted user and a virtual clock.
// Tests (GoogleTest cases, the scenario runner) install it before the
// program runs and drive it through this interface.
#pragma once

#include <cstdint>
#include <functional>
#include <stdexcept>
#include <string>
#include <vector>

#include "platform/platform.h"

namespace headless {

// Raised inside the program when it waits for something the test never gave:
// input with nothing scripted, a message box with no answer.  `where` says
// where the program waited (the active window's caption and the dialog depth).
class Stuck : public std::runtime_error {
public:
    explicit Stuck(const std::string& what) : std::runtime_error(what) {}
};

// Installs the headless backend for this process (call before platform::Run
// or before any window is made).  Resets its records and the layer's
// windows, timers and queue; registered resources and module handles stay.
void Install();

// Called whenever the program waits for input and its queue is empty.  The
// hook acts as the user (through the functions below, which queue input) or
// lets time pass; when it returns having done neither, the program is stuck
// and Stuck is raised with a description of where it waited.
void SetIdleHook(std::function<void()> hook);

// --- what the user does (queued as input, handled when the program's loop
// dispatches it, in order)
void Press(HWND button);                        // a click on a push button or check box
void Type(HWND edit, const std::string& text);  // focus the edit, replace its text
void Focus(HWND control);
void SelectLines(HWND list, const std::vector<int>& indexes);  // as ctrl-clicks would; empty clears
void DoubleClick(HWND list, int index);
void ChooseMenu(HWND window, UINT commandId);  // WM_INITMENU first, then WM_COMMAND
void SysCommand(HWND window, UINT sc);         // SC_CLOSE, SC_MINIMIZE, SC_RESTORE
// The desktop session ends: the session manager asks first when `mayAsk`;
// otherwise the program must end without a question, as on SIGTERM.
void EndSession(bool mayAsk);
void Key(HWND window, int key);                // KEY_ENTER or KEY_ESCAPE in a dialog
// What a later copy of the program hands the first one: WM_COPYDATA to the
// main window with `tag` and `bytes`, as it arrives from another process.
void HandFromLaterCopy(ULONG_PTR tag, const std::string& bytes);
constexpr int KEY_ENTER = 13;
constexpr int KEY_ESCAPE = 27;

// --- message boxes: answers are taken in order by the boxes that come
void AnswerNextBox(int id);  // IDYES, IDNO, IDCANCEL, IDOK
struct BoxRecord {
    HWND owner;
    std::string text;
    std::string caption;  // as shown: "Error" when none was given
    UINT flags;
    int answer;
};
const std::vector<BoxRecord>& Boxes();

// --- the virtual clock (milliseconds since Install)
std::uint64_t Now();
void Advance(std::uint64_t ms);  // timers that fall due are posted in order
bool AdvanceToNextTimer();       // false when no timer runs

// --- programs started with WinExec
struct ExecRecord {
    std::string commandLine;
    std::vector<std::string> argv;
    int cmdShow;
    UINT result;
    int pid;  // 0 when only recorded
};
void SetExecRun(bool reallyRun);  // default: record only (result 33)
const std::vector<ExecRecord>& Execs();
void WaitForExecs();  // until the programs really started have ended

// --- what else the program did
int Beeps();
// Desktop notices (NotifyDesktop) the program gave while its window was not
// the active one: "SUMMARY\nBODY" each.  The user is at the program's
// window unless SetUserAway(true) says they work in another program.
void SetUserAway(bool away);
const std::vector<std::string>& Notices();
std::vector<std::string> HelpCalls();  // "INDEX file", "KEY file key", "QUIT file"
HCURSOR CurrentCursor();

// --- looking at state (also available as the ordinary calls)
HWND ActiveWindow();  // the innermost enabled top-level window (a modal dialog, else the main)
std::vector<HWND> TopLevelWindows();
HWND FindControl(HWND window, const std::string& labelWithoutAmpersand);  // by its text; 0 if none
int DialogDepth();                                                        // modal dialogs running

}  // namespace headless
