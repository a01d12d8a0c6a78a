// The commit: the marks of the list lines made permanent.  The mailbox is
// rewritten in place from the first message that changes, through a
// private copy and a journal (rewrite.h), so that it keeps its inode, its
// owner, group and mode, delivery agents that hold it open write into the
// live file, and a commit cut short is finished at the next opening.
#include <algorithm>
#include <string_view>

#include "mailbox/mailbox.h"
#include "mailfile/fromline.h"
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

int SettleMailbox(MailboxHost& host, const std::string& mailbox, const std::string& mailRead) {
    const RecoveryOutcome out =
        RecoverCommits(mailbox, mailRead, [&host] { host.Yield(); }, mailfile::StartsMessage);
    for (const std::string& note : out.notes) host.Warn(note.c_str());
    return out.pending ? 0 : 1;
}

int CommitMarks(MailboxHost& host, const std::string& mailbox, const std::string& mailRead) {
    // The commit is a door too: one cut short before is finished first,
    // and while one is left unfinished this one does not begin.
    if (SettleMailbox(host, mailbox, mailRead) == 0) return 0;
    ListedMessages index(host);
    const CommitOutcome out = CommitInPlace(mailbox, mailRead, index, mailfile::StartsMessage);
    if (!out.failure.empty()) host.Warn(out.failure.c_str());
    if (!out.note.empty()) host.Warn(out.note.c_str());
    return out.result;
}
