// The user, mailbox options, user selection and system options dialogs.
#pragma once

#include <string>

#include "platform/platform.h"
#include "settings/inifile.h"

// Dialogs 2, 7, 8, 9 and 11 (resources/settings.cpp).
void RegisterSettingsResources(HINSTANCE);

// A program picked with Browse as the command's first word: quoted when it
// holds blanks, so that the command line keeps it one word.
std::string ProgramWord(const std::string& path);

// What the user options ask of the program around them when the user in
// use or the open mailbox changes.  The shell answers for its panel; until
// it does (the dialogs run alone, as in a test) no mailbox is open and
// nothing is loaded.
struct SettingsHost {
    bool (*marksPending)();             // the open mailbox holds marks that a commit would keep
    void (*commitOpenMailbox)(HWND);    // commits them, taking in what arrived meanwhile
    void (*loadUserMailbox)(HWND);      // indexes CurrentUser.Mailbox anew into the panel
    void (*showUser)();                 // the status fields show CurrentUser
};
void SetSettingsHost(const SettingsHost& host);

// --- user options, dialog 7 (user.cpp)
constexpr int IDC_USER_NAME = 105;
constexpr int IDC_USER_REALNAME = 120;
constexpr int IDC_USER_MAILBOX = 106;
constexpr int IDC_USER_PAGER = 107;
constexpr int IDC_USER_EDITOR = 108;
constexpr int IDC_USER_SAVE = IDOK;
constexpr int IDC_USER_BROWSE = 114;
constexpr int IDC_USER_MORE = 115;
constexpr int IDC_USER_ADDRESS = 121;
constexpr int IDC_USER_QUOTE = 123;

extern int LastEdit;  // the user options field that notified last

BOOL USERDLGPROC(HWND, UINT, WPARAM, LPARAM);
// No user is current and the settings file lists none: the program's first
// start, when the user options are offered at once.
bool NoUserYet();

// --- mailbox options, dialog 8 (mailopts.cpp)
constexpr int IDC_OPTS_MAILREAD = 105;
constexpr int IDC_OPTS_MAILSENT = 106;
constexpr int IDC_OPTS_SIGNATURE = 114;
constexpr int IDC_OPTS_BROWSE = 111;

extern int LastEd;  // the mailbox options field that notified last

BOOL MAILOPTSDLGPROC(HWND, UINT, WPARAM, LPARAM);
int GetMailOptions(HWND owner, UserRecord& record);

// --- user selection, dialog 9 (dfltuser.cpp)
constexpr int IDC_SELECT_LIST = 101;
constexpr int kNameRoom = 22;        // Name: at most 21 characters
constexpr int kUserListRoom = 512;   // the names GetUserList hands over
extern const char* const kNoUser;    // "NO USER", the list's first entry

extern std::string Name;   // the name picked last; emptied by Cancel only
extern int Sel;            // the list index picked last
extern int UserCancelled;  // 1 when the dialog last ended with Cancel

char* BrowseUser(HWND owner, char* nameBuffer, int* cancelled);  // nameBuffer holds at least 22 bytes
BOOL DEFUSRDLGPROC(HWND, UINT, WPARAM, LPARAM);

// --- system options, dialog 11, and the check's timer (system.cpp)
constexpr int IDC_SYS_MAILER = 102;
constexpr int IDC_SYS_MACHINE = 120;
constexpr int IDC_SYS_DOMAIN = 106;
constexpr int IDC_SYS_AUTOCHECK = 104;
constexpr int IDC_SYS_EVERY = 109;
constexpr int IDC_SYS_INTERVAL = 111;
constexpr int IDC_SYS_MINUTES = 110;
constexpr int IDC_SYS_PROMPT = 105;
constexpr int IDC_SYS_GROUP = 103;
constexpr int IDC_SYS_SAVE = 114;
constexpr int IDC_SYS_BROWSE = 115;
constexpr int IDC_SYS_MACHINE_LABEL = 116;
constexpr UINT kCheckTimer = 1;         // timer 1 of hWndMain
constexpr int kIntervalLimit = 32767;   // Interval is a signed 16-bit count

extern int LEdit;  // the system options control that notified last

int EditSystem(HWND owner);
BOOL EDITSYSTEMDLGPROC(HWND, UINT, WPARAM, LPARAM);
void StartTimer();
