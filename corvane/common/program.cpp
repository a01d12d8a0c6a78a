// The windows' shared state and the small routines of every dialog.
#include "common/program.h"

#include <string>
#include <vector>

#include "mailbox/mailbox.h"

HINSTANCE hInst = 0;
HWND hWndMain = 0;
std::vector<int> nSel;
int nbSel = 0;

namespace {

// "PROGRAM FILE" for WinExec: the program's words as the user wrote them,
// the file name one argument whatever it holds (quoted, with \" and \\).
std::string CommandWithFile(const std::string& program, const std::string& file) {
    if (file.find_first_of(" \t\"\\") == std::string::npos) return program + " " + file;
    std::string quoted = "\"";
    for (const char c : file) {
        if (c == '"' || c == '\\') quoted += '\\';
        quoted += c;
    }
    return program + " " + quoted + "\"";
}

}  // namespace

int OpenDlg(HWND owner, DLGPROC proc, int resource) {
    const DLGPROC instance = MakeProcInstance(proc, hInst);
    const int result = DialogBox(hInst, resource, owner, instance);
    FreeProcInstance(instance);
    return result;
}

void EnableControl(HWND dialog, int id, bool enable) { EnableWindow(GetDlgItem(dialog, id), enable ? TRUE : FALSE); }

bool FieldHasText(HWND dialog, int id) { return SendDlgItemMessage(dialog, id, WM_GETTEXTLENGTH, 0, 0) > 0; }

std::string FieldText(HWND dialog, int id, int room) {
    std::vector<char> buffer(static_cast<std::size_t>(room), '\0');
    GetDlgItemText(dialog, id, buffer.data(), room);
    buffer.back() = '\0';
    return buffer.data();
}

void Warn(HWND owner, const char* text) { MessageBox(owner, text, nullptr, MB_ICONEXCLAMATION); }

void Yield(HWND window) {
    MSG msg;
    PeekMessage(&msg, window, 0, 0, PM_NOREMOVE);
}

WaitCursor::WaitCursor() : previous_(SetCursor(LoadCursor(0, IDC_WAIT))) {}
WaitCursor::~WaitCursor() { SetCursor(previous_); }

// A program named by a path of the settings may start with "~" as other
// paths do: its first word is the path.
std::string ProgramInUse(const std::string& program) {
    if (program.empty() || program[0] != '~') return program;
    const std::size_t blank = program.find_first_of(" \t");
    return ExpandHome(program.substr(0, blank)) + (blank == std::string::npos ? "" : program.substr(blank));
}

UINT StartUserProgram(const std::string& program, const std::string& file, int show) {
    const WaitCursor wait;
    // A name made under a relative TEMP such as "-tmp" would be taken for
    // an option of the program.
    const std::string argument = !file.empty() && file[0] == '-' ? "./" + file : file;
    return WinExec(CommandWithFile(ProgramInUse(program), argument).c_str(), show);
}
