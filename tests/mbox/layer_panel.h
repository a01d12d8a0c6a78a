// A main window and a panel that holds what indexing writes to: the list
// 101 and the count fields 102, 105 and 106.  The tests of InitMbox on the
// layer use it in place of the program's own panel.
#pragma once

#include "platform/platform.h"

// Makes the windows and sets hInst, hWndMain and hWndList as the program
// does; false when the layer cannot make them.
bool MakeIndexPanel(HINSTANCE instance);
