// Placeholder until this module is written.
#include "mailbox/fileio.h"

int SaveMessages(HWND, int) { return 0; }
