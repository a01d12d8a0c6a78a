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

// What indexing does to the world around it.  InitMbox wires it to the layer
// (list 101 and fields 102, 105, 106 of the panel, the cursor, the yield);
// the tests put a recorder in its place.
class MboxView {
public:
    virtual ~MboxView() = default;
    virtual void BeginWait() = 0;  // the wait cursor unless minimized; hide the list
    virtual void ResetList() = 0;
    virtual int ListLines() = 0;  // lines the list holds
    virtual void AddLine(const char* line) = 0;
    virtual void SetField(int id, const char* text) = 0;
    virtual void Yield() = 0;
    virtual void RemoveTemp() = 0;  // a full load removes the temporary copies
    virtual void Failed() = 0;      // the mailbox cannot be opened: status fields, cursor back
    virtual void EndWait() = 0;     // show the list, cursor back
};

// InitMbox's work over any view: a full load (refresh 0) or a refresh.
int IndexMailbox(const std::string& mailbox, int refresh, MboxView& view);
FILEPOS GetFileLength(const std::string& path);
int CheckKeyWord(const std::string& word);
int FirstCharAdr(const std::string& s);
int LastCharAdr(const std::string& s);
std::string& getaddress(std::string& dst, const std::string& s);
std::string& getname(std::string& dst, const std::string& s);
std::string& strchopCR(std::string& s);
