// The Carbon copy list of a reply, from the replied message's "Cc:" line
// and its continuation lines, as the compose dialog fills it in.
#include "outgoing/mail.h"
#include "outgoing/outgoing.h"
#include "outgoing_fixture.h"
#include "common/program.h"

namespace {

class CollectTest : public OutgoingTest {
protected:
    void SetUp() override {
        OutgoingTest::SetUp();
        RegisterOutgoingResources(hInst);
    }
    // The Carbon copy field of a reply to message `index`; the dialog is
    // cancelled once it is shown.
    static std::string ReplyCc(int index) {
        nSel = {index};
        nbSel = 1;
        std::string cc;
        headless::SetIdleHook([&] {
            const HWND dialog = headless::ActiveWindow();
            char text[4096] = {};
            GetDlgItemText(dialog, IDC_MAIL_CC, text, sizeof text);
            cc = text;
            headless::Press(GetDlgItem(dialog, IDCANCEL));
        });
        EXPECT_EQ(Mail(0, 'r'), 0);
        headless::SetIdleHook(nullptr);
        return cc;
    }
};

TEST_F(CollectTest, TakesTheAddressesOfTheLineAndItsContinuations) {
    const std::string longName(140, 'n');
    const struct {
        const char* name;
        std::string header;  // the lines from "Cc:" on
        std::string list;
    } cases[] = {
        {"names and comments add nothing",
         "Cc: Ann Lee <ann@example.org>, bob@example.org (Bob)\n   carl@example.org\n\n",
         "ann@example.org, bob@example.org, carl@example.org"},
        {"continuation lines", "Cc: a@x,b@y\n\tc@z, Dee <d@w>,\n e@v\nSubject: s\n\n", "a@x, b@y, c@z, d@w, e@v"},
        // the commas between addresses separate, not those of a quoted name
        {"a quoted name with a comma", "Cc: \"Lee, Ann\" <ann@x>, \"Roe, Bo\" <bo@y>\n\n", "ann@x, bo@y"},
        {"a group's members", "Cc: team: a@x, b@y;, c@z\n\n", "a@x, b@y, c@z"},
        {"the next field ends the list", "Cc: a@x\nX-Note: b@y\n\n", "a@x"},
        {"the mailbox's end ends it", "Cc: (Ann) ann@x", "ann@x"},
        {"nothing but names", "Cc: Ann Lee\n\n", ""},
        {"CR LF", "Cc: <a@x>,\r\n b@y\r\n\r\n", "a@x, b@y"},
        // what is no address is not offered: a blank or a control inside
        {"a forged field inside brackets", "Cc: <boss@x\tBcc: spy@evil.org>, <a\x1b]0;x@y>, c@z\n\n", "c@z"},
        // a line longer than a piece: the address past the first 127
        // characters is taken whole
        {"a long line", "Cc: \"" + longName + "\" <far@example.org>, near@x\n\n", "far@example.org, near@x"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Mailbox("From ann Mon Jan 13 10:20:30 1992\nFrom: Ann <ann@x>\n" + c.header);
        ASSERT_EQ(MsgCount, 1);
        EXPECT_EQ(ReplyCc(0), c.list);
    }
}

// Every message of the corpus that has a "Cc:" line gives a list of bare
// addresses (an at sign, no brackets, commas or blanks), ", " between.
TEST_F(CollectTest, CorpusCcLinesGiveAddressLists) {
    int lists = 0;
    for (const auto& entry : std::filesystem::directory_iterator(CORPUS_DIR)) {
        if (entry.path().extension() != ".mbox") continue;
        CurrentUser.Mailbox = entry.path().string();
        QuietView view;
        IndexMailbox(CurrentUser.Mailbox, 0, view);
        for (int i = 0; i < MsgCount; ++i) {
            if (Messages[static_cast<std::size_t>(i)].CcPos == 0) continue;
            const std::string list = ReplyCc(i);
            SCOPED_TRACE(entry.path().filename().string() + " message " + std::to_string(i + 1) + ": " + list);
            ++lists;
            if (list.empty()) continue;
            std::size_t start = 0;
            for (;;) {
                const std::size_t end = list.find(", ", start);
                const std::string address = list.substr(start, end - start);
                EXPECT_NE(address.find('@'), std::string::npos);
                EXPECT_EQ(address.find_first_of("<>, \t\n"), std::string::npos);
                if (end == std::string::npos) break;
                start = end + 2;
            }
        }
    }
    EXPECT_GT(lists, 10);
}

}  // namespace
