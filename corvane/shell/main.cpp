// Placeholder until this module is written.
#include "shell/globals.h"

int WINMAIN(HINSTANCE, HINSTANCE, LPSTR, int) { return 0; }
BOOL MainInit(HINSTANCE, HINSTANCE, LPSTR, int) { return FALSE; }
void MainFini() {}
