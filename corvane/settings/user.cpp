// Placeholder until this module is written.
#include "settings/dialogs.h"

BOOL USERDLGPROC(HWND, UINT, WPARAM, LPARAM) { return FALSE; }
