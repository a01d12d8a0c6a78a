// The user, mailbox options, user selection and system options dialogs.
#pragma once

#include <string>

#include "platform/platform.h"
#include "settings/inifile.h"

BOOL USERDLGPROC(HWND, UINT, WPARAM, LPARAM);
BOOL MAILOPTSDLGPROC(HWND, UINT, WPARAM, LPARAM);
int GetMailOptions(HWND owner, UserRecord& record);
char* BrowseUser(HWND owner, char* nameBuffer, int* cancelled);  // nameBuffer holds at least 22 bytes
BOOL DEFUSRDLGPROC(HWND, UINT, WPARAM, LPARAM);
int EditSystem(HWND owner);
BOOL EDITSYSTEMDLGPROC(HWND, UINT, WPARAM, LPARAM);
void StartTimer();
