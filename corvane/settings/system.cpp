// Placeholder until this module is written.
#include "settings/dialogs.h"

int EditSystem(HWND) { return 0; }
BOOL EDITSYSTEMDLGPROC(HWND, UINT, WPARAM, LPARAM) { return FALSE; }
void StartTimer() {}
