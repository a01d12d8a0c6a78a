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
#include "mailbox/fileio.h"

#include <fcntl.h>
#include <lockfile.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <thread>
#include <vector>

#include "mailbox/mbox.h"
#include "mailbox/piece.h"
#include "settings/inifile.h"
#include "shell/globals.h"

namespace {

constexpr int kListId = 101;
constexpr int kPieceChars = 254;
constexpr int kPiecesPerYield = 10;
constexpr const char* kTmpMailboxName = "tmpmbx.tqx";
// How long the commit waits for a delivery agent to let go of the mailbox.
constexpr auto kLockWait = std::chrono::seconds(5);
constexpr auto kLockRetry = std::chrono::milliseconds(100);
constexpr std::size_t kOutputBuffer = 256 * 1024;

constexpr const char* kNoMailbox = "Mailbox empty";
constexpr const char* kNoTmpFile = "Could not create TMP file.";
constexpr const char* kNoMailRead = "Could not open MailRead file.";
constexpr const char* kTmpWriteFailed = "Could not write TMP file (disk full?).\nThe mailbox was not changed.";
constexpr const char* kMailReadWriteFailed =
    "Could not write MailRead file (disk full?).\nThe mailbox was not changed.";
constexpr const char* kMailboxLocked = "Mailbox is locked by another program.\nThe mailbox was not changed.";
constexpr const char* kNoLock = "Could not lock the mailbox.\nThe mailbox was not changed.";
constexpr const char* kMailboxChanged =
    "The mailbox was changed by another program.\nThe mailbox was not changed.";
constexpr const char* kNoReplace = "Could not replace the mailbox by the TMP file.\nThe mailbox was not changed.";

enum Disposition { kKept, kMoved, kDropped };

// A file the commit writes: stdio over a descriptor, with a large buffer.
struct Output {
    std::vector<char> buffer;
    std::FILE* file = nullptr;
    FILEPOS written = 0;  // bytes handed to the file
    bool failed = false;

    Output() = default;
    Output(const Output&) = delete;
    Output& operator=(const Output&) = delete;
    ~Output() { Close(); }

    bool Adopt(int fd, const char* mode) {
        file = fdopen(fd, mode);
        if (file == nullptr) {
            ::close(fd);
            return false;
        }
        buffer.resize(kOutputBuffer);
        setvbuf(file, buffer.data(), _IOFBF, buffer.size());
        return true;
    }
    bool IsOpen() const { return file != nullptr; }
    int Descriptor() const { return fileno(file); }
    bool Write(const std::string& text) {
        if (!failed && std::fwrite(text.data(), 1, text.size(), file) != text.size()) failed = true;
        written += static_cast<FILEPOS>(text.size());
        return !failed;
    }
    bool Flush() {  // to the disk
        if (!failed && (std::fflush(file) != 0 || fsync(fileno(file)) != 0)) failed = true;
        return !failed;
    }
    bool Close() {
        if (file != nullptr && std::fclose(file) != 0) failed = true;
        file = nullptr;
        return !failed;
    }
};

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
    FileSizeSignalIgnored noSignal;
    std::string mailbox;  // the real path: a symbolic link is committed at its target
    std::string tmpName;  // beside it
    struct stat mailboxStat {};
    PieceReader reader;
    Output tmp;
    bool tmpCreated = false;
    Output mailRead;  // not open when read mail stays in the mailbox
    FILEPOS mailReadStart = 0;
    bool mailReadCreated = false;
    MailboxLock lock;
};

void Tell(HWND window, const char* text) { MessageBox(window, text, nullptr, MB_ICONEXCLAMATION); }

void Yield(HWND window) {
    MSG msg;
    PeekMessage(&msg, window, 0, 0, PM_NOREMOVE);
}

std::string Directory(const std::string& path) {
    const auto slash = path.rfind('/');
    return slash == std::string::npos ? std::string() : path.substr(0, slash + 1);
}

std::string ListLine(int index) {
    const LRESULT length = SendDlgItemMessage(hWndList, kListId, LB_GETTEXTLEN, index, 0);
    if (length <= 0) return {};
    std::string line(static_cast<std::size_t>(length) + 1, '\0');
    const LRESULT got = SendDlgItemMessage(hWndList, kListId, LB_GETTEXT, index, reinterpret_cast<LPARAM>(line.data()));
    line.resize(got > 0 && got <= length ? static_cast<std::size_t>(got) : 0);
    return line;
}

Disposition DispositionOf(int index, bool movesReadMail) {
    const std::string line = ListLine(index);
    if (!line.empty() && line[0] == 'd') return kDropped;
    if (movesReadMail && line.size() > 1 && (line[1] == 'r' || line[1] == 'R')) return kMoved;
    return kKept;
}

bool OpenMailbox(Commit& c) {
    if (CurrentUser.Mailbox.empty()) return false;
    char* real = realpath(CurrentUser.Mailbox.c_str(), nullptr);
    if (real == nullptr) return false;
    c.mailbox = real;
    std::free(real);
    c.tmpName = Directory(c.mailbox) + kTmpMailboxName;
    if (!c.reader.Open(c.mailbox)) return false;
    return fstat(c.reader.Descriptor(), &c.mailboxStat) == 0 && S_ISREG(c.mailboxStat.st_mode);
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

// A read-mail file that does not end with a line end (an append cut short)
// gets one, so that the first moved message starts on a line of its own.
bool EndsWithLineEnd(int fd, FILEPOS size) {
    char last = '\n';
    return size == 0 || (pread(fd, &last, 1, size - 1) == 1 && last == '\n');
}

// The read-mail file, opened for appending (created when missing).  One
// that is the mailbox itself keeps read mail in the mailbox.
bool OpenMailRead(Commit& c) {
    const std::string& name = CurrentUser.MailRead;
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
    const bool needsLineEnd = !EndsWithLineEnd(fd, st.st_size);
    if (!c.mailRead.Adopt(fd, "ab")) return false;
    return !needsLineEnd || c.mailRead.Write("\n");
}

const char* WriteFailure(const Commit& c, const Output* to) {
    return to == &c.tmp ? kTmpWriteFailed : kMailReadWriteFailed;
}

bool Put(Output* to, const std::string& text) { return to == nullptr || to->Write(text); }

// Message i: the bytes from where message i - 1 stopped up to its MsgEnd,
// to where its marks send it.  The pieces of a line longer than a piece are
// held until its line end comes, so that a last line the index saw without
// its line end (a delivery caught half-way) goes to the temporary mailbox,
// with the rest of that delivery, whatever the last message's marks.
const char* CopyMessage(HWND window, Commit& c, int i, long& pieces) {
    const Disposition disposition = DispositionOf(i, c.mailRead.IsOpen());
    Output* to = disposition == kKept ? &c.tmp : disposition == kMoved ? &c.mailRead : nullptr;
    const FILEPOS end = static_cast<std::size_t>(i) < Messages.size() ? Messages[i].MsgEnd : 0;
    std::string piece, line;
    do {
        // No piece reaches past MsgEnd: what lies beyond came after the index.
        const FILEPOS left = end - c.reader.Tell();
        const int most = left > 0 && left < kPieceChars ? static_cast<int>(left) : kPieceChars;
        if (!c.reader.Read(piece, most)) break;
        const bool ended = piece.back() == '\n';
        if (ended && line.empty()) {
            if (!Put(to, piece)) return WriteFailure(c, to);
        } else {
            line += piece;
            if (ended && !Put(to, line)) return WriteFailure(c, to);
            if (ended) line.clear();
        }
        if (++pieces % kPiecesPerYield == 0) Yield(window);
    } while (c.reader.Tell() < end);
    if (!line.empty() && i == MsgCount - 1) to = &c.tmp;
    return Put(to, line) ? nullptr : WriteFailure(c, to);
}

// Step 5: every indexed message to where its marks send it.
const char* CopyMessages(HWND window, Commit& c) {
    long pieces = 0;
    for (int i = 0; i < MsgCount; ++i)
        if (const char* failure = CopyMessage(window, c, i, pieces)) return failure;
    // A mailbox that ends before its index does is no longer the one indexed.
    if (MsgCount > 0 && static_cast<std::size_t>(MsgCount) <= Messages.size() &&
        c.reader.Tell() < Messages[MsgCount - 1].MsgEnd)
        return kMailboxChanged;
    if (c.mailRead.IsOpen() && !c.mailRead.Flush()) return kMailReadWriteFailed;
    if (!c.tmp.Flush()) return kTmpWriteFailed;
    return nullptr;
}

// Takes MAILBOX.lock and an fcntl lock on the mailbox, both or neither,
// waiting a bounded time.  Neither is held while waiting for the other, so
// an agent that takes them in the other order cannot hold us up.
const char* TakeLock(HWND window, const std::string& mailbox, MailboxLock& lock) {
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
        Yield(window);
        std::this_thread::sleep_for(kLockRetry);
    }
}

// Under the lock: the file at the mailbox's name is still the one copied,
// and no shorter than what was copied of it.
bool StillTheMailbox(const Commit& c) {
    struct stat st {};
    return fstat(c.lock.fd, &st) == 0 && st.st_dev == c.mailboxStat.st_dev && st.st_ino == c.mailboxStat.st_ino &&
           st.st_size >= c.reader.Tell();
}

// Step 6: what the mailbox holds after the last indexed message.
bool CopyLateMail(Commit& c) {
    std::string piece;
    if (!c.reader.Seek(c.reader.Tell())) return false;  // past the end seen before
    while (c.reader.Read(piece, kPieceChars))
        if (!c.tmp.Write(piece)) return false;
    return c.tmp.Flush();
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
const char* ReplaceMailbox(HWND window, Commit& c) {
    if (const char* failure = TakeLock(window, c.mailbox, c.lock)) return failure;
    if (!StillTheMailbox(c)) return kMailboxChanged;
    if (!CopyLateMail(c)) return kTmpWriteFailed;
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
    if (fstat(fd, &st) == 0 && st.st_size >= c.mailReadStart && st.st_size <= c.mailReadStart + c.mailRead.written &&
        ftruncate(fd, c.mailReadStart) == 0) {
        fsync(fd);
        if (c.mailReadCreated && c.mailReadStart == 0) unlink(CurrentUser.MailRead.c_str());
    }
    ::close(fd);
}

int Fail(HWND window, Commit& c, const char* text) {
    Abandon(c);
    Tell(window, text);
    return 0;
}

}  // namespace

// The caller's removal of a mailbox the commit left empty, done under the
// locks so that mail delivered meanwhile is not removed with it.  A mailbox
// reached through a symbolic link stays: removing the link would hide the
// mail delivered to its target later.
int RemoveEmptyMailbox(HWND window, const std::string& path) {
    struct stat st {};
    if (lstat(path.c_str(), &st) != 0 || !S_ISREG(st.st_mode) || st.st_size != 0) return 0;
    MailboxLock lock;
    if (TakeLock(window, path, lock) != nullptr) return 0;
    struct stat locked {};
    if (fstat(lock.fd, &locked) != 0 || locked.st_ino != st.st_ino || locked.st_dev != st.st_dev ||
        locked.st_size != 0 || unlink(path.c_str()) != 0)
        return 0;
    SyncDirectory(path);
    return 1;
}

int DeleteMessages(HWND window) {
    Commit c;
    if (!OpenMailbox(c)) return Fail(window, c, kNoMailbox);
    if (!CreateTmpMailbox(c)) return Fail(window, c, kNoTmpFile);
    if (!OpenMailRead(c)) return Fail(window, c, kNoMailRead);
    const char* failure = CopyMessages(window, c);
    if (failure == nullptr) failure = ReplaceMailbox(window, c);
    if (failure != nullptr) return Fail(window, c, failure);
    return 1;
}
