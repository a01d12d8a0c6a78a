// The outgoing-mail routines over small files: a mailbox indexed with the
// program's own code, the current user and the system settings, a TEMP
// directory of the test's own, and the headless backend for the message
// boxes, the yields and the programs started.
#pragma once

#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "mailbox/mailbox.h"
#include "outgoing/outgoing.h"
#include "platform/headless.h"
#include "settings/inifile.h"

class QuietView : public MboxView {
public:
    void BeginWait() override {}
    void ResetList() override { lines = 0; }
    int ListLines() override { return lines; }
    void AddLine(const char*) override { ++lines; }
    void SetCounter(Counter, const char*) override {}
    void Yield() override {}
    void RemoveTemp() override {}
    void Failed() override {}
    void EndWait() override {}
    int lines = 0;
};

class OutgoingTest : public ::testing::Test {
protected:
    void SetUp() override {
        headless::Install();
        char templ[] = "/tmp/corvane-outgoing-XXXXXX";
        ASSERT_NE(mkdtemp(templ), nullptr);
        dir_ = templ;
        std::filesystem::create_directory(dir_ + "/temp");
        setenv("TEMP", (dir_ + "/temp").c_str(), 1);
        Sequence = 1;
        MsgCount = 0;
        ClearListedMarks();
        Messages.clear();
        EditFile.clear();
        CurrentUser = UserRecord{};
        CurrentUser.UserName = "alee";
        CurrentUser.RealName = "Ann Lee";
        CurrentUser.Mailbox = dir_ + "/mbox";
        Machine = "pc7";
        Domain = "lab";
        Mailer = "corvane-send";
    }
    void TearDown() override {
        unsetenv("TEMP");
        std::error_code ec;
        std::filesystem::remove_all(dir_, ec);
    }

    std::string Path(const std::string& name) const { return dir_ + "/" + name; }
    std::string Write(const std::string& name, const std::string& text) const {
        std::ofstream(Path(name), std::ios::binary) << text;
        return Path(name);
    }
    static std::string Read(const std::string& path) {
        std::ifstream in(path, std::ios::binary);
        std::ostringstream text;
        text << in.rdbuf();
        return text.str();
    }
    // Writes and indexes the mailbox.
    void Mailbox(const std::string& text) {
        Write("mbox", text);
        QuietView view;
        IndexMailbox(CurrentUser.Mailbox, 0, view);
    }
    // The texts of the message boxes shown since the last call.
    std::vector<std::string> NewBoxes() {
        std::vector<std::string> texts;
        const auto& boxes = headless::Boxes();
        for (std::size_t i = seenBoxes_; i < boxes.size(); ++i) texts.push_back(boxes[i].text);
        seenBoxes_ = boxes.size();
        return texts;
    }
    // Answers the next `n` message boxes with OK.
    static void ExpectBoxes(int n) {
        for (int i = 0; i < n; ++i) headless::AnswerNextBox(IDOK);
    }

    std::string dir_;
    std::size_t seenBoxes_ = 0;
};
