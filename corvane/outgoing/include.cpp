// Placeholder until this module is written.
#include "outgoing/mail.h"

int IncludeMsg(HWND, char) { return 0; }
BOOL INCDLGPROC(HWND, UINT, WPARAM, LPARAM) { return FALSE; }
