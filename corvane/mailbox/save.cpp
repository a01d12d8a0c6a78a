// SAVE: copies the selected messages out of the mailbox, whole to another
// mailbox (Write) or as plain text into a file (Save).  The mailbox is only
// read.
//
// The files written here receive mail.  One that is made here is 0600 and
// is not made through a symbolic link; one that is there already must be a
// regular file of the user's own.  Write takes the delivery agents' lock on
// the destination mailbox and appends under it, and a Write that fails
// takes the destination back to the length it had, so that it never holds
// part of a message.  Save asks before it replaces a file.
#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "mailbox/mailbox.h"
#include "mailfile/append.h"

using mailfile::FileSizeSignalIgnored;

namespace {

constexpr const char* kSaveTitle = "Save Message to File";
constexpr const char* kWriteTitle = "Write Message to Mailbox";
constexpr const char* kNotCreated = "Destination file could not be created";
constexpr const char* kNotFound = "Destination Mailbox not Found";
constexpr const char* kReplaceCaption = "Save Message";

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

// A message without a "From:" line is saved from its separator line.
FILEPOS CopyStart(const MsgRecord& msg, int mode) {
    if (mode == kModeWrite || msg.FromPos == 0) return msg.MsgStart;
    return msg.FromPos;
}

enum class Copied { Done, WriteFailed, ReadFailed, MailboxShorter };

// Write copies each message's bytes as they are; Save copies its text and
// leaves the control lines out.  A message that the mailbox no longer
// holds to its end (another program cut the mailbox since it was indexed)
// is not copied in part.
Copied CopySelection(const std::vector<MsgRecord>& messages, BlockReader& mailbox, OutFile& destination, int mode,
                     std::string lead) {
    for (const MsgRecord& msg : messages) {
        // Saved from "From:" on, a message whose MIME fields stand before it
        // keeps them in front, or its body could no longer be decoded.
        if (mode == kModeSave && msg.FromPos != 0 && !CopyMimeFieldsBefore(mailbox, msg, destination))
            return Copied::WriteFailed;
        if (!mailbox.Seek(CopyStart(msg, mode))) return Copied::ReadFailed;
        // Glued to a last line without its line end, the separator line
        // would not start a message of its own.
        if (mode == kModeWrite && !destination.Write(lead)) return Copied::WriteFailed;
        const FILEPOS before = destination.Written();
        if (!CopyRange(mailbox, msg.MsgEnd, &destination, mode == kModeWrite ? ControlLines::Kept : ControlLines::First))
            return Copied::WriteFailed;
        if (mailbox.Failed()) return Copied::ReadFailed;
        if (mailbox.Tell() < msg.MsgEnd) return Copied::MailboxShorter;
        if (destination.Written() > before) lead = mailfile::Lead(destination.Tail(), mailfile::Separation::kOwnLine);
    }
    return Copied::Done;
}

bool OpenSource(MailboxHost& host, const std::string& path, BlockReader& mailbox) {
    const Waiting wait(host);
    if (mailbox.Open(path)) return true;
    host.Warn("Mailbox is not there");
    return false;
}

std::string Reason(int error) { return std::strerror(error != 0 ? error : EIO); }

// What went wrong with a copy, in words; `what` names the destination.
std::string CopyFailure(Copied copied, int writeError, const char* what) {
    switch (copied) {
    case Copied::MailboxShorter:
        return "The mailbox was changed by another program.";
    case Copied::ReadFailed:
        return "Could not read the mailbox (" + Reason(EIO) + ").";
    default:
        return std::string("Could not write ") + what + " (" + Reason(writeError) + ").";
    }
}

void ClearNonBlocking(int fd) { fcntl(fd, F_SETFL, fcntl(fd, F_GETFL) & ~O_NONBLOCK); }

// ------------------------------------------------------------ Save

// The file to save into: made when missing, emptied when the user agreed to
// replace it.  -1 (the user told) when it cannot be had.
int OpenSaveFile(MailboxHost& host, const std::string& name, const std::string& mailbox, bool& created) {
    struct stat st {};
    created = lstat(name.c_str(), &st) != 0;
    if (created) {
        const int fd =
            ::open(name.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC, 0600);
        if (fd < 0) host.Warn(kNotCreated);
        return fd;
    }
    // Saving over the mailbox itself would empty it before it is read; a
    // directory, a device or a FIFO is no file to save into.
    struct stat target {};
    if (SameFile(name, mailbox) || stat(name.c_str(), &target) != 0 || !S_ISREG(target.st_mode)) {
        host.Warn(kNotCreated);
        return -1;
    }
    if (!host.Ask(kReplaceCaption, name + " already exists.\nReplace it?")) return -1;
    const int fd = ::open(name.c_str(), O_WRONLY | O_NONBLOCK | O_CLOEXEC);
    if (fd >= 0 && fstat(fd, &target) == 0 && S_ISREG(target.st_mode) && target.st_uid == geteuid() &&
        ftruncate(fd, 0) == 0)
        return fd;
    if (fd >= 0) ::close(fd);
    host.Warn(kNotCreated);
    return -1;
}

int SaveText(MailboxHost& host, BlockReader& source, const std::vector<MsgRecord>& messages, const std::string& mailbox,
             const std::string& name) {
    const FileSizeSignalIgnored noSignal;
    bool created = false;
    const int fd = OpenSaveFile(host, name, mailbox, created);
    if (fd < 0) return 0;
    const Waiting wait(host);
    struct stat made {};
    fstat(fd, &made);
    ClearNonBlocking(fd);
    OutFile destination;
    if (!destination.Adopt(fd, "wb")) {
        host.Warn(kNotCreated);
        return 0;
    }
    Copied copied = CopySelection(messages, source, destination, kModeSave, {});
    if (!destination.Flush() && copied == Copied::Done) copied = Copied::WriteFailed;
    if (!destination.Close() && copied == Copied::Done) copied = Copied::WriteFailed;
    if (copied == Copied::Done) return 1;
    std::string text = CopyFailure(copied, destination.Error(), "the file");
    // A file made here and left with part of the text goes again; one that
    // was replaced holds what could be written.
    struct stat now {};
    if (created && lstat(name.c_str(), &now) == 0 && now.st_dev == made.st_dev && now.st_ino == made.st_ino)
        ::unlink(name.c_str());
    else
        text += "\nThe file is incomplete.";
    host.Warn(text.c_str());
    return 0;
}

// ------------------------------------------------------------ Write

// What stands in the way of a Write, in words.
std::string OpenFailure(mailfile::Status status, int error) {
    if (status == mailfile::Status::kMissing || status == mailfile::Status::kDanglingLink) return kNotFound;
    return "The destination mailbox " + mailfile::Describe(status, error) + ".\nNothing was written.";
}

int WriteMessages(MailboxHost& host, BlockReader& source, const std::vector<MsgRecord>& messages,
                  const std::string& name) {
    const FileSizeSignalIgnored noSignal;
    const Waiting wait(host);
    mailfile::Appending file;
    const mailfile::Status opened = file.Open(name, [&host] { host.Yield(); });
    if (opened != mailfile::Status::kOk) {
        host.Warn(OpenFailure(opened, file.Error()).c_str());
        return 0;
    }
    const std::string lead = mailfile::LeadAt(file.Descriptor(), file.Before(), mailfile::Separation::kOwnLine);
    const int out = fcntl(file.Descriptor(), F_DUPFD_CLOEXEC, 0);
    OutFile destination;
    if (out < 0 || lseek(out, 0, SEEK_END) < 0 || !destination.Adopt(out, "ab")) {
        if (out >= 0) ::close(out);
        file.TakeBack();
        host.Warn(kNotFound);
        return 0;
    }
    Copied copied = CopySelection(messages, source, destination, kModeWrite, lead);
    // Flushed but not closed before a take-back: a close would write what
    // stdio still holds after the cut.
    if (!destination.Flush() && copied == Copied::Done) copied = Copied::WriteFailed;
    if (copied == Copied::Done && destination.Close()) return 1;
    if (copied == Copied::Done) copied = Copied::WriteFailed;

    std::string text = CopyFailure(copied, destination.Error(), "to the destination mailbox");
    destination.Abandon();
    if (file.TakeBack() == mailfile::Status::kOk)
        text += "\nIt was left as it was.";
    else
        text += "\nIt could not be taken back to its former length (" + Reason(errno) + "): its end may hold part of a message.";
    host.Warn(text.c_str());
    return 0;
}

}  // namespace

int SaveSelection(MailboxHost& host, const std::string& mailbox, int mode) {
    BlockReader source;
    if (!OpenSource(host, mailbox, source)) return 0;
    std::string name;
    if (!host.AskFileName(mode == kModeWrite ? kWriteTitle : kSaveTitle, name)) return 0;
    // The dialog may have stood open while another program changed the
    // mailbox: the messages are taken where they are now, or not at all.
    std::vector<int> selected;
    for (const int index : host.Selection())
        if (index >= 0 && index < MsgCount && index < static_cast<int>(Messages.size())) selected.push_back(index);
    std::vector<MsgRecord> messages;
    if (LocateMessages(mailbox, selected, messages, [&host] { host.Yield(); }) == Located::Lost) {
        host.Warn(kMessageLost);
        return 0;
    }
    if (!OpenSource(host, mailbox, source)) return 0;
    if (mode == kModeWrite) return WriteMessages(host, source, messages, name);
    return SaveText(host, source, messages, mailbox, name);
}
