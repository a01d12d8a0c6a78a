// Appending a message to a mail file whole: under the delivery agents'
// lock, after what the file ends with, flushed to disk, and taken back to
// the file's former length when anything fails, so that the file never
// holds part of a message and nothing is written under another program's
// lock.  A file made here is 0600 and never made through a symbolic link;
// an existing one must be a regular file of this user (reached through a
// link when the link's target is there: it is locked under both names).
#pragma once

#include <functional>
#include <string>
#include <string_view>

#include "mailfile/blockio.h"
#include "mailfile/lock.h"
#include "mailfile/status.h"

namespace mailfile {

// How a new message is set apart from what the file ends with.
enum class Separation {
    // On a line of its own: for a message copied as it is, whose first
    // line may be a separator of the older form, which after an empty
    // line would no longer start a message.
    kOwnLine,
    // After an empty line as well, as every mailbox reader expects: for a
    // record that starts with a well-formed From_ line.
    kEmptyLine,
};

// The line ends to write before a new message, `tail` being the file's
// last bytes (up to two; none for an empty file).
std::string_view Lead(std::string_view tail, Separation how);
// The same for the file open as `fd`, `size` long.
std::string LeadAt(int fd, Offset size, Separation how);

// Makes a missing file that is to receive mail: 0600, never through a
// symbolic link, its directory flushed.  kOk (`created` tells whether it
// was made here), kMissing (its directory is not there), kDanglingLink,
// kCannotOpen (`error` says why).
Status CreateIfMissing(const std::string& path, bool& created, int* error = nullptr);

// A mail file held for appending, from Open until it is released.
class Appending {
public:
    Appending() = default;
    Appending(const Appending&) = delete;
    Appending& operator=(const Appending&) = delete;
    ~Appending() { Release(); }

    // Makes the file when it is missing and takes its lock (waited for
    // LockWait()).  kOk; kBusy, kCannotLock; kMissing (its directory is not
    // there), kDanglingLink, kNotAFile, kOtherUser, kCannotOpen (Error()
    // says why).  A file made here is removed again when it cannot be had.
    Status Open(const std::string& path, const std::function<void()>& yield);
    int Descriptor() const { return lock_.Descriptor(); }
    Offset Before() const { return before_; }  // the length when the lock was taken
    bool Created() const { return created_; }  // made by Open
    int Error() const { return error_; }
    const std::string& Resolved() const { return lock_.Resolved(); }

    // Writes `bytes` at the end and flushes them to disk: kOk; else the
    // file is taken back (kWriteFailed, or kTornEnd when it could not be).
    Status Append(std::string_view bytes);
    // Takes the file back to its length before anything was appended,
    // flushed; a file made here goes again.  kOk or kTornEnd.
    Status TakeBack();
    void Release();

private:
    MailboxLock lock_;
    std::string path_;
    Offset before_ = 0;
    bool created_ = false;
    int error_ = 0;
};

// Where an append went: the file's length before and after it.
struct AppendSpan {
    Offset before = -1;
    Offset after = -1;
    bool created = false;  // the append made the file
};

// Appends `message` whole to `path`, set apart as `how` says.  The
// statuses of Appending::Open and Append.
Status AppendMessage(const std::string& path, std::string_view message, Separation how,
                     const std::function<void()>& yield, AppendSpan* span = nullptr, int* error = nullptr);

// Takes back an append that turned out not to be wanted (the message it
// recorded did not go), unless something was appended after it.  kOk when
// it was taken back; kBusy, kCannotLock, kMissing; kWriteFailed when the
// file changed since (it is left alone); kTornEnd.
Status TakeBackAppend(const std::string& path, const AppendSpan& span, const std::function<void()>& yield);

}  // namespace mailfile
