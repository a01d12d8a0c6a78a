// InitMbox on the layer: the panel's list and count fields on the headless
// backend, as the program's panel holds them.
#include <string>
#include <vector>

#include "mbox_fixture.h"
#include "layer_panel.h"
#include "platform/headless.h"
#include "shell/globals.h"

namespace {

// Asks the list control itself through LB_ messages, so the tests compare what the panel shows,
// not the index behind it. A count of zero or LB_ERR (-1) gives an empty vector, as the loop never
// runs.
std::vector<std::string> ListLines() {
    std::vector<std::string> lines;
    const auto count = SendDlgItemMessage(hWndList, IDC_LIST, LB_GETCOUNT, 0, 0);
    for (LRESULT i = 0; i < count; ++i) {
        const auto length = SendDlgItemMessage(hWndList, IDC_LIST, LB_GETTEXTLEN, static_cast<WPARAM>(i), 0);
        // LB_GETTEXTLEN leaves out the terminating NUL that LB_GETTEXT writes, hence one byte more
        // here; the resize below drops it again so that lines compare equal.
        std::string line(static_cast<std::size_t>(length) + 1, '\0');
        SendDlgItemMessage(hWndList, IDC_LIST, LB_GETTEXT, static_cast<WPARAM>(i), reinterpret_cast<LPARAM>(line.data()));
        line.resize(static_cast<std::size_t>(length));
        lines.push_back(line);
    }
    return lines;
}

std::string Field(int id) {
    char text[64] = {};
    GetDlgItemText(hWndList, id, text, sizeof text);
    return text;
}

class Layer : public MboxDir {
protected:
    // The backend must be installed before the panel's windows are made on it. The arrow set last
    // is the known cursor that the tests expect to find again after InitMbox.
    void SetUp() override {
        MboxDir::SetUp();
        headless::Install();
        ASSERT_TRUE(MakeIndexPanel(1));
        ShowWindow(hWndMain, SW_SHOWNORMAL);
        arrow_ = LoadCursor(0, IDC_ARROW);
        SetCursor(arrow_);
    }
    // IsWindowVisible also depends on the parent windows, which is why SetUp shows the main window
    // first.
    bool ListVisible() const { return IsWindowVisible(GetDlgItem(hWndList, IDC_LIST)) != FALSE; }
    HCURSOR arrow_ = 0;
};

// Neither message has a Status header, and a full load counts both as unread.
const char* const kBox =
    "From a@b Mon Jan 13 10:20:30 1992\nFrom: Ann <a@b>\nSubject: one\n\nbody\n"
    "From c@d Mon Jan 13 10:20:30 1992\nFrom: Cid <c@d>\nSubject: two\n\nbody\n";

TEST_F(Layer, FullLoadFillsTheListAndFields) {
    // What the recording view sees is what the layer's list gets.
    IndexMailbox(Write(kBox), 0, view_);
    const auto want = view_.lines;
    EXPECT_EQ(InitMbox(hWndMain, dir_ + "/mbox", 0), 1);
    EXPECT_EQ(ListLines(), want);
    EXPECT_EQ(Field(IDC_MSGCOUNT), "  2 Messages");
    EXPECT_EQ(Field(IDC_READCOUNT), "  0 Read");
    EXPECT_EQ(Field(IDC_DELCOUNT), "  0 Deleted");
    EXPECT_TRUE(ListVisible());
    EXPECT_EQ(headless::CurrentCursor(), arrow_);
    // A second full load replaces the lines.
    EXPECT_EQ(InitMbox(hWndMain, dir_ + "/mbox", 0), 1);
    EXPECT_EQ(ListLines(), want);
}

TEST_F(Layer, RefreshKeepsMarkedLinesAndAppends) {
    Write(kBox);
    InitMbox(hWndMain, dir_ + "/mbox", 0);
    std::string marked = ListLines()[0];
    // Column 0 is the deleted mark, 1 the read mark, 2 the state. Here the state is blank after
    // the full load, so marking as read turns "   " into " r " and changes this one character
    // only.
    marked[1] = 'r';
    MarkPanelLine(0, MarkOp::Read);
    ASSERT_EQ(ListLines()[0], marked);
    Append("From e@f Mon Jan 13 10:20:30 1992\nSubject: three\n\nbody\n");
    EXPECT_EQ(InitMbox(hWndMain, dir_ + "/mbox", 1), 1);
    const auto lines = ListLines();
    ASSERT_EQ(lines.size(), 3u);
    EXPECT_EQ(lines[0], marked);
    // Three mark columns, "  *" for an appended message, then the number right-aligned in three
    // columns and a dash.
    EXPECT_EQ(lines[2].substr(0, 7), "  *  3-");
    EXPECT_EQ(Field(IDC_MSGCOUNT), "  3 Messages");
}

TEST_F(Layer, MailboxThatCannotBeOpenedLeavesTheListHidden) {
    // Fills the list first, so that the failing loads below have lines and counts to clear.
    InitMbox(hWndMain, Write(kBox), 0);
    for (const std::string& path : {dir_ + "/missing", dir_}) {
        SCOPED_TRACE(path);
        const bool directory = path == dir_;
        // The record of boxes grows over the test, so each pass compares with the count before its
        // own call.
        const std::size_t boxes = headless::Boxes().size();
        // The answer has to be queued beforehand, because the box opens and closes inside
        // InitMbox.
        if (directory) headless::AnswerNextBox(IDOK);
        EXPECT_EQ(InitMbox(hWndMain, path, 0), 0);
        // A directory (a Maildir) is told as such; a missing file is not told.
        ASSERT_EQ(headless::Boxes().size(), boxes + (directory ? 1 : 0));
        if (directory) EXPECT_EQ(headless::Boxes().back().text, dir_ + " is a directory; Corvane reads mbox files.");
        EXPECT_FALSE(ListVisible());
        EXPECT_TRUE(ListLines().empty());
        EXPECT_EQ(Field(IDC_MSGCOUNT), "  0 Messages");
        EXPECT_EQ(Field(IDC_READCOUNT), "  0 Read");
        EXPECT_EQ(Field(IDC_DELCOUNT), "  0 Deleted");
        EXPECT_EQ(headless::CurrentCursor(), arrow_);
    }
}

TEST_F(Layer, MinimizedMainWindowKeepsItsCursor) {
    ShowWindow(hWndMain, SW_SHOWMINIMIZED);
    ASSERT_TRUE(IsIconic(hWndMain));
    EXPECT_EQ(InitMbox(hWndMain, Write(kBox), 0), 1);
    EXPECT_EQ(headless::CurrentCursor(), arrow_);
    EXPECT_EQ(ListLines().size(), 2u);
}

}  // namespace
