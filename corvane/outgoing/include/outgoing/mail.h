// The compose dialog and the include dialog.
#pragma once

#include <string>

#include "platform/platform.h"

int Mail(HWND owner, char mode);  // 'm', 'r', 'f'; 1 when it ended by sending
BOOL MAILDLGPROC(HWND, UINT, WPARAM, LPARAM);
int IncludeMsg(HWND owner, char mode);
BOOL INCDLGPROC(HWND, UINT, WPARAM, LPARAM);
// The addresses of a header line and its continuation lines.
class BlockReader;
std::string CollectAddresses(BlockReader& mailbox, FILEPOS position);
