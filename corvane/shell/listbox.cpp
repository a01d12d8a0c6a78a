// Placeholder until this module is written.
#include "shell/globals.h"

BOOL LISTBOXDLGPROC(HWND, UINT, WPARAM, LPARAM) { return FALSE; }
void Box3D(HWND, HDC, int) {}
void StaticTextAttributes(HWND, HDC) {}
std::string GetListLine(int) { return {}; }
void ReplaceListLine(int, const std::string&) {}
