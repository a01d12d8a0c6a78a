// Placeholder until this module is written.
#include "mailbox/fileio.h"
#include "mailbox/piece.h"

std::string EditFile;
void SendMailMessage(FILEPOS, char) {}
int WriteToLines(std::string&, OutFile&, const std::string&) { return 0; }
