// Placeholder until this module is written.
#include "mailbox/fileio.h"
#include "mailbox/piece.h"

std::string* CreateHeaderFile(HWND, std::string&, const char*, int, const char*, char) { return nullptr; }
int IncMsg(HWND, const std::string&, const char*, PieceReader&, OutFile&, char) { return 0; }
void PutHead(const std::string&, const std::string&, OutFile&) {}
const char* ArpaDate() { return ""; }
