// Placeholder until this module is written.
#include "settings/dialogs.h"

char* BrowseUser(HWND, char* b, int* c) { *c = 1; return b; }
BOOL DEFUSRDLGPROC(HWND, UINT, WPARAM, LPARAM) { return FALSE; }
