// Placeholder until this module is written.
#include "mailbox/fileio.h"

int DeleteMessages(HWND) { return 0; }
