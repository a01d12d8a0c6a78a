// Temporary files, and the copy of a message that the pager shows.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "mailbox/mailbox.h"
#include "mailfile/directory.h"
#include "mailfile/header.h"

int Sequence = 1;

namespace {

constexpr const char* kNoCopy = "Could not create TMP file.";
constexpr const char* kNoMailbox = "Mailbox is not there";

struct ViewRange {
    FILEPOS start;
    FILEPOS end;
};

ViewRange RangeOf(const MsgRecord& rec, bool header) {
    if (header) return {rec.MsgStart, rec.BodyPos};
    return {rec.MsgStart, rec.MsgEnd};
}

constexpr int kViewPiece = 254;  // as the copy's own pieces

// The Read view starts at the header's first field, whatever field that is:
// mail today puts Received, Date, Subject and To above "From:" as often as
// below it.  Its separator line is left out (control lines are left out of
// every copy).
bool SkipSeparatorLine(BlockReader& mailbox) {
    std::string piece;
    while (mailbox.Read(piece, kViewPiece))
        if (piece.back() == '\n') return true;
    return !mailbox.Failed();
}

// An earlier copy is shown again only when it is still the file this
// program made: in a shared TEMP anything else may have taken its name
// since (a FIFO that would hold the pager, a link to another file).
bool CopyExists(const std::string& name) {
    if (name.empty()) return false;
    const int fd = ::open(name.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) return false;
    const bool own = IsOwnPlainFile(fd);
    ::close(fd);
    return own;
}

// Makes the copy; false (with the copy number untouched, or cleared when
// the copy could not be written whole) when there is none to show.
bool MakeCopy(MailboxHost& host, const std::string& mailboxPath, bool header, MsgRecord& rec, int& copyNumber,
              std::string& name) {
    BlockReader mailbox;
    if (!mailbox.Open(mailboxPath)) {
        host.Warn(kNoMailbox);
        return false;
    }
    MakeTempName(name);
    OutFile copy;
    if (!copy.CreatePrivate(name)) {
        host.Warn(kNoCopy);
        return false;
    }
    copyNumber = Sequence - 1;
    // The mailbox's control lines are left out.
    const ViewRange range = RangeOf(rec, header);
    bool copied = mailbox.Seek(range.start) && (header || SkipSeparatorLine(mailbox));
    if (copied && (header || mailbox.Tell() < range.end))
        copied = CopyRange(mailbox, range.end, &copy, ControlLines::FirstOrSecond);
    if (!copy.Close() || !copied) {
        // A cut copy would be shown as though it were the message.
        std::remove(name.c_str());
        copyNumber = 0;
        host.Warn(kNoCopy);
        return false;
    }
    return true;
}

}  // namespace

// A Save starts at "From:", and without these fields the reader of the file
// could not tell how the body is encoded.
bool CopyMimeFieldsBefore(BlockReader& mailbox, const MsgRecord& rec, OutFile& copy) {
    if (rec.FromPos <= rec.MsgStart || !mailbox.Seek(rec.MsgStart)) return true;
    std::string piece;
    bool lineStart = true;
    bool carrying = false;
    while (mailbox.Tell() < rec.FromPos && mailbox.Read(piece, kViewPiece)) {
        const bool starts = lineStart;
        lineStart = piece.back() == '\n';
        if (IsControlPiece(piece, true)) continue;  // left out of every copy
        if (starts && !mailfile::IsContinuationLine(piece)) carrying = mailfile::IsMimeField(piece);
        if (carrying && !copy.Write(piece)) return false;
    }
    return true;
}

// TEMP as it stands; else TMPDIR, which may be shared as /tmp is, so a
// directory of this user's there; else the private runtime directory.
std::string TempDirectory() {
    const char* temp = std::getenv("TEMP");
    if (temp != nullptr && temp[0] != '\0') return temp;
    const char* tmpdir = std::getenv("TMPDIR");
    if (tmpdir == nullptr || tmpdir[0] != '/') return mailfile::RuntimeDirectory();
    const std::string base = tmpdir;
    const std::string dir = base + (base.back() == '/' ? "" : "/") + "corvane-" + std::to_string(::geteuid());
    return mailfile::MakePrivateDirectory(dir) ? dir : std::string();
}

// An empty name, which no file can have, when there is no safe directory.
std::string TempName(int number) {
    const std::string dir = TempDirectory();
    if (dir.empty()) return {};
    char file[32];
    std::snprintf(file, sizeof file, "tmp%04d.tqx", number);
    return dir + "/" + file;
}

namespace {
std::vector<std::string> HandedOver;  // temporary files another program reads on its own time
}

void KeepTempFile(const std::string& name) {
    if (std::find(HandedOver.begin(), HandedOver.end(), name) == HandedOver.end()) HandedOver.push_back(name);
}

bool IsKeptTempFile(const std::string& name) {
    return std::find(HandedOver.begin(), HandedOver.end(), name) != HandedOver.end();
}

void ForgetKeptTempFiles() { HandedOver.clear(); }

std::string& MakeTempName(std::string& buffer) {
    const int n = Sequence++;
    buffer = TempName(n);
    return buffer;
}

std::string MakeViewCopy(MailboxHost& host, const std::string& mailbox, int index, bool header) {
    if (index < 0 || index >= MsgCount || index >= static_cast<int>(Messages.size())) {
        host.Warn(kNoCopy);
        return {};
    }
    const auto slot = static_cast<std::size_t>(index);
    MsgRecord rec = Messages[slot];
    int& copyNumber = header ? rec.HeaderCopy : rec.ReadCopy;
    std::string name;
    if (copyNumber != 0) name = TempName(copyNumber);
    const bool shown = (copyNumber != 0 && CopyExists(name)) || MakeCopy(host, mailbox, header, rec, copyNumber, name);
    Messages.SetCopies(slot, rec.ReadCopy, rec.HeaderCopy);
    return shown ? name : std::string();
}
