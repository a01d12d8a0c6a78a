// The shell's state.
#include "shell/globals.h"

// Defines the variables that shell modules share through extern declarations.
HWND hWndList = 0;
char SetUpData[kClassNameRoom] = {};
POINT ListPoint;
int nLW = 0;
int nLH = 0;
// ReadMessage tests for exactly 1; 2 would count as off.
int ViewHeader = 0;
int ReadQueue = 0;
int ReadQueueSize = 0;
int NewMailIcon = 0;
FileInfoBlock MainFileInfo;
