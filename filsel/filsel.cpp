// Placeholder until this module is written.
#include "filsel.h"

extern "C" int OPENFILEDLG(HWND, LPFILEINFO) { return 0; }
extern "C" BOOL OPENDLG(HWND, UINT, WPARAM, LPARAM) { return FALSE; }
extern "C" int WEP(int) { return 1; }
