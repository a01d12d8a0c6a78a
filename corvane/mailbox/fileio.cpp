// Placeholder until this module is written.
#include "mailbox/fileio.h"

int Sequence = 1;
std::string TempDirectory() { return {}; }
std::string TempName(int) { return {}; }
std::string& MakeTempName(std::string& b) { return b; }
int ReadMessage(HWND, int) { return 0; }
