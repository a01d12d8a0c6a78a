// Find: the dialog that looks for messages by sender, subject or text, and
// Find Next (F3), which looks again for what was last asked.
#pragma once

#include "platform/platform.h"

// The Find dialog's controls.
constexpr int IDC_FIND_TEXT = 201;
constexpr int IDC_FIND_SENDER = 202;
constexpr int IDC_FIND_SUBJECT = 203;
constexpr int IDC_FIND_MESSAGE = 204;
constexpr int IDC_FIND_CASE = 205;
constexpr int IDC_FIND_STATUS = 206;
constexpr int IDC_FIND_NEXT = 207;
constexpr int IDC_FIND_ALL = 208;

// File > Find...: the dialog, over the main window.
void FindCommand(HWND);
// File > Find Next: the next match of the last text asked for; the dialog
// when nothing was asked yet.
void FindNextCommand(HWND);
BOOL FINDDLGPROC(HWND, UINT, WPARAM, LPARAM);
void RegisterFindResources(HINSTANCE);  // dialog 20 (resources/find.cpp)
