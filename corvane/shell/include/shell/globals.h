// The shell's state and the small routines that other modules call.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "common/program.h"
#include "filsel.h"
#include "mailbox/mailbox.h"
#include "platform/platform.h"

// The selection table takes every selected line (what the list shows as
// selected is what the buttons act on); Read and Header ask before they
// open more than this many of them, one pager each.
constexpr int kSelectionSize = 50;
constexpr int kClassNameRoom = 10;

extern HWND hWndList;
extern char SetUpData[kClassNameRoom];
extern POINT ListPoint;
extern int nLW;
extern int nLH;
extern int ViewHeader;
extern int ReadQueue;
extern int ReadQueueSize;  // the entries of the selection table the running queue shows
extern int NewMailIcon;
extern FileInfoBlock MainFileInfo;  // the Open command's parameter block

// Window messages of the program's own, to hWndMain.
constexpr UINT WM_SHOWNEXT = WM_USER;
constexpr UINT WM_MARKREAD = WM_USER + 1;
constexpr UINT WM_CHECKAGAIN = WM_USER + 2;  // a new-mail check held back by a dialog
constexpr UINT WM_TAKEREQUEST = WM_USER + 3;  // act on the command line's request once the loop runs

// The main window's look and the help file.
// Sizable and maximizable: the list takes the room (layout.cpp).
constexpr DWORD kMainStyle = WS_CAPTION | WS_SYSMENU | WS_THICKFRAME | WS_MINIMIZEBOX | WS_MAXIMIZEBOX;
constexpr const char* kHelpFile = "Corvane.hlp";

// The panel's controls.
constexpr int IDC_LIST = 101;
constexpr int IDC_COUNTBAR = 103;
constexpr int IDC_MSGCOUNT = 102;
constexpr int IDC_READCOUNT = 105;
constexpr int IDC_DELCOUNT = 106;
constexpr int IDC_PATHFRAME = 107;
constexpr int IDC_USERFRAME = 108;
constexpr int IDC_DATEFRAME = 109;
constexpr int IDC_MARK = 110;
constexpr int IDC_UNDELETE = 111;
constexpr int IDC_WRITE = 112;
constexpr int IDC_MAIL = 113;
constexpr int IDC_SAVE = 114;
constexpr int IDC_DELETE = 115;
constexpr int IDC_UNREAD = 116;
constexpr int IDC_READ = 117;
constexpr int IDC_USERNAME = 118;
constexpr int IDC_MAILBOX = 119;
constexpr int IDC_DATE = 120;
constexpr int IDC_REPLY = 121;
constexpr int IDC_HEADER = 122;
constexpr int IDC_RELOAD = 123;
constexpr int IDC_FORWARD = 124;

// Menu commands.
constexpr int IDM_OPEN = 11;
constexpr int IDM_ABOUT = 14;
constexpr int IDM_FIND = 16;
constexpr int IDM_FINDNEXT = 17;
constexpr int IDM_EXIT = 19;
constexpr int IDM_USEREDIT = 41;
constexpr int IDM_USERDELETE = 42;
constexpr int IDM_CHANGEUSER = 43;
constexpr int IDM_ALIASCREATE = 51;
constexpr int IDM_ALIASDELETE = 52;
constexpr int IDM_ALIASVIEW = 53;
constexpr int IDM_ALIASSAVE = 59;
constexpr int IDM_SYSTEM = 61;
constexpr int IDM_HELPINDEX = 91;
constexpr int IDM_HELPMAIL = 92;
constexpr int IDM_HELPREPLY = 93;
constexpr int IDM_HELPFORWARD = 94;
constexpr int IDM_HELPCONFIG = 95;

// The program's resources (resources/resources.cpp): the panel's (string
// 1, the icons, menu 1, dialog 3; resources/panel.cpp) and every module's.
void RegisterResources(HINSTANCE);
void RegisterPanelResources(HINSTANCE);

// main.cpp
int WINMAIN(HINSTANCE, HINSTANCE, LPSTR, int);
BOOL MainInit(HINSTANCE, HINSTANCE, LPSTR, int);
void MainFini();

// maininit.cpp
BOOL RegisterMainClass(HINSTANCE);
BOOL CreateMainWindow(HINSTANCE, int nCmdShow);
int InitMainWindow(HWND);  // WM_CREATE

// request.cpp: the command line's mailbox or mailto: link, for this copy
// or handed to the running one.
extern std::string StartMailbox;  // the mailbox the command line named, absolute; empty for none
void KeepStartRequest(const char* cmdLine);
bool HandRequestToFirstCopy(HWND firstCopy, const char* cmdLine);
void TakeStartRequest(HWND);
void TakeRequest(HWND, const std::string& request);
constexpr ULONG_PTR kRequestTag = 1;  // WM_COPYDATA's dwData for a command line's request

// top.cpp
LRESULT TOPWNDPROC(HWND, UINT, WPARAM, LPARAM);
// What File > Open does once a mailbox was chosen: the marks of the one
// open saved when the user wants, then the other one indexed afresh.
void OpenMailboxPath(HWND, const std::string& path);
void MenuCommand(HWND, int command);
void SaveMailboxChanges(HWND);
void CheckNewMail(HWND);
// The check a dialog held back, now that no dialog is open.
void RunPendingCheck();
void SetStatusBar();
// Removes this run's temporary files; a full load keeps those handed to a
// program that reads them on its own time (KeepTempFile).
void RemoveTEMP(bool keepHandedOver = false);
// The mailbox counts as modified for a close or an Open: delete marks, or
// read marks when the user keeps a read-mail file.
bool MailboxModified();

// host.cpp: the mailbox module's operations on the windows.
// The mailbox module's host over the windows: its boxes owned by `owner`,
// the marks read from the panel's list lines, the panel's selection, the
// file dialog of Save and Write.
class WindowHost : public MailboxHost {
public:
    explicit WindowHost(HWND owner);
    ~WindowHost() override;
    void Yield() override;
    void Warn(const char* text) override;
    void BeginWait() override;
    void EndWait() override;
    MessageMarks Marks(int index) override;
    std::vector<int> Selection() override;
    bool AskFileName(const char* title, std::string& name) override;
    bool Ask(const char* caption, const std::string& text) override;

private:
    bool MoveReadBefore();

    HWND owner_;
    std::optional<WaitCursor> wait_;
    int moveReadBefore_ = -1;  // the user's setting, read once an operation
};
// Indexes the mailbox into the panel's list and fields (IndexMailbox).
int InitMbox(HWND, const std::string& mailbox, int refresh);
// Shows message `index` in the pager, in the view ViewHeader selects; 1 when
// the pager was started, else 0 after the user was told why.
int ReadMessage(HWND, int index);
int SaveMessages(HWND, int mode);  // kModeWrite (append to a mailbox), kModeSave (text)
// Commits the list's marks to the current user's mailbox (CommitMarks).
int DeleteMessages(HWND);
// The user options act on the panel's mailbox from now on (SetSettingsHost).
void AnswerSettings();

// layout.cpp: the panel laid out for the main window's client size.
// RememberPanelLayout once the main window has the size the program opens at.
void RememberPanelLayout();
void LayOutPanel(int clientWidth, int clientHeight);
// The list's columns follow its width once the sizing has paused: the
// timer LayOutPanel arms, and what it does when it falls due.
constexpr UINT kRelistTimer = 3;
void RelistForWidth();

// placement.cpp: the main window's last place and size, between runs.
void NotePlacement(HWND);  // on WM_MOVE and WM_SIZE
bool LoadPlacement(RECT* rect, bool* maximized);
void SavePlacement();

// listbox.cpp
BOOL LISTBOXDLGPROC(HWND, UINT, WPARAM, LPARAM);
void Box3D(HWND, HDC, int width);
void StaticTextAttributes(HWND, HDC);
// Line `index` of the panel's list marked (MarkLine, the panel's list the view).
bool MarkPanelLine(int index, MarkOp op);
// Hides the list while a batch of lines changes; shows it again after.
void HideList();
void ShowList();
// Selects exactly `lines` (ascending) as the user's selection, the
// keyboard on line `caret` and that line in sight.
void SelectLines(std::vector<int> lines, int caret);
// Every line built again with these name and subject widths (a wider or
// narrower window), the selection kept.
void RelistPanel(const ListWidths& widths);
// The keyboard back to the message list.
void FocusList();
// "%4d Read" and "%4d Deleted" into the counter fields.
void ShowReadCount();
void ShowDeletedCount();

// about.cpp
BOOL ABOUTDLGPROC(HWND, UINT, WPARAM, LPARAM);
