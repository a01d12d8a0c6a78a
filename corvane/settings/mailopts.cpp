// Placeholder until this module is written.
#include "settings/dialogs.h"

BOOL MAILOPTSDLGPROC(HWND, UINT, WPARAM, LPARAM) { return FALSE; }
int GetMailOptions(HWND, UserRecord&) { return 0; }
