// The shell's state and the small routines that other modules call.
#pragma once

#include <string>

#include "filsel.h"
#include "platform/platform.h"

constexpr int kSelectionSize = 50;
constexpr int kClassNameRoom = 10;

extern HINSTANCE hInst;
extern HWND hWndMain;
extern HWND hWndList;
extern char SetUpData[kClassNameRoom];
extern POINT ListPoint;
extern int nLW;
extern int nLH;
extern int ViewHeader;
extern int ReadQueue;
extern int nSel[kSelectionSize];
extern int nbSel;
extern int NewMailIcon;
extern FileInfoBlock MainFileInfo;  // the Open command's parameter block

// Window messages of the program's own, to hWndMain.
constexpr UINT WM_SHOWNEXT = WM_USER;
constexpr UINT WM_MARKREAD = WM_USER + 1;

// main.cpp / maininit.cpp
int WINMAIN(HINSTANCE, HINSTANCE, LPSTR, int);
BOOL MainInit(HINSTANCE, HINSTANCE, LPSTR, int);
void MainFini();

// top.cpp
LRESULT TOPWNDPROC(HWND, UINT, WPARAM, LPARAM);
void MenuCommand(HWND, int command);
void SaveMailboxChanges(HWND);
void CheckNewMail(HWND);
void SetStatusBar();
void RemoveTEMP();
int OpenDlg(HWND owner, DLGPROC, int resource);
// The mailbox counts as modified for a close or an Open: delete marks, or
// read marks when the user keeps a read-mail file.
bool MailboxModified();

// listbox.cpp
BOOL LISTBOXDLGPROC(HWND, UINT, WPARAM, LPARAM);
void Box3D(HWND, HDC, int width);
void StaticTextAttributes(HWND, HDC);
// The list's line i and its replacement (delete, then insert at the index).
std::string GetListLine(int index);
void ReplaceListLine(int index, const std::string& line);

// about.cpp
BOOL ABOUTDLGPROC(HWND, UINT, WPARAM, LPARAM);
