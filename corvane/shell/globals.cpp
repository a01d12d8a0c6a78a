// Placeholder until this module is written.
#include "shell/globals.h"

HINSTANCE hInst = 0;
HWND hWndMain = 0;
HWND hWndList = 0;
char SetUpData[kClassNameRoom] = {};
POINT ListPoint;
int nLW = 0;
int nLH = 0;
int ViewHeader = 0;
int ReadQueue = 0;
int nSel[kSelectionSize] = {};
int nbSel = 0;
int NewMailIcon = 0;
FileInfoBlock MainFileInfo;
