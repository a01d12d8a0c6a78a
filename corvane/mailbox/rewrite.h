// The commit in place: the mailbox file keeps its inode, owner, group and
// mode, and is written only from the first message that changes, and only
// once the new content is safe on disk elsewhere.
//
// 1. Without locks, the new content from the first changed message on (the
//    kept messages; the moved ones go to the read-mail file) is written to
//    a private copy in the user's state directory, beside a journal; both
//    are flushed to disk, and so are the moved messages.
// 2. Holding the mailbox lock, the commit checks that the mailbox is still
//    the file indexed and that each listed message from the first changed
//    one on still starts where the index has it, with the same separator
//    line; adds what arrived after the index to the copy; records in the
//    journal that the rewrite begins; writes the copy over the mailbox from
//    where it starts, truncates, flushes, and removes the journal.
// 3. Before the mailbox is opened or left (at start, File > Open, Change
//    User, Reload, the new-mail check and the commit itself), an
//    unfinished journal is carried to its end the same way,
//    taking what was appended to the mailbox since, so that a commit cut
//    short at any moment leaves the old mailbox or the new one, followed by
//    whatever was delivered meanwhile.
#pragma once

#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/platform.h"

// What the commit reads of a message's marks.
enum class CommitMark { kNone, kRead, kDeleted };

// The index and the marks, as the commit sees them.
class CommitIndex {
public:
    virtual ~CommitIndex() = default;
    virtual int Count() = 0;              // messages indexed
    virtual FILEPOS Start(int i) = 0;     // where message i's separator line starts
    virtual FILEPOS End(int i) = 0;       // where message i ends
    virtual CommitMark Mark(int i) = 0;
    // The read state (status.h) to stamp into message i when it stays, 0
    // when its header is to stay as it is.
    virtual unsigned Stamp(int i) { (void)i; return 0; }
    virtual void Yield() = 0;
};

// Whether `line` (the start of a line, its line end included when it has
// one) begins a message, the line before it being empty or blank
// (`afterBlank`) or not: the index's rule, for mail that arrived after it.
using StartsMessageRule = std::function<bool(std::string_view line, bool afterBlank)>;

struct CommitOutcome {
    int result = 0;        // 1 after a completed commit
    std::string failure;   // why not (or what is left for the next opening), for the user
    std::string note;      // to tell the user after a completed commit
};

// Commits the marks of `index` to the mailbox `mailbox` (as the user gave
// it); moved messages go to `mailRead` (empty: read mail stays).
CommitOutcome CommitInPlace(const std::string& mailbox, const std::string& mailRead, CommitIndex& index,
                            const StartsMessageRule& startsMessage);

// What the door to a mailbox found: what to tell the user, and whether a
// commit of it is left unfinished (then nothing may be written over it).
struct RecoveryOutcome {
    std::vector<std::string> notes;
    bool pending = false;
};

// Carries every unfinished commit of `mailbox` to its end, or gives it up
// where that is safe: a journal that no longer fits the file, or that is
// damaged, is never written back, and its copy is kept for the user.
// Removes the locks of the mailbox and of `mailRead` that an ended process
// of this user left.
RecoveryOutcome RecoverCommits(const std::string& mailbox, const std::string& mailRead,
                               const std::function<void()>& yield, const StartsMessageRule& startsMessage);
