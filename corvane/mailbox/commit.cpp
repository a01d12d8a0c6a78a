// The commit: the marks of the list lines made permanent.  The mailbox is
// rewritten in place from the first message that changes, through a
// private copy and a journal (rewrite.h), so that it keeps its inode, its
// owner, group and mode, delivery agents that hold it open write into the
// live file, and a commit cut short is finished at the next start.
#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <string_view>

#include "mailbox/mailbox.h"
#include "mailfile/directory.h"
#include "mailfile/fromline.h"
#include "mailfile/lock.h"
#include "rewrite.h"
#include "status.h"

namespace {

// The index and the host's marks, as the commit reads them.
class ListedMessages : public CommitIndex {
public:
    explicit ListedMessages(MailboxHost& host) : host_(host) {}
    int Count() override { return std::min(std::max(MsgCount, 0), static_cast<int>(Messages.size())); }
    FILEPOS Start(int i) override { return Messages[static_cast<std::size_t>(i)].MsgStart; }
    FILEPOS End(int i) override { return Messages[static_cast<std::size_t>(i)].MsgEnd; }
    CommitMark Mark(int i) override {
        const MessageMarks marks = host_.Marks(i);
        return marks.deleted ? CommitMark::kDeleted : marks.read ? CommitMark::kRead : CommitMark::kNone;
    }
    // Read or answered now, and its header does not say so yet.
    unsigned Stamp(int i) override {
        const MessageMarks marks = host_.Marks(i);
        if (!marks.read) return 0;
        const unsigned want = kStatusRead | kStatusOld | (marks.replied ? kStatusAnswered : 0u);
        return (want & ~SeenStatus(static_cast<std::size_t>(i))) != 0 ? want : 0;
    }
    void Yield() override { host_.Yield(); }

private:
    MailboxHost& host_;
};

}  // namespace

// Whether no other process has the file open: a write lease is had only
// then.  The lease goes with the descriptor; while it is held, the signal
// that another opener would send is ignored.
bool OpenedByNoOther(int fd) {
    struct sigaction ignore {}, previous {};
    ignore.sa_handler = SIG_IGN;
    sigemptyset(&ignore.sa_mask);
    sigaction(SIGIO, &ignore, &previous);
    const bool alone = fcntl(fd, F_SETLEASE, F_WRLCK) == 0;
    if (alone) fcntl(fd, F_SETLEASE, F_UNLCK);
    sigaction(SIGIO, &previous, nullptr);
    return alone;
}

// The caller's removal of a mailbox the commit left empty, done under the
// locks so that mail delivered meanwhile is not removed with it, and only
// when no other program has the file open: an agent that locks with fcntl
// alone opens the file first and then waits for the lock, and would write
// into a file no longer in the directory.  A mailbox reached through a
// symbolic link stays: removing the link would hide the mail delivered to
// its target later.
int RemoveEmptyMailbox(MailboxHost& host, const std::string& path) {
    struct stat st {};
    if (lstat(path.c_str(), &st) != 0 || !S_ISREG(st.st_mode) || st.st_size != 0) return 0;
    mailfile::MailboxLock lock;
    if (lock.Take(path, [&host] { host.Yield(); }) != mailfile::Status::kOk) return 0;
    struct stat locked {};
    if (fstat(lock.Descriptor(), &locked) != 0 || locked.st_ino != st.st_ino || locked.st_dev != st.st_dev ||
        locked.st_size != 0 || !OpenedByNoOther(lock.Descriptor()) || unlink(path.c_str()) != 0)
        return 0;
    mailfile::SyncDirectoryOf(path);
    return 1;
}

int CommitMarks(MailboxHost& host, const std::string& mailbox, const std::string& mailRead) {
    ListedMessages index(host);
    const CommitOutcome out = CommitInPlace(mailbox, mailRead, index, mailfile::StartsMessage);
    if (!out.failure.empty()) host.Warn(out.failure.c_str());
    if (!out.note.empty()) host.Warn(out.note.c_str());
    return out.result;
}

void FinishInterruptedCommits(MailboxHost& host, const std::string& mailbox, const std::string& mailRead) {
    for (const std::string& note : RecoverCommits(mailbox, mailRead, [&host] { host.Yield(); }, mailfile::StartsMessage))
        host.Warn(note.c_str());
}
