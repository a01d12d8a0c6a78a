// SAVE: copies the selected messages out of the mailbox, whole to another
// mailbox (Write) or as plain text into a file (Save).  The mailbox is only
// read.
#include <sys/stat.h>

#include <cstdio>

#include "filsel.h"
#include "mailbox/fileio.h"
#include "mailbox/mbox.h"
#include "mailbox/piece.h"
#include "settings/inifile.h"
#include "shell/globals.h"

namespace {

constexpr int kModeSave = 0;
constexpr int kModeWrite = 1;
constexpr int kPieceChars = 254;

struct SaveMode {
    const char* title;
    const char* openMode;
    const char* failText;
};

constexpr SaveMode kSave = {"Save Message to File", "w", "Destination file could not be created"};
constexpr SaveMode kWrite = {"Write Message to Mailbox", "a", "Destination Mailbox not Found"};

FileInfoBlock SaveFileInfo;  // this operation's own, kept from one use to the next

// The wait cursor while files are read and written; the cursor it found
// comes back however the step ends.  It is not shown over the dialog.
class WaitCursor {
public:
    WaitCursor() : previous_(SetCursor(LoadCursor(0, IDC_WAIT))) {}
    ~WaitCursor() { SetCursor(previous_); }
    WaitCursor(const WaitCursor&) = delete;
    WaitCursor& operator=(const WaitCursor&) = delete;

private:
    HCURSOR previous_;
};

bool SameFile(const std::string& a, const std::string& b) {
    struct stat sa {}, sb {};
    return stat(a.c_str(), &sa) == 0 && stat(b.c_str(), &sb) == 0 && sa.st_dev == sb.st_dev && sa.st_ino == sb.st_ino;
}

// True for a missing or empty file and for one whose last byte ends a line.
bool EndsWithLineEnd(const std::string& path) {
    std::FILE* f = std::fopen(path.c_str(), "rb");
    if (f == nullptr) return true;
    int last = '\n';
    if (std::fseek(f, -1, SEEK_END) == 0) last = std::fgetc(f);
    std::fclose(f);
    return last == '\n' || last == EOF;
}

// The message's text from `start` to its end, in pieces; Save leaves the
// control lines out.  `lineEnded` follows the last byte written.
void CopyMessage(PieceReader& mailbox, OutFile& destination, FILEPOS start, FILEPOS end, int mode, bool& lineEnded) {
    if (!mailbox.Seek(start)) return;
    std::string piece;
    do {
        mailbox.Read(piece, kPieceChars);
        if (piece.empty() || (mode == kModeSave && IsControlPiece(piece, false))) continue;
        destination.Write(piece);
        lineEnded = piece.back() == '\n';
    } while (mailbox.Tell() < end && !mailbox.AtEnd());
}

// A message without a "From:" line is saved from its separator line.
FILEPOS CopyStart(const MsgRecord& msg, int mode) {
    if (mode == kModeWrite || msg.FromPos == 0) return msg.MsgStart;
    return msg.FromPos;
}

void CopySelection(PieceReader& mailbox, OutFile& destination, int mode, bool lineEnded) {
    for (int i = 0; i < nbSel; ++i) {
        const int index = nSel[i];
        if (index < 0 || index >= MsgCount || index >= static_cast<int>(Messages.size())) continue;
        const MsgRecord& msg = Messages[index];
        // Glued to a last line without its line end, the separator line
        // would not start a message of its own.
        if (mode == kModeWrite && !lineEnded) destination.Write("\n");
        CopyMessage(mailbox, destination, CopyStart(msg, mode), msg.MsgEnd, mode, lineEnded);
    }
}

bool OpenMailbox(HWND hWnd, PieceReader& mailbox) {
    const WaitCursor wait;
    if (mailbox.Open(CurrentUser.Mailbox)) return true;
    Warn(hWnd, "Mailbox is not there");
    return false;
}

// Saving over the mailbox itself would empty it before it is read.
bool OpenDestination(const std::string& name, int mode, OutFile& destination) {
    if (mode == kModeSave && SameFile(name, CurrentUser.Mailbox)) return false;
    return destination.Open(name, mode == kModeWrite ? kWrite.openMode : kSave.openMode);
}

}  // namespace

int SaveMessages(HWND hWnd, int mode) {
    const SaveMode& how = mode == kModeWrite ? kWrite : kSave;
    const LPFILEINFO info = SaveFileInfo.Point();
    PieceReader mailbox;
    if (!OpenMailbox(hWnd, mailbox)) return 0;
    *info->lpszOpenName = how.title;
    if (OPENFILEDLG(hWnd, info) == 0) return 0;

    const WaitCursor wait;
    const std::string& name = *info->lpszFileName;
    const bool lineEnded = mode != kModeWrite || EndsWithLineEnd(name);
    OutFile destination;
    if (!OpenDestination(name, mode, destination)) {
        Warn(hWnd, how.failText);
        return 0;
    }
    CopySelection(mailbox, destination, mode, lineEnded);
    if (!destination.Close()) {
        Warn(hWnd, how.failText);
        return 0;
    }
    return 1;
}
