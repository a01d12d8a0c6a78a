/*
 * Turns a status into a phrase that lacks only its subject, by looking it up in one table. The
 * system's reason goes in parentheses between the two halves of an entry; a zero error leaves it
 * out.
 */
#include "mailfile/status.h"

#include <cstring>

namespace mailfile {

namespace {

struct Wording {
    Status status;
    const char* text;
    const char* after = "";  // what follows the system's reason
};

constexpr Wording kTexts[] = {
    {Status::kOk, "was written"},
    {Status::kBusy, "is locked by another program"},
    {Status::kCannotLock, "could not be locked"},
    {Status::kMissing, "is not there"},
    {Status::kNotAFile, "is not a regular file"},
    {Status::kDanglingLink, "is a symbolic link to nowhere; nothing is made through it"},
    {Status::kOtherUser, "belongs to another user"},
    {Status::kCannotOpen, "cannot be written"},
    {Status::kWriteFailed, "could not be written", "; it was left as it was"},
    {Status::kTornEnd, "could not be written",
     " and could not be taken back to its former length: its end may hold part of a message"},
};

}  // namespace

std::string Describe(Status status, int error) {
    for (const Wording& w : kTexts) {
        if (w.status != status) continue;
        std::string text = w.text;
        if (error != 0) text += std::string(" (") + std::strerror(error) + ")";
        // kWriteFailed with ENOSPC gives "could not be written (No space left on device); it was
        // left as it was".
        return text + w.after;
    }
    // Reached for a status without a row in the table.
    return "failed";
}

}  // namespace mailfile
