// How an operation on a mail file ended: one enum for the lock, opening
// and appending, and one routine that words it.  Each routine says which
// of these it returns.
#pragma once

#include <string>

namespace mailfile {

enum class Status {
    kOk,
    kBusy,          // another program held a lock for the whole wait
    kCannotLock,    // no lock file can be made beside the file
    kMissing,       // the file (or its directory) is not there
    kNotAFile,      // a directory, a device, a FIFO
    kDanglingLink,  // a symbolic link to nowhere: nothing is made through it
    kOtherUser,     // the file belongs to another user
    kCannotOpen,    // it cannot be opened for writing
    kWriteFailed,   // a write failed; what was written is taken back
    kTornEnd,       // a write failed and could not be taken back
};

// What happened, as a predicate for the caller's subject ("The mailbox"
// + " is locked by another program"), with the system's reason in
// brackets when `error` (an errno) is given.
std::string Describe(Status status, int error = 0);

}  // namespace mailfile
