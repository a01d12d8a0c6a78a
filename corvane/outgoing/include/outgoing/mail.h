// The compose dialog and the include dialog.
#pragma once

#include <string>

#include "platform/platform.h"

int Mail(HWND owner, char mode);  // 'm', 'r', 'f'; 1 when it ended by sending
// A new message with the fields of a mailto: link filled in.
struct MailtoLink;
int MailTo(HWND owner, const MailtoLink& link);
BOOL MAILDLGPROC(HWND, UINT, WPARAM, LPARAM);
int IncludeMsg(HWND owner, char mode);
BOOL INCDLGPROC(HWND, UINT, WPARAM, LPARAM);
