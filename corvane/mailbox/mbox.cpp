// Placeholder until this module is written.
#include "mailbox/mbox.h"

std::vector<MsgRecord> Messages;
int MsgCount = 0;
int MsgRead = 0;
int MsgDeleted = 0;
FILEPOS CurrentMailboxLength = 0;
const char* const KeyWords[] = {"From", "Date:", "From:", "Subject:", "Reply-To:", "Return-Path:", "To:", "Cc:", "Bcc:", nullptr};
int InitMbox(HWND, const std::string&, int) { return 0; }
FILEPOS GetFileLength(const std::string&) { return 0; }
int CheckKeyWord(const std::string&) { return -1; }
int FirstCharAdr(const std::string&) { return 0; }
int LastCharAdr(const std::string&) { return 0; }
std::string& getaddress(std::string& dst, const std::string&) { return dst; }
std::string& getname(std::string& dst, const std::string&) { return dst; }
std::string& strchopCR(std::string& s) { return s; }
