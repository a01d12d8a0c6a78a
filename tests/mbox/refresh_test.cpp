// A refresh after the mailbox grew reads only from its last message on;
// the index and the list it leaves must be those the full re-reading makes.
// A mailbox changed otherwise is indexed anew: the marks go, the user is told.
#include <sys/stat.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "mbox_fixture.h"

namespace {

std::string ReadAll(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream s;
    s << in.rdbuf();
    return s.str();
}

std::string WithCrLf(const std::string& text) {
    std::string out;
    for (std::size_t i = 0; i < text.size(); ++i) {
        if (text[i] == '\n' && (i == 0 || text[i - 1] != '\r')) out += '\r';
        out += text[i];
    }
    return out;
}

struct Snapshot {
    std::vector<std::string> lines;
    std::vector<MsgRecord> records;
};

Snapshot Take(const RecordingView& view) {
    Snapshot s{view.lines, {}};
    for (int i = 0; i < MsgCount; ++i) s.records.push_back(Messages[static_cast<std::size_t>(i)]);
    return s;
}

void ExpectSameRecords(const std::vector<MsgRecord>& got, const std::vector<MsgRecord>& want) {
    ASSERT_EQ(got.size(), want.size());
    for (std::size_t i = 0; i < got.size(); ++i) {
        SCOPED_TRACE("message " + std::to_string(i + 1));
        EXPECT_EQ(got[i].MsgStart, want[i].MsgStart);
        EXPECT_EQ(got[i].FromPos, want[i].FromPos);
        EXPECT_EQ(got[i].CcPos, want[i].CcPos);
        EXPECT_EQ(got[i].SubjectPos, want[i].SubjectPos);
        EXPECT_EQ(got[i].BodyPos, want[i].BodyPos);
        EXPECT_EQ(got[i].MsgEnd, want[i].MsgEnd);
        EXPECT_EQ(got[i].ReplyPos, want[i].ReplyPos);
    }
}

class Refresh : public MboxDir {
protected:
    // The full load of `whole`, then of its first `cut` bytes, then `whole`
    // as mail appended to them and a refresh: the refresh must equal the
    // full load with the lines it kept (marked here) and '*' in the new ones.
    // When the rest made a listed message no message (a From_ line at the
    // end that the bytes after it spoil), the marks cannot stay: a full load.
    void ExpectRefreshEqualsFullLoad(const std::string& whole, std::size_t cut, const Snapshot& full) {
        SCOPED_TRACE("cut at byte " + std::to_string(cut));
        view_ = RecordingView();
        Index(whole.substr(0, cut));
        int kept = MsgCount;
        bool stand = kept <= static_cast<int>(full.records.size());
        for (int i = 0; stand && i < kept; ++i)
            stand = Messages[static_cast<std::size_t>(i)].MsgStart == full.records[static_cast<std::size_t>(i)].MsgStart;
        for (std::string& line : view_.lines) line[0] = 'd';  // a mark that must stay
        const std::vector<std::string> before = view_.lines;
        Append(whole.substr(cut));
        view_.events.clear();
        ASSERT_EQ(IndexMailbox(dir_ + "/mbox", 1, view_), 1);
        EXPECT_EQ(MarksDropped, !stand);
        if (stand) {
            EXPECT_EQ(view_.events, (std::vector<std::string>{"wait", "end"})) << "no full load";
        } else {
            EXPECT_EQ(view_.events, (std::vector<std::string>{"wait", "reset", "removetemp", "end", "told"}));
            EXPECT_EQ(view_.lines, full.lines);
            kept = 0;
        }
        ASSERT_EQ(MsgCount, static_cast<int>(full.records.size()));
        ASSERT_EQ(view_.lines.size(), full.lines.size());
        for (std::size_t i = 0; i < full.lines.size(); ++i) {
            std::string want = full.lines[i];
            if (static_cast<int>(i) < kept)
                want = before[i];
            else if (stand)
                want[2] = '*';
            EXPECT_EQ(view_.lines[i], want) << "line " << i + 1;
        }
        char count[32];
        std::snprintf(count, sizeof count, "%3d Messages", MsgCount);
        EXPECT_EQ(view_.fields[102], count);
        ExpectSameRecords(Take(view_).records, full.records);
        EXPECT_EQ(CurrentMailboxLength, static_cast<FILEPOS>(whole.size()));
    }

    // Cut at every message (every `stride`th one) and inside it.
    void ExpectEveryCut(const std::string& whole, std::size_t stride = 1) {
        view_ = RecordingView();
        Index(whole);
        const Snapshot full = Take(view_);
        std::vector<std::size_t> cuts = {0, whole.size()};
        for (std::size_t i = 0; i < full.records.size(); i += stride) {
            const MsgRecord& r = full.records[i];
            const auto start = static_cast<std::size_t>(r.MsgStart);
            const auto end = static_cast<std::size_t>(r.MsgEnd);
            cuts.push_back(start);                     // at a message boundary
            if (start > 0) cuts.push_back(start - 1);  // the last line without its end
            cuts.push_back(start + 10);                // inside the separator line
            cuts.push_back(start + (end - start) / 2);  // in the middle of a message
        }
        for (const std::size_t cut : cuts)
            if (cut <= whole.size()) ExpectRefreshEqualsFullLoad(whole, cut, full);
    }
};

TEST_F(Refresh, AfterGrowthEqualsTheFullLoadOverTheCorpus) {
    if (!std::filesystem::is_directory(CORPUS_DIR)) GTEST_SKIP() << "no corpus at " << CORPUS_DIR;
    for (const auto& entry : std::filesystem::directory_iterator(CORPUS_DIR)) {
        if (entry.path().extension() != ".mbox") continue;
        SCOPED_TRACE(entry.path().filename().string());
        const std::string text = ReadAll(entry.path());
        ExpectEveryCut(text);
        // The other forms at fewer cuts on the large mailboxes: each cut
        // reads the whole mailbox again.
        const std::size_t stride = text.size() > 100000 ? 9 : 1;
        ExpectEveryCut(WithCrLf(text), stride);
        std::string unended = text;  // the whole mailbox's last line without its end
        while (!unended.empty() && (unended.back() == '\n' || unended.back() == '\r')) unended.pop_back();
        ExpectEveryCut(unended, stride);
    }
}

TEST_F(Refresh, MailboxesMadeOfTheLinesThatMatter) {
    // Separators of each kind, a header never ended, a long line, a From_
    // line that only a later byte makes whole, 0x01 frames.
    const std::vector<std::string> boxes = {
        "From a Mon Jan 13 10:20:30 1992\nFrom: A <a@h>\n\nbody\n\nFrom b Mon Jan 13 10:20:31 1992\nSubject: b\n\nx\n",
        "From a\nSubject: s\n   From indented\nFrom: Q <q@h>\n\nbody\nFrom c\n",
        "From a\nSubject: never ended\nFrom b\nDate: Mon, 13 Jan 92 10:20:30\n",
        "From a\n\nw " + std::string(300, 'l') + "From x Mon Jan 13 10:20:30 1992\n\nFrom y Mon Jan 13 10:20:30 1992\n\n",
        "\x01\x01\x01\x01\nFrom a\n\nbody\n\x01\x01\x01\x01\n\x01\x01\x01\x01\nFrom b\n\nbody\n\x01\x01\x01\x01\n",
        "text before any separator\n\nFrom a Mon Jan 13 10:20:30 1992\n\nbody\n",
        // Cut after "1992", the last line is a From_ line; whole, it is not.
        "From a\n\nbody\n\nFrom x Mon Jan 13 10:20:30 1992 and more\nFrom: Z <z@h>\n",
    };
    for (const std::string& box : boxes) {
        SCOPED_TRACE(box);
        view_ = RecordingView();
        Index(box);
        const Snapshot full = Take(view_);
        for (std::size_t cut = 0; cut <= box.size(); ++cut) ExpectRefreshEqualsFullLoad(box, cut, full);
    }
}

std::string Msg(int n, const std::string& body = "body\n") {
    return "From user" + std::to_string(n) + " Mon Jan 13 10:20:3" + std::to_string(n % 10) + " 1992\nFrom: User " +
           std::to_string(n) + " <u@h>\nSubject: s" + std::to_string(n) + "\n\n" + body;
}

TEST_F(Refresh, MailboxChangedOtherwiseIsIndexedAnewAndTheUserTold) {
    // The last message is longer than the bytes kept from before the old
    // end, so that each of the checks is the one that finds the change.
    std::string long3;
    for (int i = 0; i < 200; ++i) long3 += "line " + std::to_string(i) + " of a long message\n";
    const std::string three = Msg(1) + Msg(2) + Msg(3, long3);
    const std::size_t third = (Msg(1) + Msg(2)).size();
    const auto changed = [&](std::size_t at) {
        std::string text = three;
        text[at] = 'X';
        return text;
    };
    struct Case {
        const char* what;
        std::function<void()> change;
        int lines;
    } cases[] = {
        {"message 1 removed", [&] { Write(Msg(2) + Msg(3, long3)); }, 2},
        {"message 1 removed, mail appended past the old length",
         [&] { Write(Msg(2) + Msg(3, long3) + Msg(4, std::string(200, 'n') + "\n")); }, 3},
        {"message 2 removed", [&] { Write(Msg(1) + Msg(3, long3)); }, 2},
        {"a byte changed just before the old end", [&] { Write(changed(three.size() - 3) + Msg(4)); }, 4},
        {"the first separator changed, the length kept", [&] { Write(changed(5)); }, 3},
        {"the last separator changed, the length kept", [&] { Write(changed(third + 5)); }, 3},
        {"the file replaced by a copy of itself", [&] {
             Write(three, "copy");
             std::filesystem::rename(dir_ + "/copy", dir_ + "/mbox");
         }, 3},
        {"emptied", [&] { Write(""); }, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        view_ = RecordingView();
        Index(three);
        MarkLine(1, MarkOp::Delete, view_);
        ASSERT_EQ(MsgDeleted(), 1);
        Messages.SetCopies(2, 5, Messages[2].HeaderCopy);
        c.change();
        view_.events.clear();
        ASSERT_EQ(IndexMailbox(dir_ + "/mbox", 1, view_), 1);
        EXPECT_TRUE(MarksDropped);
        EXPECT_EQ(view_.events, (std::vector<std::string>{"wait", "reset", "removetemp", "end", "told"}));
        EXPECT_EQ(view_.told, kMarksDropped);
        ASSERT_EQ(view_.lines.size(), static_cast<std::size_t>(c.lines));
        for (const std::string& line : view_.lines) EXPECT_EQ(line.substr(0, 3), "   ") << line;
        EXPECT_EQ(MsgDeleted(), 0);
        EXPECT_EQ(view_.fields[106], "  0 Deleted");
        if (c.lines > 2) EXPECT_EQ(Messages[2].ReadCopy, 0) << "a full load starts without copies";
        ExpectWellFormedIndex(static_cast<FILEPOS>(std::filesystem::file_size(dir_ + "/mbox")), c.lines);
    }
}

TEST_F(Refresh, UnchangedOrGrownMailboxKeepsMarksAndCopies) {
    Index(Msg(1) + Msg(2));
    view_.lines[0][0] = 'd';
    Messages.SetCopies(0, 3, 0);
    Messages.SetCopies(1, 4, 5);
    // Nothing new: the lines, marks and copies stay.
    ASSERT_EQ(IndexMailbox(dir_ + "/mbox", 1, view_), 1);
    EXPECT_FALSE(MarksDropped);
    EXPECT_EQ(view_.lines[0].substr(0, 3), "d  ");
    EXPECT_EQ(Messages[1].ReadCopy, 4);
    // The last message grew (its delivery was caught half-way): its copies
    // show the old text and go; the others stay.
    Append("more of the body\n");
    ASSERT_EQ(IndexMailbox(dir_ + "/mbox", 1, view_), 1);
    EXPECT_EQ(view_.lines.size(), 2u);
    EXPECT_EQ(Messages[0].ReadCopy, 3);
    EXPECT_EQ(Messages[1].ReadCopy, 0);
    EXPECT_EQ(Messages[1].HeaderCopy, 0);
    EXPECT_EQ(view_.told, "");
}

TEST_F(Refresh, ListWithoutLinesIsFilledFromTheStart) {
    // After a full load of a file that is then removed, a refresh finds no
    // file; once mail comes, the refresh lists it with '*' and tells nothing.
    Index(Msg(1));
    std::filesystem::remove(dir_ + "/mbox");
    view_ = RecordingView();
    EXPECT_EQ(IndexMailbox(dir_ + "/mbox", 0, view_), 0);
    Write(Msg(2) + Msg(3));
    ASSERT_EQ(IndexMailbox(dir_ + "/mbox", 1, view_), 1);
    EXPECT_FALSE(MarksDropped);
    ASSERT_EQ(view_.lines.size(), 2u);
    EXPECT_EQ(view_.lines[0].substr(0, 7), "  *  1-");
    EXPECT_EQ(view_.told, "");
}

}  // namespace
