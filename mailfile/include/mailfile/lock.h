// The lock every writer of a mail file takes, the one delivery agents
// honour: NAME.lock made through liblockfile (whose setgid helper makes it
// in a mail spool where the user cannot create files), under the name the
// user gave and, when that is a symbolic link, under the name it leads to
// as well; and an fcntl write lock on the file itself.  All of them or
// none: nothing is held while waiting, so an agent that takes them in
// another order cannot hold us up, and the wait is bounded.
#pragma once

#include <chrono>
#include <functional>
#include <string>

#include "mailfile/status.h"

namespace mailfile {

// How long a lock is waited for: CORVANE_LOCK_WAIT seconds (up to an
// hour; "0.5" is half a second), else 5 seconds.  For a spool on a slow
// file server, or a delivery agent that holds its lock long.
std::chrono::milliseconds LockWait();

class MailboxLock {
public:
    MailboxLock() = default;
    MailboxLock(const MailboxLock&) = delete;
    MailboxLock& operator=(const MailboxLock&) = delete;
    ~MailboxLock() { Release(); }

    // `path` as the user gave it.  The file is opened read-write, at its
    // resolved name, without following a link there.  `yield` runs between
    // tries, for LockWait() at the most.  kOk (all held; Descriptor() is
    // open on the file), kBusy, kCannotLock, kMissing (it cannot be opened
    // for writing, or is no regular file).
    Status Take(const std::string& path, const std::function<void()>& yield);
    bool Held() const { return fd_ >= 0; }
    int Descriptor() const { return fd_; }
    const std::string& Resolved() const { return resolved_; }
    void Release();

private:
    int TakeDotLocks(const std::string& configured);  // liblockfile's result
    void DropDotLocks();

    int fd_ = -1;
    std::string resolved_;
    std::string dotLocks_[2];  // held lock files; empty when not held
};

// The dot-locks of `path` (under both names) that an earlier process of
// this user made and left behind when it ended: removed, so that delivery
// agents waiting for them go on.  Locks of other users, of live processes
// and without a process id are left alone.  How many were removed.
int RemoveStaleLocks(const std::string& path);

// The file `path` leads to; `path` itself when it cannot be resolved.
std::string ResolvedPath(const std::string& path);

}  // namespace mailfile
