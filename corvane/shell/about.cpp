// Placeholder until this module is written.
#include "shell/globals.h"

BOOL ABOUTDLGPROC(HWND, UINT, WPARAM, LPARAM) { return FALSE; }
