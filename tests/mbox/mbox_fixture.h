// Indexing small mailboxes without the windowing layer: a view that records
// what indexing did to the list, the count fields, the cursor and the yields.
#pragma once

#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "mailbox/mailbox.h"

// It holds the lines, so the marks are changed on it too (MarkLine).
class RecordingView : public MboxView, public LineView {
public:
    std::string Line(int index) override { return lines.at(static_cast<std::size_t>(index)); }
    void Replace(int index, const std::string& line) override { lines.at(static_cast<std::size_t>(index)) = line; }
    void BeginWait() override {
        events.push_back("wait");
        hidden = true;
        linesAtWait = lines.size();
    }
    void ResetList() override { events.push_back("reset"); lines.clear(); }
    int ListLines() override { return static_cast<int>(lines.size()); }
    void AddLine(const char* line) override { lines.emplace_back(line); }
    // Kept under the panel's field ids: 102 messages, 105 read, 106 deleted.
    void SetCounter(Counter counter, const char* text) override {
        const int id = counter == Counter::Messages ? 102 : counter == Counter::Read ? 105 : 106;
        fields[id] = text;
        if (id == 102) countHistory.emplace_back(text);
    }
    void Yield() override {
        ++yields;
        if (onYield) onYield();
    }
    void RemoveTemp() override { events.push_back("removetemp"); }
    void Failed() override { events.push_back("failed"); }
    void EndWait() override { events.push_back("end"); hidden = false; }
    void Tell(const char* text) override {
        events.push_back("told");
        told = text;
    }
    void DropAdded() override {
        events.push_back("dropped");
        lines.resize(linesAtWait);
    }

    std::vector<std::string> lines;
    std::map<int, std::string> fields;
    std::vector<std::string> events;
    std::string told;  // the last text the user was told
    bool hidden = false;
    long yields = 0;
    std::vector<std::string> countHistory;  // what field 102 showed, in order
    std::function<void()> onYield;
    std::size_t linesAtWait = 0;
};

class MboxDir : public ::testing::Test {
protected:
    void SetUp() override {
        char templ[] = "/tmp/corvane-mbox-XXXXXX";
        ASSERT_NE(mkdtemp(templ), nullptr);
        dir_ = templ;
        MsgCount = 0;
        ClearListedMarks();
        Messages.clear();
    }
    void TearDown() override {
        std::error_code ec;
        std::filesystem::remove_all(dir_, ec);
    }
    std::string Write(const std::string& text, const std::string& name = "mbox") const {
        const std::string path = dir_ + "/" + name;
        std::ofstream(path, std::ios::binary) << text;
        return path;
    }
    void Append(const std::string& text, const std::string& name = "mbox") const {
        std::ofstream(dir_ + "/" + name, std::ios::binary | std::ios::app) << text;
    }
    // Full load (refresh 0) or refresh of `text` written to the mailbox.
    int Index(const std::string& text, int refresh = 0) { return IndexMailbox(Write(text), refresh, view_); }

    std::string dir_;
    RecordingView view_;
};

// The index must cover the file exactly: each message ends where the next
// begins, the last one at the file's end, positions ordered and inside.
inline void ExpectWellFormedIndex(FILEPOS fileLength, int lines) {
    ASSERT_LE(static_cast<std::size_t>(MsgCount), Messages.size());
    EXPECT_EQ(lines, MsgCount);
    for (int i = 0; i < MsgCount; ++i) {
        const MsgRecord& r = Messages[static_cast<std::size_t>(i)];
        SCOPED_TRACE("message " + std::to_string(i + 1));
        EXPECT_LE(0, r.MsgStart);
        EXPECT_LT(r.MsgStart, r.MsgEnd);
        EXPECT_LE(r.MsgEnd, fileLength);
        for (FILEPOS p : {r.FromPos, r.CcPos, r.SubjectPos, r.BodyPos, r.ReplyPos})
            if (p != 0) {
                EXPECT_LT(r.MsgStart, p);
                EXPECT_LT(p, r.MsgEnd);
            }
        if (i + 1 < MsgCount)
            EXPECT_EQ(r.MsgEnd, Messages[static_cast<std::size_t>(i) + 1].MsgStart);
        else
            EXPECT_EQ(r.MsgEnd, fileLength);
    }
}
