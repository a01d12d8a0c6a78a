// The mailbox index: message records, list lines and counters.
#pragma once

#include <string>
#include <vector>

#include "platform/platform.h"

struct MsgRecord {
    FILEPOS MsgStart = 0;
    FILEPOS FromPos = 0;
    FILEPOS CcPos = 0;
    FILEPOS SubjectPos = 0;
    FILEPOS BodyPos = 0;
    FILEPOS MsgEnd = 0;
    FILEPOS ReplyPos = 0;
    int ReadCopy = 0;
    int HeaderCopy = 0;
};

// Slot i is message i, line i of the panel's list.  Slots are made the first
// time a message of that number is indexed and kept; MsgCount says how many
// belong to the present index.
extern std::vector<MsgRecord> Messages;
extern int MsgCount;
extern int MsgRead;
extern int MsgDeleted;
extern FILEPOS CurrentMailboxLength;

extern const char* const KeyWords[];  // "From", "Date:", ..., "Bcc:", nullptr
constexpr int kKeyFrom = 0, kKeyDate = 1, kKeyFromColon = 2, kKeySubject = 3, kKeyReplyTo = 4,
              kKeyReturnPath = 5, kKeyTo = 6, kKeyCc = 7, kKeyBcc = 8;

int InitMbox(HWND, const std::string& mailbox, int refresh);
FILEPOS GetFileLength(const std::string& path);
int CheckKeyWord(const std::string& word);
int FirstCharAdr(const std::string& s);
int LastCharAdr(const std::string& s);
std::string& getaddress(std::string& dst, const std::string& s);
std::string& getname(std::string& dst, const std::string& s);
std::string& strchopCR(std::string& s);
