// Placeholder until this module is written.
#include "shell/globals.h"

LRESULT TOPWNDPROC(HWND hwnd, UINT msg, WPARAM wp, LPARAM lp) { return DefWindowProc(hwnd, msg, wp, lp); }
void MenuCommand(HWND, int) {}
void SaveMailboxChanges(HWND) {}
void CheckNewMail(HWND) {}
void SetStatusBar() {}
void RemoveTEMP() {}
int OpenDlg(HWND, DLGPROC, int) { return 0; }
bool MailboxModified() { return false; }
