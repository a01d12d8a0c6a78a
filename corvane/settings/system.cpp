// SYSTEM: the "System Options" dialog and the timer of the automatic
// new-mail check.  OK applies the settings for this run, Save also writes
// them to the settings file.
#include <cctype>
#include <string>

#include "common/program.h"
#include "filsel.h"
#include "resources/resources.h"
#include "settings/dialogs.h"
#include "settings/inifile.h"

int LEdit = 0;

namespace {

constexpr DWORD kMsPerMinute = 60000;
constexpr int kIntervalRoom = 16;

FileInfoBlock SystemFileInfo;  // kept between openings
int OpenedAutoCheck = 0;       // what Cancel puts back

// The interval's field, its labels and the prompt box work only with the check on.
void EnableCheckItems(HWND hDlg, bool enable) {
    for (const int id : {IDC_SYS_PROMPT, IDC_SYS_EVERY, IDC_SYS_MINUTES, IDC_SYS_INTERVAL})
        EnableControl(hDlg, id, enable);
}

BOOL OpenSystemOptions(HWND hDlg) {
    SetDlgItemText(hDlg, IDC_SYS_MAILER, Mailer.c_str());
    SetDlgItemText(hDlg, IDC_SYS_MACHINE, Machine.c_str());
    SetDlgItemText(hDlg, IDC_SYS_DOMAIN, Domain.c_str());
    CheckDlgButton(hDlg, IDC_SYS_AUTOCHECK, AutoCheck != 0 ? 1 : 0);
    CheckDlgButton(hDlg, IDC_SYS_PROMPT, PromptBeforeReload != 0 ? 1 : 0);
    SetDlgItemText(hDlg, IDC_SYS_INTERVAL, std::to_string(Interval).c_str());
    if (AutoCheck == 0) EnableCheckItems(hDlg, false);
    OpenedAutoCheck = AutoCheck;
    SystemFileInfo.Point();
    return TRUE;
}

// The minutes typed: 0 when the field holds no number, and at most what
// Interval can hold, however many digits were typed.
int ReadInterval(HWND hDlg) {
    BOOL translated = FALSE;
    const UINT value = GetDlgItemInt(hDlg, IDC_SYS_INTERVAL, &translated, FALSE);
    if (translated) return value > static_cast<UINT>(kIntervalLimit) ? kIntervalLimit : static_cast<int>(value);
    const std::string text = FieldText(hDlg, IDC_SYS_INTERVAL, kIntervalRoom + 1);
    const auto first = text.find_first_not_of(' ');
    const auto last = text.find_last_not_of(' ');
    if (first == std::string::npos) return 0;
    for (auto i = first; i <= last; ++i)
        if (!std::isdigit(static_cast<unsigned char>(text[i]))) return 0;
    return kIntervalLimit;  // all digits, too many for the field's number
}

void ApplySystemOptions(HWND hDlg) {
    Mailer = FieldText(hDlg, IDC_SYS_MAILER, kMailerRoom);
    Machine = FieldText(hDlg, IDC_SYS_MACHINE, kMachineRoom);
    Domain = FieldText(hDlg, IDC_SYS_DOMAIN, kDomainRoom);
    AutoCheck = IsDlgButtonChecked(hDlg, IDC_SYS_AUTOCHECK) != 0 ? 1 : 0;
    PromptBeforeReload = IsDlgButtonChecked(hDlg, IDC_SYS_PROMPT) != 0 ? 1 : 0;
    Interval = ReadInterval(hDlg);
}

void ToggleAutoCheck(HWND hDlg) {
    AutoCheck = AutoCheck == 0 ? 1 : 0;
    CheckDlgButton(hDlg, IDC_SYS_AUTOCHECK, AutoCheck);
    EnableCheckItems(hDlg, AutoCheck != 0);
}

void BrowseMailer(HWND hDlg) {
    if (LEdit != IDC_SYS_MAILER) return;
    SystemFileInfo.OpenName = "Select a Mailer";
    // The pattern is the one left by the last Browse; with none, every file.
    if (SystemFileInfo.DefSpec.empty()) SystemFileInfo.DefSpec = "*";
    if (OPENFILEDLG(hDlg, SystemFileInfo.Point()) != 0)
        SetDlgItemText(hDlg, IDC_SYS_MAILER, ProgramWord(SystemFileInfo.FileName).c_str());
    SetFocus(GetDlgItem(hDlg, IDC_SYS_MAILER));
}

void SystemDlgCommand(HWND hDlg, int id) {
    switch (id) {
    case IDC_SYS_MAILER:
        LEdit = id;
        EnableControl(hDlg, IDC_SYS_BROWSE, true);
        break;
    case IDC_SYS_MACHINE:
    case IDC_SYS_DOMAIN:
    case IDC_SYS_INTERVAL:
    case IDC_SYS_PROMPT:
        LEdit = id;
        EnableControl(hDlg, IDC_SYS_BROWSE, false);
        break;
    case IDC_SYS_AUTOCHECK:
        LEdit = id;
        EnableControl(hDlg, IDC_SYS_BROWSE, false);
        ToggleAutoCheck(hDlg);
        break;
    case IDC_SYS_BROWSE: BrowseMailer(hDlg); break;
    case IDOK:
        ApplySystemOptions(hDlg);
        StartTimer();
        EndDialog(hDlg, 1);
        break;
    case IDC_SYS_SAVE:
        ApplySystemOptions(hDlg);
        if (Interval == 0) AutoCheck = 0;
        LeaveDemoProfile(false);
        SetSystemSettings();
        StartTimer();
        EndDialog(hDlg, 1);
        break;
    case IDCANCEL:
        AutoCheck = OpenedAutoCheck;
        EndDialog(hDlg, 0);
        break;
    default: break;
    }
}

}  // namespace

void StartTimer() {
    if (Interval <= 0) AutoCheck = 0;
    KillTimer(hWndMain, kCheckTimer);
    if (AutoCheck == 0) return;
    const int minutes = Interval > kIntervalLimit ? kIntervalLimit : Interval;
    SetTimer(hWndMain, kCheckTimer, static_cast<DWORD>(minutes) * kMsPerMinute, nullptr);
}

int EditSystem(HWND owner) { return OpenDlg(owner, EDITSYSTEMDLGPROC, IDD_SYSTEM); }

BOOL EDITSYSTEMDLGPROC(HWND hDlg, UINT message, WPARAM wParam, LPARAM) {
    switch (message) {
    case WM_INITDIALOG: return OpenSystemOptions(hDlg);
    case WM_COMMAND: SystemDlgCommand(hDlg, static_cast<int>(wParam)); return TRUE;
    default: return FALSE;
    }
}
