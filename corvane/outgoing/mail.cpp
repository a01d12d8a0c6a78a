// Placeholder until this module is written.
#include "outgoing/mail.h"
#include "mailbox/piece.h"

int Mail(HWND, char) { return 0; }
BOOL MAILDLGPROC(HWND, UINT, WPARAM, LPARAM) { return FALSE; }
std::string CollectAddresses(PieceReader&, FILEPOS) { return {}; }
