// Messages found again after another program changed the mailbox: their
// identity (separator line and header lines), the refresh that may only
// append, and the search in the present index.
#include "mailbox/listline.h"
#include "mbox_fixture.h"

namespace {

std::string Msg(const std::string& who, const std::string& subject, const std::string& extra = "") {
    return "From " + who + "@example.org Mon Jan 13 10:20:30 1992\nFrom: " + who + " <" + who +
           "@example.org>\nSubject: " + subject + "\n" + extra + "\n" + subject + " text\n";
}

class Locate : public MboxDir {
protected:
    // Where the message of `text`'s index `index` is after the mailbox
    // became `changed`, compared with a full load of `changed`.
    Located Find(const std::string& text, int index, const std::string& changed, MsgRecord& found) {
        Index(text);
        if (changed.empty()) std::filesystem::remove(dir_ + "/mbox");
        else Write(changed);
        std::vector<MsgRecord> records;
        const Located located = LocateMessages(dir_ + "/mbox", {index}, records);
        if (located != Located::Lost) found = records.at(0);
        return located;
    }
};

TEST_F(Locate, MessagesAreFoundByTheirIdentity) {
    const std::string ann = Msg("ann", "Lunch"), bob = Msg("bob", "Minutes"), carol = Msg("carol", "Re: Lunch");
    // Same separator line as Bob's, another header: another message.
    const std::string bobToo = "From bob@example.org Mon Jan 13 10:20:30 1992\nFrom: bob <bob@example.org>\n"
                               "Subject: Other\n\nOther text\n";
    const struct {
        const char* what;
        std::string changed;
        Located located;
        int at;  // the message's index in a full load of the changed file
    } cases[] = {
        {"unchanged", ann + bob + carol, Located::Same, 1},
        {"grown", ann + bob + carol + Msg("dave", "New"), Located::Same, 1},
        {"message 1 removed", bob + carol, Located::Moved, 0},
        {"reordered", carol + Msg("dave", "New") + bob + ann, Located::Moved, 2},
        {"a message of the same separator line before it", bobToo + ann + bob + carol, Located::Moved, 2},
        {"marked by another reader", ann + Msg("bob", "Minutes", "Status: RO\n") + carol, Located::Moved, 1},
        {"another subject", ann + Msg("bob", "Minutes, corrected") + carol, Located::Lost, -1},
        {"removed", ann + carol, Located::Lost, -1},
        {"there twice, neither where it was", bob + ann + carol + bob, Located::Lost, -1},
        {"the mailbox gone", "", Located::Lost, -1},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        MsgRecord found;
        ASSERT_EQ(Find(ann + bob + carol, 1, c.changed, found), c.located);
        EXPECT_EQ(ListedLines(), 3) << "the search leaves the list's lines alone";
        EXPECT_EQ(MsgCount, 3);
        if (c.at < 0) continue;
        RecordingView fresh;
        ASSERT_EQ(IndexMailbox(dir_ + "/mbox", 0, fresh), 1);
        const MsgRecord& want = Messages[static_cast<std::size_t>(c.at)];
        EXPECT_EQ(found.MsgStart, want.MsgStart);
        EXPECT_EQ(found.FromPos, want.FromPos);
        EXPECT_EQ(found.SubjectPos, want.SubjectPos);
        EXPECT_EQ(found.BodyPos, want.BodyPos);
        EXPECT_EQ(found.MsgEnd, want.MsgEnd);
        EXPECT_EQ(found.Identity, want.Identity);
        EXPECT_EQ(FindIndexed(found), c.at);
    }
}

// Two copies of one message: the one where it stood is it.
TEST_F(Locate, OfTwoCopiesTheOneInPlaceIsTaken) {
    const std::string ann = Msg("ann", "Lunch"), bob = Msg("bob", "Minutes");
    MsgRecord found;
    // Ann's message changed in place, Bob's copied after his own.
    ASSERT_EQ(Find(ann + bob, 1, Msg("ann", "Lunck") + bob + bob, found), Located::Moved);
    EXPECT_EQ(found.MsgStart, static_cast<FILEPOS>(ann.size()));
    EXPECT_EQ(FindIndexed(found), 1);
}

// The refresh that a dialog's check makes only appends; anything else it
// leaves as it was and says so.
TEST_F(Locate, GrowthOnlyRefreshChangesNothingElse) {
    const std::string ann = Msg("ann", "Lunch"), bob = Msg("bob", "Minutes");
    Index(ann + bob);
    view_.lines[1][0] = 'd';
    Messages.SetCopies(1, 7, Messages[1].HeaderCopy);
    const FILEPOS length = CurrentMailboxLength;

    Write(bob);
    view_.events.clear();
    EXPECT_EQ(IndexMailbox(dir_ + "/mbox", kRefreshGrown, view_), kNotGrown);
    EXPECT_EQ(view_.events, (std::vector<std::string>{"wait", "end"}));
    EXPECT_EQ(view_.lines.size(), 2u);
    EXPECT_EQ(view_.lines[1].substr(0, 3), "d  ");
    EXPECT_EQ(MsgCount, 2);
    EXPECT_EQ(Messages[1].ReadCopy, 7);
    EXPECT_EQ(Messages[1].MsgStart, static_cast<FILEPOS>(ann.size()));
    EXPECT_EQ(CurrentMailboxLength, length) << "the next check still sees the change";
    EXPECT_FALSE(MarksDropped);

    Write(ann + bob);  // as it was, in the same file
    Append(Msg("carol", "New"));
    EXPECT_EQ(IndexMailbox(dir_ + "/mbox", kRefreshGrown, view_), 1);
    ASSERT_EQ(view_.lines.size(), 3u);
    EXPECT_EQ(view_.lines[1].substr(0, 3), "d  ");
    EXPECT_EQ(view_.lines[2].substr(0, 3), "  *");
    EXPECT_EQ(Messages[1].ReadCopy, 7);

    std::filesystem::remove(dir_ + "/mbox");
    EXPECT_EQ(IndexMailbox(dir_ + "/mbox", kRefreshGrown, view_), kNotGrown);
    EXPECT_EQ(view_.lines.size(), 3u);
    EXPECT_EQ(MsgCount, 3);
}

// The file changes while the growth-only refresh reads it: the index and
// the list go back to what they were.
TEST_F(Locate, GrowthOnlyRefreshGivesUpWhenTheFileChangesUnderIt) {
    const std::string ann = Msg("ann", "Lunch"), bob = Msg("bob", "Minutes");
    Index(ann + bob);
    const MsgRecord before = Messages[1];
    // More than the reader takes in one block, so that it reads again after
    // the file was cut.
    std::string body;
    while (body.size() < 3 * BlockReader::kBlock) body += "a line of the new message\n";
    Append(Msg("carol", "New", "") + body + Msg("dave", "Newer"));
    bool changed = false;
    view_.onYield = [&] {
        if (changed) return;
        changed = true;
        std::filesystem::resize_file(dir_ + "/mbox", 10);  // cut under the reading
    };
    EXPECT_EQ(IndexMailbox(dir_ + "/mbox", kRefreshGrown, view_), kNotGrown);
    view_.onYield = nullptr;
    EXPECT_TRUE(changed);
    EXPECT_EQ(MsgCount, 2);
    EXPECT_EQ(view_.lines.size(), 2u);
    EXPECT_EQ(Messages[1].MsgStart, before.MsgStart);
    EXPECT_EQ(Messages[1].MsgEnd, before.MsgEnd);
    EXPECT_EQ(Messages[1].Identity, before.Identity);
}

}  // namespace
