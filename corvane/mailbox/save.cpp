// SAVE: copies the selected messages out of the mailbox, whole to another
// mailbox (Write) or as plain text into a file (Save).  The mailbox is only
// read.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "mailbox/mailbox.h"

namespace {

struct SaveMode {
    const char* title;
    const char* openMode;
    const char* failText;
};

constexpr SaveMode kSave = {"Save Message to File", "w", "Destination file could not be created"};
constexpr SaveMode kWrite = {"Write Message to Mailbox", "a", "Destination Mailbox not Found"};

// The host's wait cursor while files are read and written; the cursor it
// found comes back however the step ends.  It is not shown over the dialog.
class Waiting {
public:
    explicit Waiting(MailboxHost& host) : host_(host) { host_.BeginWait(); }
    ~Waiting() { host_.EndWait(); }
    Waiting(const Waiting&) = delete;
    Waiting& operator=(const Waiting&) = delete;

private:
    MailboxHost& host_;
};

bool SameFile(const std::string& a, const std::string& b) {
    struct stat sa {}, sb {};
    return stat(a.c_str(), &sa) == 0 && stat(b.c_str(), &sb) == 0 && sa.st_dev == sb.st_dev && sa.st_ino == sb.st_ino;
}

// True for a missing or empty file and for one whose last byte ends a line.
bool DestinationEndsLine(const std::string& path) {
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
    if (fd < 0) return true;
    const bool ended = EndsWithLineEnd(fd);
    ::close(fd);
    return ended;
}

// A message without a "From:" line is saved from its separator line.
FILEPOS CopyStart(const MsgRecord& msg, int mode) {
    if (mode == kModeWrite || msg.FromPos == 0) return msg.MsgStart;
    return msg.FromPos;
}

// Write copies each message's bytes as they are; Save copies its text and
// leaves the control lines out.
void CopySelection(MailboxHost& host, BlockReader& mailbox, OutFile& destination, int mode, bool lineEnded) {
    for (const int index : host.Selection()) {
        if (index < 0 || index >= MsgCount || index >= static_cast<int>(Messages.size())) continue;
        const MsgRecord& msg = Messages[index];
        // Glued to a last line without its line end, the separator line
        // would not start a message of its own.
        if (mode == kModeWrite && !lineEnded) destination.Write("\n");
        const FILEPOS before = destination.Written();
        if (mailbox.Seek(CopyStart(msg, mode)))
            CopyRange(mailbox, msg.MsgEnd, &destination, mode == kModeWrite ? ControlLines::Kept : ControlLines::First);
        if (destination.Written() > before) lineEnded = destination.EndsLine();
    }
}

bool OpenSource(MailboxHost& host, const std::string& path, BlockReader& mailbox) {
    const Waiting wait(host);
    if (mailbox.Open(path)) return true;
    host.Warn("Mailbox is not there");
    return false;
}

// Saving over the mailbox itself would empty it before it is read.
bool OpenDestination(const std::string& name, const std::string& mailbox, int mode, OutFile& destination) {
    if (mode == kModeSave && SameFile(name, mailbox)) return false;
    return destination.Open(name, mode == kModeWrite ? kWrite.openMode : kSave.openMode);
}

}  // namespace

int SaveSelection(MailboxHost& host, const std::string& mailbox, int mode) {
    const SaveMode& how = mode == kModeWrite ? kWrite : kSave;
    BlockReader source;
    if (!OpenSource(host, mailbox, source)) return 0;
    std::string name;
    if (!host.AskFileName(how.title, name)) return 0;

    const Waiting wait(host);
    const bool lineEnded = mode != kModeWrite || DestinationEndsLine(name);
    OutFile destination;
    if (!OpenDestination(name, mailbox, mode, destination)) {
        host.Warn(how.failText);
        return 0;
    }
    CopySelection(host, source, destination, mode, lineEnded);
    if (!destination.Close()) {
        host.Warn(how.failText);
        return 0;
    }
    return 1;
}
