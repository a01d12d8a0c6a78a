// The commit: the marks of the list lines made permanent.  The mailbox is
// copied, message by message, into a temporary mailbox beside it (deleted
// messages dropped, read ones appended to the read-mail file), and the
// temporary mailbox then takes the mailbox's place.
//
// The mailbox itself is never removed.  The temporary mailbox is written and
// flushed to disk, the moved messages are flushed to the read-mail file, and
// only then, holding the locks that delivery agents honour (MAILBOX.lock and
// an fcntl lock), is the mail that arrived meanwhile copied over and the
// temporary mailbox renamed over the mailbox in one step.  Whatever fails
// before that rename leaves the mailbox as it was.
//
// Each message is copied as the range of bytes from where the one before it
// stopped up to its MsgEnd, read in large blocks: the same bytes, line ends
// included, that pieces of a line at a time would carry, at the speed of a
// plain file copy.
#include <fcntl.h>
#include <lockfile.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <thread>

#include "mailbox/mailbox.h"

namespace {

// A half-written last line is looked for this far back at a time.
constexpr std::size_t kTailStep = 4096;
constexpr const char* kTmpMailboxName = "tmpmbx.tqx";
// How long the commit waits for a delivery agent to let go of the mailbox.
constexpr auto kLockWait = std::chrono::seconds(5);
constexpr auto kLockRetry = std::chrono::milliseconds(100);

constexpr const char* kNoMailbox = "Mailbox empty";
constexpr const char* kNoTmpFile = "Could not create TMP file.";
constexpr const char* kNoMailRead = "Could not open MailRead file.";
constexpr const char* kTmpWriteFailed = "Could not write TMP file (disk full?).\nThe mailbox was not changed.";
constexpr const char* kMailReadWriteFailed =
    "Could not write MailRead file (disk full?).\nThe mailbox was not changed.";
constexpr const char* kMailboxLocked = "Mailbox is locked by another program.\nThe mailbox was not changed.";
constexpr const char* kNoLock = "Could not lock the mailbox.\nThe mailbox was not changed.";
constexpr const char* kMailboxUnreadable = "Could not read the mailbox.\nThe mailbox was not changed.";
constexpr const char* kMailboxChanged =
    "The mailbox was changed by another program.\nThe mailbox was not changed.";
constexpr const char* kNoReplace = "Could not replace the mailbox by the TMP file.\nThe mailbox was not changed.";

enum Disposition { kKept, kMoved, kDropped };

// The two locks on the mailbox, held from the copy of the late mail to the
// rename.
struct MailboxLock {
    std::string dotLock;  // MAILBOX.lock while held
    int fd = -1;          // the descriptor that holds the fcntl lock

    MailboxLock() = default;
    MailboxLock(const MailboxLock&) = delete;
    MailboxLock& operator=(const MailboxLock&) = delete;
    ~MailboxLock() { Release(); }

    void Release() {
        if (fd >= 0) ::close(fd);  // ends the fcntl lock
        fd = -1;
        if (!dotLock.empty()) lockfile_remove(dotLock.c_str());
        dotLock.clear();
    }
};

// A file-size limit must end the commit with a message, not the program.
struct FileSizeSignalIgnored {
    struct sigaction previous {};
    FileSizeSignalIgnored() {
        struct sigaction ignore {};
        ignore.sa_handler = SIG_IGN;
        sigemptyset(&ignore.sa_mask);
        sigaction(SIGXFSZ, &ignore, &previous);
    }
    FileSizeSignalIgnored(const FileSizeSignalIgnored&) = delete;
    FileSizeSignalIgnored& operator=(const FileSizeSignalIgnored&) = delete;
    ~FileSizeSignalIgnored() { sigaction(SIGXFSZ, &previous, nullptr); }
};

struct Commit {
    explicit Commit(MailboxHost& h) : host(h) {}
    MailboxHost& host;
    FileSizeSignalIgnored noSignal;
    std::string mailbox;  // the real path: a symbolic link is committed at its target
    std::string tmpName;  // beside it
    struct stat mailboxStat {};
    BlockReader in;       // read in blocks, with a yield before each
    OutFile tmp;
    bool tmpCreated = false;
    // The last indexed message's last line when the index saw it without its
    // line end: [tailStart, tailEnd), and where the message goes.
    FILEPOS tailStart = -1;
    FILEPOS tailEnd = -1;
    OutFile* tailTo = nullptr;
    std::string mailReadName;
    OutFile mailRead;  // not open when read mail stays in the mailbox
    FILEPOS mailReadStart = 0;
    bool mailReadCreated = false;
    MailboxLock lock;
};

std::string Directory(const std::string& path) {
    const auto slash = path.rfind('/');
    return slash == std::string::npos ? std::string() : path.substr(0, slash + 1);
}

Disposition DispositionOf(Commit& c, int index) {
    const MessageMarks marks = c.host.Marks(index);
    if (marks.deleted) return kDropped;
    if (c.mailRead.IsOpen() && marks.read) return kMoved;
    return kKept;
}

bool OpenToCommit(Commit& c, const std::string& path) {
    if (path.empty()) return false;
    char* real = realpath(path.c_str(), nullptr);
    if (real == nullptr) return false;
    c.mailbox = real;
    std::free(real);
    c.tmpName = Directory(c.mailbox) + kTmpMailboxName;
    return c.in.Open(c.mailbox) && fstat(c.in.Descriptor(), &c.mailboxStat) == 0;
}

// The temporary mailbox: a new file, mode 0600 while it is written, never
// through a symbolic link.  A leftover of the user's own is replaced.
bool CreateTmpMailbox(Commit& c) {
    struct stat st {};
    if (lstat(c.tmpName.c_str(), &st) == 0) {
        if (st.st_uid != geteuid() || S_ISDIR(st.st_mode)) return false;
        if (unlink(c.tmpName.c_str()) != 0) return false;
    }
    const int fd = ::open(c.tmpName.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
    if (fd < 0) return false;
    c.tmpCreated = true;
    return c.tmp.Adopt(fd, "wb");
}

// The read-mail file, opened for appending (created when missing).  One
// that is the mailbox itself keeps read mail in the mailbox.  One that does
// not end with a line end (an append cut short) gets one, so that the first
// moved message starts on a line of its own.
bool OpenMailRead(Commit& c, const std::string& name) {
    c.mailReadName = name;
    if (name.empty()) return true;
    struct stat before {};
    c.mailReadCreated = stat(name.c_str(), &before) != 0;
    const int fd = ::open(name.c_str(), O_RDWR | O_APPEND | O_CREAT | O_CLOEXEC, 0600);
    if (fd < 0) return false;
    struct stat st {};
    if (fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
        ::close(fd);
        return false;
    }
    if (st.st_dev == c.mailboxStat.st_dev && st.st_ino == c.mailboxStat.st_ino) {
        ::close(fd);
        return true;
    }
    c.mailReadStart = st.st_size;
    const bool needsLineEnd = !EndsWithLineEnd(fd);
    if (!c.mailRead.Adopt(fd, "ab")) return false;
    return !needsLineEnd || c.mailRead.Write("\n");
}

const char* WriteFailure(const Commit& c, const OutFile* to) {
    return to == &c.tmp ? kTmpWriteFailed : kMailReadWriteFailed;
}

// Hands the mailbox's bytes from the present position up to `end` (to the
// end of the file when `end` is -1) to `to`, or drops them when `to` is
// null.  False when writing failed.
bool CopyBytes(Commit& c, FILEPOS end, OutFile* to) { return CopyRange(c.in, end, to, ControlLines::Kept, &c.host); }

// Where the last line that ends before `end` ends (`from` when none does).
FILEPOS AfterLastLineEnd(int fd, FILEPOS from, FILEPOS end) {
    char tail[kTailStep];
    while (end > from) {
        const FILEPOS start = end - from > static_cast<FILEPOS>(kTailStep) ? end - static_cast<FILEPOS>(kTailStep) : from;
        const auto size = static_cast<std::size_t>(end - start);
        if (pread(fd, tail, size, start) != static_cast<ssize_t>(size)) return end;
        if (const void* at = memrchr(tail, '\n', size)) return start + (static_cast<const char*>(at) - tail) + 1;
        end = start;
    }
    return from;
}

// Message i to where its marks send it.  A last line of the last message
// that the index saw without its line end waits for the lock: it may be
// the start of a delivery then under way (see CopyTail).
const char* CopyMessage(Commit& c, int i) {
    const Disposition disposition = DispositionOf(c, i);
    OutFile* to = disposition == kKept ? &c.tmp : disposition == kMoved ? &c.mailRead : nullptr;
    const FILEPOS end = static_cast<std::size_t>(i) < Messages.size() ? Messages[i].MsgEnd : 0;
    FILEPOS whole = end;
    if (i == MsgCount - 1 && (whole = AfterLastLineEnd(c.in.Descriptor(), c.in.Tell(), end)) < end) {
        c.tailStart = whole;
        c.tailEnd = end;
        c.tailTo = to;
    }
    return CopyBytes(c, whole, to) ? nullptr : WriteFailure(c, to);
}

// Where the copy of the indexed messages stops.
FILEPOS IndexedEnd(const Commit& c) {
    if (c.tailStart >= 0) return c.tailStart;
    if (MsgCount == 0 || static_cast<std::size_t>(MsgCount) > Messages.size()) return c.in.Tell();
    return Messages[MsgCount - 1].MsgEnd;
}

// Step 5: every indexed message to where its marks send it.
const char* CopyMessages(Commit& c) {
    for (int i = 0; i < MsgCount; ++i)
        if (const char* failure = CopyMessage(c, i)) return failure;
    if (c.in.Failed()) return kMailboxUnreadable;
    // A mailbox that ends before its index does is no longer the one indexed.
    if (c.in.Tell() < IndexedEnd(c)) return kMailboxChanged;
    if (c.mailRead.IsOpen() && !c.mailRead.Flush()) return kMailReadWriteFailed;
    if (!c.tmp.Flush()) return kTmpWriteFailed;
    return nullptr;
}

// Takes MAILBOX.lock and an fcntl lock on the mailbox, both or neither,
// waiting a bounded time.  Neither is held while waiting for the other, so
// an agent that takes them in the other order cannot hold us up.
const char* TakeLock(MailboxHost& host, const std::string& mailbox, MailboxLock& lock) {
    const std::string dotLock = mailbox + ".lock";
    const auto deadline = std::chrono::steady_clock::now() + kLockWait;
    for (;;) {
        const int made = lockfile_create(dotLock.c_str(), 0, L_PID);
        if (made != L_SUCCESS && made != L_MAXTRYS) return kNoLock;
        if (made == L_SUCCESS) {
            lock.dotLock = dotLock;
            int fd = ::open(mailbox.c_str(), O_RDWR | O_NOFOLLOW | O_CLOEXEC);
            short type = F_WRLCK;
            if (fd < 0) {  // a mailbox we may not write: a read lock still keeps writers out
                fd = ::open(mailbox.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC);
                type = F_RDLCK;
            }
            if (fd < 0) return kMailboxChanged;
            lock.fd = fd;
            struct flock region {};
            region.l_type = type;
            region.l_whence = SEEK_SET;
            if (fcntl(fd, F_SETLK, &region) == 0) return nullptr;
            lock.Release();
        }
        if (std::chrono::steady_clock::now() >= deadline) return kMailboxLocked;
        host.Yield();
        std::this_thread::sleep_for(kLockRetry);
    }
}

// Under the lock: the file at the mailbox's name is still the one copied,
// and no shorter than what the index saw of it.  `size` is its length now.
bool StillTheMailbox(const Commit& c, FILEPOS& size) {
    struct stat st {};
    if (fstat(c.lock.fd, &st) != 0 || st.st_dev != c.mailboxStat.st_dev || st.st_ino != c.mailboxStat.st_ino)
        return false;
    size = st.st_size;
    return size >= std::max(c.in.Tell(), c.tailEnd);
}

// The last line the index saw unended.  When more came after it, it was
// the start of a delivery, whose lock we now hold: it goes on with the rest
// of that delivery to the temporary mailbox.  Else it ends its message.
const char* CopyTail(Commit& c, FILEPOS size) {
    if (c.tailStart < 0 || size > c.tailEnd) return nullptr;
    if (!CopyBytes(c, c.tailEnd, c.tailTo)) return WriteFailure(c, c.tailTo);
    if (c.tailTo == &c.mailRead && !c.mailRead.Flush()) return kMailReadWriteFailed;
    return nullptr;
}

// Step 6: what the mailbox holds after the last indexed message.
const char* CopyLateMail(Commit& c) {
    if (!CopyBytes(c, -1, &c.tmp)) return kTmpWriteFailed;
    return c.in.Failed() ? kMailboxUnreadable : nullptr;
}

// The new mailbox gets the mailbox's owner and group where that can be
// done (the owner only as root), and its mode.
void KeepOwner(int fd, const struct stat& old) {
    struct stat now {};
    if (fstat(fd, &now) != 0 || (now.st_uid == old.st_uid && now.st_gid == old.st_gid)) return;
    if (fchown(fd, old.st_uid, old.st_gid) == 0) return;
    if (fchown(fd, static_cast<uid_t>(-1), old.st_gid) == 0) return;
}

// When the group could not be kept, the mailbox's group rights are not
// handed to another group.
void KeepPermissions(Commit& c) {
    const int fd = c.tmp.Descriptor();
    KeepOwner(fd, c.mailboxStat);
    struct stat now {};
    if (fstat(fd, &now) != 0) return;
    mode_t mode = c.mailboxStat.st_mode & (S_IRWXU | S_IRWXG | S_IRWXO);
    if (now.st_gid != c.mailboxStat.st_gid) mode &= ~S_IRWXG;
    fchmod(fd, mode);
}

void SyncDirectory(const std::string& path) {
    const std::string dir = Directory(path);
    const int fd = ::open(dir.empty() ? "." : dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0) return;
    fsync(fd);
    ::close(fd);
}

// Steps 6 to 8 in their safe form.
const char* ReplaceMailbox(Commit& c) {
    if (const char* failure = TakeLock(c.host, c.mailbox, c.lock)) return failure;
    FILEPOS size = 0;
    if (!StillTheMailbox(c, size)) return kMailboxChanged;
    if (const char* failure = CopyTail(c, size)) return failure;
    if (const char* failure = CopyLateMail(c)) return failure;
    KeepPermissions(c);
    if (!c.tmp.Flush() || !c.tmp.Close()) return kTmpWriteFailed;
    if (std::rename(c.tmpName.c_str(), c.mailbox.c_str()) != 0) return kNoReplace;
    c.tmpCreated = false;
    SyncDirectory(c.mailbox);
    c.lock.Release();
    c.mailRead.Close();
    return nullptr;
}

// A commit that did not take place: the temporary mailbox goes, and the
// moved messages are taken back out of the read-mail file when nothing else
// was appended to it meanwhile (else they stand in both files, none lost).
// A read-mail file made by this commit goes again.
void Abandon(Commit& c) {
    c.lock.Release();
    c.tmp.Close();
    if (c.tmpCreated) unlink(c.tmpName.c_str());
    if (!c.mailRead.IsOpen()) return;
    const int fd = dup(c.mailRead.Descriptor());
    c.mailRead.Close();
    if (fd < 0) return;
    struct stat st {};
    if (fstat(fd, &st) == 0 && st.st_size >= c.mailReadStart && st.st_size <= c.mailReadStart + c.mailRead.Written() &&
        ftruncate(fd, c.mailReadStart) == 0) {
        fsync(fd);
        if (c.mailReadCreated && c.mailReadStart == 0) unlink(c.mailReadName.c_str());
    }
    ::close(fd);
}

int Fail(Commit& c, const char* text) {
    Abandon(c);
    c.host.Warn(text);
    return 0;
}

}  // namespace

// The caller's removal of a mailbox the commit left empty, done under the
// locks so that mail delivered meanwhile is not removed with it.  A mailbox
// reached through a symbolic link stays: removing the link would hide the
// mail delivered to its target later.
int RemoveEmptyMailbox(MailboxHost& host, const std::string& path) {
    struct stat st {};
    if (lstat(path.c_str(), &st) != 0 || !S_ISREG(st.st_mode) || st.st_size != 0) return 0;
    MailboxLock lock;
    if (TakeLock(host, path, lock) != nullptr) return 0;
    struct stat locked {};
    if (fstat(lock.fd, &locked) != 0 || locked.st_ino != st.st_ino || locked.st_dev != st.st_dev ||
        locked.st_size != 0 || unlink(path.c_str()) != 0)
        return 0;
    SyncDirectory(path);
    return 1;
}

int CommitMarks(MailboxHost& host, const std::string& mailbox, const std::string& mailRead) {
    Commit c(host);
    if (!OpenToCommit(c, mailbox)) return Fail(c, kNoMailbox);
    if (!CreateTmpMailbox(c)) return Fail(c, kNoTmpFile);
    if (!OpenMailRead(c, mailRead)) return Fail(c, kNoMailRead);
    const char* failure = CopyMessages(c);
    if (failure == nullptr) failure = ReplaceMailbox(c);
    if (failure != nullptr) return Fail(c, failure);
    return 1;
}
