// What every part of the program shares about its windows: the instance
// and the main window, the selection that the panel's buttons act on, the
// small routines on a dialog's controls, and the starting of the user's
// programs.  It sits below the settings, outgoing and shell modules, so
// that their dialogs use one set of these and none reaches up into the shell.
#pragma once

#include <string>
#include <vector>

#include "platform/platform.h"

extern HINSTANCE hInst;
extern HWND hWndMain;
extern std::vector<int> nSel;  // the selected lines of the list, ascending; nbSel of them
extern int nbSel;

// Runs dialog template `resource` with `proc`, owned by `owner`;
// DialogBox's result.
int OpenDlg(HWND owner, DLGPROC, int resource);

void EnableControl(HWND dialog, int id, bool enable);
bool FieldHasText(HWND dialog, int id);
// The text of a dialog field, cut to room - 1 characters as the record keeps it.
std::string FieldText(HWND dialog, int id, int room);
// A failure told in a box with the exclamation icon and the "Error" caption.
void Warn(HWND owner, const char* text);
// Lets the layer paint and take input during a long step.
void Yield(HWND window);

// The wait cursor while a step runs; the cursor it found comes back after.
class WaitCursor {
public:
    WaitCursor();
    ~WaitCursor();
    WaitCursor(const WaitCursor&) = delete;
    WaitCursor& operator=(const WaitCursor&) = delete;

private:
    HCURSOR previous_;
};

// Starts the user's pager, editor or mailer: "PROGRAM FILE", the program's
// words as the user wrote them and the file one argument whatever it holds
// (as "./-..." when it begins with "-"), under the wait cursor.  WinExec's
// result.
UINT StartUserProgram(const std::string& program, const std::string& file, int show);
