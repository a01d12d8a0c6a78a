// The edit file from the compose dialog's fields (CreateHeaderFile), the
// Send command arriving while Send is disabled, and the two templates.
#include <functional>
#include <regex>

#include "core/state.h"
#include "outgoing/mail.h"
#include "outgoing/outgoing.h"
#include "outgoing_fixture.h"
#include "resources/resources.h"
#include "common/program.h"

namespace {

// Sets the fields of a compose dialog with no user present and compares the edit file made from
// them, byte by byte, with the text expected; further tests check a disabled Send and the layout
// of both dialog templates. Fields puts text into the dialog, and Create calls CreateHeaderFile
// and reads back the file that the global EditFile then names. The sender, host name, mailbox and
// reply ids are globals too, so tests set them before Create. Tests that go through Mail must
// install an idle hook first, because the hook is what works and closes the dialog while Mail is
// running.
class ComposeFields : public OutgoingTest {
protected:
    // The templates must be registered before CreateDialog can find IDD_COMPOSE. The dialog gets
    // no dialog procedure, so its fields hold just what a test puts there.
    void SetUp() override {
        OutgoingTest::SetUp();
        RegisterOutgoingResources(hInst);
        dialog_ = CreateDialog(hInst, IDD_COMPOSE, 0, nullptr);
        ASSERT_NE(dialog_, 0u);
    }
    // Undoes SetUp in reverse: the dialog goes before the base fixture's own state.
    void TearDown() override {
        DestroyWindow(dialog_);
        OutgoingTest::TearDown();
    }
    // Sets all four fields on each call, so an empty argument also clears what an earlier case
    // left in the shared dialog.
    void Fields(const std::string& to, const std::string& cc, const std::string& bcc, const std::string& subject) {
        SetDlgItemText(dialog_, IDC_MAIL_TO, to.c_str());
        SetDlgItemText(dialog_, IDC_MAIL_CC, cc.c_str());
        SetDlgItemText(dialog_, IDC_MAIL_BCC, bcc.c_str());
        SetDlgItemText(dialog_, IDC_MAIL_SUBJECT, subject.c_str());
    }
    // Creates the edit file; its text, or "(none)" when it was not created.
    std::string Create(const char* include = nullptr, int messages = 0, char mode = 'm') {
        // With messages at 0, include is the path of a text file; with 1 it is a list of message
        // numbers such as "1". The ">" prefix goes along with any include, even in mode 'f', where
        // the expected text shows that it is not used.
        const std::string* name = CreateHeaderFile(dialog_, EditFile, include, messages, include ? ">" : nullptr, mode);
        if (name == nullptr) return "(none)";
        // Compares addresses: the result must point to EditFile itself, which by now holds the new
        // file's name.
        EXPECT_EQ(name, &EditFile);
        return Read(EditFile);
    }

    HWND dialog_ = 0;
};

TEST_F(ComposeFields, TheHeaderHoldsTheFieldsWhole) {
    const std::string hundred(100, 't');
    const std::string longName(150, 'N');
    // The comma in "Miller, David" belongs to a quoted name and does not separate addresses. Up to
    // the comma after David's address the Cc line has 72 columns; the next address and its comma
    // would bring it to 96, past 78, so it moves to a line that starts with four blanks.
    const std::string cc = "linux-kernel@vger.kernel.org, \"Miller, David\" <davem@davemloft.net>, "
                           "eric.dumazet@gmail.com, Tom Herbert <therbert@google.com>";
    // The text is the whole file: From is there even when all fields are empty, an empty field
    // gives no line, and one blank line ends the header.
    const struct {
        const char* name;
        std::vector<std::string> fields;  // To, Cc, Bcc, Subject
        std::string realName;
        std::string text;
    } cases[] = {
        {"all fields empty", {"", "", "", ""}, "Ann Lee", "From: \"Ann Lee\" <alee@pc7.lab>\n\n"},
        {"short fields, as typed",
         {"bob, carl", " dan@x ", "eve@x", "Minutes"},
         "Ann Lee",
         "From: \"Ann Lee\" <alee@pc7.lab>\nTo: bob, carl\nCc:  dan@x \nBcc: eve@x\nSubject: Minutes\n\n"},
        {"a long address is not cut", {hundred, "", "", ""}, "Ann Lee",
         "From: \"Ann Lee\" <alee@pc7.lab>\nTo: " + hundred + "\n\n"},
        // folded at the commas between addresses, within 78 columns
        {"a long address list is folded", {"", cc, "", ""}, "Ann Lee",
         "From: \"Ann Lee\" <alee@pc7.lab>\n"
         "Cc: linux-kernel@vger.kernel.org, \"Miller, David\" <davem@davemloft.net>,\n"
         "    eric.dumazet@gmail.com, Tom Herbert <therbert@google.com>\n\n"},
        {"a long subject is whole", {"", "", "", longName}, "Ann Lee",
         "From: \"Ann Lee\" <alee@pc7.lab>\nSubject: " + longName + "\n\n"},
        {"a long sender line is written whole", {"", "", "", "s"}, longName,
         "From: \"" + longName + "\" <alee@pc7.lab>\nSubject: s\n\n"},
        {"quotes and backslashes of the real name", {"", "", "", ""}, "Ann \"Nan\" Lee\\Roe",
         "From: \"Ann \\\"Nan\\\" Lee\\\\Roe\" <alee@pc7.lab>\n\n"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // The real name is written between quotes, so a quote or backslash inside it gets a
        // backslash in front, as the last case shows.
        CurrentUser.RealName = c.realName;
        Fields(c.fields[0], c.fields[1], c.fields[2], c.fields[3]);
        EXPECT_EQ(Create(), c.text);
    }
    EXPECT_TRUE(NewBoxes().empty());
}

// The sender's address: machine.domain, else whichever is set, else this
// host's own name; never "user@." or "user@.domain".
TEST_F(ComposeFields, TheSenderIsAValidAddress) {
    // An empty real name still leaves its pair of quotes in the From line.
    CurrentUser.RealName.clear();
    Fields("", "", "", "");
    Machine.clear();
    Domain = "example.org";
    EXPECT_EQ(Create(), "From: \"\" <alee@example.org>\n\n");
    Machine = "pc7";
    Domain.clear();
    EXPECT_EQ(Create(), "From: \"\" <alee@pc7>\n\n");
    Machine.clear();
    const std::string text = Create();
    // The host's own name differs from machine to machine, so only its form is checked: parts of
    // letters, digits and hyphens joined by single dots. An empty host, or one that starts with a
    // dot, does not match.
    const std::regex form("From: \"\" <alee@[A-Za-z0-9-]+(\\.[A-Za-z0-9-]+)*>\n\n");
    EXPECT_TRUE(std::regex_match(text, form)) << text;
}

// A reply names the message it answers; other compositions do not.
TEST_F(ComposeFields, AReplyCarriesInReplyToAndReferences) {
    Fields("bob@x", "", "", "Re: plan");
    ReplyInReplyTo = "<c@x>";
    ReplyReferences = "<a@x> <b@x> <c@x>";
    // Only mode 'r' writes the two id lines. The 'm' call below runs with the same ids still set
    // and must leave them out.
    EXPECT_EQ(Create(nullptr, 0, 'r'),
              "From: \"Ann Lee\" <alee@pc7.lab>\nTo: bob@x\nSubject: Re: plan\nIn-Reply-To: <c@x>\n"
              "References: <a@x> <b@x> <c@x>\n\n");
    EXPECT_EQ(Create(nullptr, 0, 'm'), "From: \"Ann Lee\" <alee@pc7.lab>\nTo: bob@x\nSubject: Re: plan\n\n");
    // The ids are globals and would otherwise outlast this test.
    ReplyInReplyTo.clear();
    ReplyReferences.clear();
}

// The replied message's ids go into the reply's header only as message
// ids: nothing else of those fields, and never folded so that a line starts
// with what reads like a field.
TEST_F(ComposeFields, AReplyWritesOnlyTheMessageIdsOfTheOriginal) {
    // "References: " and this id take 102 columns. An id is not split, so the line stays long and
    // the next id goes to a folded line of its own.
    const std::string longId = "<" + std::string(76, 'a') + "@example.com>";  // 90 characters
    // References is built from the ids in the original's References, or from its In-Reply-To when
    // there are none, followed by its Message-ID. An id with a blank or control character inside
    // is dropped whole. Without an id in Message-ID neither line is written, even though the last
    // case has <a@x> in References.
    const struct {
        const char* name;
        std::string header;  // of the replied message
        std::string ids;     // In-Reply-To and References of the reply
    } cases[] = {
        {"a forged Bcc after a long id", "Message-ID: <q1@example.com>\nReferences: " + longId + " Bcc: spy@evil.org\n",
         "In-Reply-To: <q1@example.com>\nReferences: " + longId + "\n    <q1@example.com>\n"},
        {"a forged Cc in the Message-ID", "Message-ID: <q1@example.com> Cc: spy@evil.org\n",
         "In-Reply-To: <q1@example.com>\nReferences: <q1@example.com>\n"},
        {"comments and folds", "Message-ID: (id)\n <q1@example.com>\nReferences: <a@x> (first)\n\t<b@x>\n",
         "In-Reply-To: <q1@example.com>\nReferences: <a@x> <b@x> <q1@example.com>\n"},
        {"an id with a control character or a blank", "Message-ID: <q1@example.com>\nReferences: <a\x1b@x> <b c@x> <d@x>\n",
         "In-Reply-To: <q1@example.com>\nReferences: <d@x> <q1@example.com>\n"},
        {"In-Reply-To naming one message", "Message-ID: <q1@x>\nIn-Reply-To: <p@x> (Ann's)\n",
         "In-Reply-To: <q1@x>\nReferences: <p@x> <q1@x>\n"},
        {"no message id at all", "Message-ID: Bcc: spy@evil.org\nReferences: <a@x>\n", ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Each case replaces the mailbox, so it has to be indexed again before message 0 is
        // selected.
        Write("mbox", "From ann Mon Jan 13 10:20:30 1992\nFrom: Ann <ann@x>\nSubject: plan\n" + c.header + "\nbody\n");
        QuietView view;
        IndexMailbox(CurrentUser.Mailbox, 0, view);
        nSel = {0};
        // the compose dialog's reply set-up, then the edit file's header
        headless::SetIdleHook([&] {
            // Create writes from the fixture's own dialog, not from the one Mail opened; the two
            // share only the global reply ids. It has to run before Cancel, while the reply is
            // still being composed.
            const HWND compose = headless::ActiveWindow();
            Create(nullptr, 0, 'r');
            headless::Press(GetDlgItem(compose, IDCANCEL));
        });
        Mail(0, 'r');
        headless::SetIdleHook(nullptr);
        const std::string text = Read(EditFile);
        const std::size_t from = text.find("In-Reply-To:");
        // Cuts from In-Reply-To up to and including the line end before the blank line. Without
        // that field the result is empty, which is what the last case expects.
        EXPECT_EQ(from == std::string::npos ? std::string() : text.substr(from, text.find("\n\n") + 1 - from), c.ids);
    }
}

// The fields a reply fills hold no line end or other control character of
// the original, decoded or not.
TEST_F(ComposeFields, AReplyFillsItsFieldsWithPlainText) {
    // The control characters come both raw and encoded: =0D=0A and =1B turn into CR LF and ESC
    // only once the subject is decoded. In From and Cc the first address is malformed and the
    // second is good, so only the second may reach the reply.
    Write("mbox", "From ann Mon Jan 13 10:20:30 1992\n"
                  "From: <ann@x\x1b]0;t\x07>, Ann <ann@x>\n"
                  "Subject: =?UTF-8?Q?plan=0D=0ABcc:_spy@evil.org=1B[2J?= \x1b[31mred\n"
                  "Cc: <boss@x Bcc: spy@evil.org>, carl@x\n\nbody\n");
    QuietView view;
    IndexMailbox(CurrentUser.Mailbox, 0, view);
    nSel = {0};
    std::string to, cc, subject;
    // The fields are read inside the hook because the dialog is gone once Mail returns.
    headless::SetIdleHook([&] {
        const HWND compose = headless::ActiveWindow();
        to = WholeFieldText(compose, IDC_MAIL_TO);
        cc = WholeFieldText(compose, IDC_MAIL_CC);
        subject = WholeFieldText(compose, IDC_MAIL_SUBJECT);
        headless::Press(GetDlgItem(compose, IDCANCEL));
    });
    Mail(0, 'r');
    headless::SetIdleHook(nullptr);
    EXPECT_EQ(to, "ann@x");
    EXPECT_EQ(cc, "carl@x");
    // Each control character becomes one blank: CR LF gives the two blanks before "Bcc:", and the
    // blank plus ESC before "[31m" gives two more. The text stays on one line, so "Bcc:" remains
    // part of the subject.
    EXPECT_EQ(subject, "RE:  plan  Bcc: spy@evil.org [2J  [31mred");
}

// File names are numbered by Sequence, which moves on with each call, so a new composition does
// not overwrite an earlier one.
TEST_F(ComposeFields, EachCallMakesANewPrivateFile) {
    Fields("bob", "", "", "");
    Create();
    EXPECT_EQ(EditFile, TempName(1));
    Create();
    EXPECT_EQ(EditFile, TempName(2));
    EXPECT_TRUE(std::filesystem::exists(TempName(1)));  // earlier edit files stay
    // Only the owner may read and write the file, since it holds the text of a letter.
    EXPECT_EQ(std::filesystem::status(EditFile).permissions() & std::filesystem::perms::all,
              std::filesystem::perms::owner_read | std::filesystem::perms::owner_write);

    // A file of that name that is a link to elsewhere is not written through.
    Write("elsewhere", "keep\n");
    // Puts a link under the name that the third call will use. Creation must refuse a name that
    // exists, or the text would land in "elsewhere".
    std::filesystem::create_symlink(Path("elsewhere"), TempName(3));
    ExpectBoxes(1);
    EXPECT_EQ(Create(), "(none)");
    EXPECT_EQ(NewBoxes(), std::vector<std::string>{"Could not create TMP file."});
    EXPECT_EQ(headless::Boxes().back().owner, dialog_);
    EXPECT_EQ(Read(Path("elsewhere")), "keep\n");
    // The failed call has used up its number as well: EditFile names the third file and Sequence
    // stands at 4.
    EXPECT_EQ(EditFile, TempName(3));
    EXPECT_EQ(Sequence, 4);
}

TEST_F(ComposeFields, IncludedTextAndSignature) {
    Write("mbox", "From ann Mon Jan 13 10:20:30 1992\nFrom: Ann <ann@x>\nSubject: s\n\nbody\n");
    QuietView view;
    IndexMailbox(CurrentUser.Mailbox, 0, view);
    Write("notes", "line one\n" + std::string(200, 'n') + "\nno line end");
    Write("sig", "-- \nAnn\n");
    Fields("bob", "", "", "");
    const std::string head = "From: \"Ann Lee\" <alee@pc7.lab>\nTo: bob\n\n";

    CurrentUser.Signature = Path("sig");
    // Two line ends come before the signature. Here the first one closes the file's unfinished
    // last line and the second makes the blank line.
    EXPECT_EQ(Create(Path("notes").c_str(), 0), head + "line one\n" + std::string(200, 'n') + "\nno line end\n\n-- \nAnn\n");
    // The quoted block brings its own blank line at the end, so with the signature's two line ends
    // three blank lines come before "-- ".
    EXPECT_EQ(Create("1", 1, 'r'), head + ">From: Ann <ann@x>\n>Subject: s\n>\n>body\n\n\n\n-- \nAnn\n");
    // a forward takes no signature
    EXPECT_EQ(Create("1", 1, 'f'),
              head + "ORIGINALLY From ann Mon Jan 13 10:20:30 1992\nFrom: Ann <ann@x>\nSubject: s\n\nbody\n\n");
    EXPECT_TRUE(NewBoxes().empty());

    // A part that cannot be opened costs one message box and its own text only; the file is still
    // made with the header and the other parts.
    const struct {
        const char* name;
        std::string include;
        int messages;
        std::string signature;
        std::string mailbox;
        std::string text;
        std::string box;
    } failures[] = {
        {"include file missing", Path("none"), 0, Path("sig"), Path("mbox"), head + "\n\n-- \nAnn\n",
         "Could not open include file."},
        {"mailbox missing", "1", 1, Path("sig"), Path("gone"), head + "\n\n-- \nAnn\n", "Could not open mailbox."},
        {"signature missing", "1", 1, Path("nosig"), Path("mbox"),
         head + ">From: Ann <ann@x>\n>Subject: s\n>\n>body\n\n", "Could not open signature file."},
    };
    for (const auto& f : failures) {
        SCOPED_TRACE(f.name);
        CurrentUser.Signature = f.signature;
        // The index made above stays in place, so message 1 is still known when the mailbox path
        // leads nowhere.
        CurrentUser.Mailbox = f.mailbox;
        ExpectBoxes(1);
        EXPECT_EQ(Create(f.include.c_str(), f.messages, 'm'), f.text);
        EXPECT_EQ(NewBoxes(), std::vector<std::string>{f.box});
        EXPECT_EQ(headless::Boxes().back().owner, dialog_);
    }
}

// Fields, the real name and an include file in an 8-bit charset are
// written in UTF-8 like the rest of the file, so that the editor shows the
// sender's name and the quoted subject alike.
TEST_F(ComposeFields, EightBitTextIsWrittenInUtf8) {
    // The byte EB followed by a blank is not valid UTF-8, so it is taken as Latin-1 and written as
    // the two bytes C3 AB.
    CurrentUser.RealName = "Zo\xeb Zwei";  // an older settings file in Latin-1
    // The first line is Latin-1 and the second is already UTF-8. The charset is therefore not
    // chosen once for the whole file: E9 becomes C3 A9, while the bytes of the second line stay as
    // they are.
    Write("notes", "Caf\xe9 cr\xe8me\nGr\u00fc\u00dfe\n");
    Fields("\"M\xfcller\" <m@x>", "", "", "RE:  Caf\xe9 cr\xe8me");
    EXPECT_EQ(Create(Path("notes").c_str(), 0),
              "From: \"Zo\u00eb Zwei\" <alee@pc7.lab>\nTo: \"M\u00fcller\" <m@x>\nSubject: RE:  Caf\u00e9 cr\u00e8me\n\n"
              "Caf\u00e9 cr\u00e8me\nGr\u00fc\u00dfe\n");
    // Text that is UTF-8 already must pass through unchanged and not be converted a second time.
    CurrentUser.RealName = "Zo\u00eb Zwei";
    Fields("", "", "", "Gr\u00fc\u00dfe");
    EXPECT_EQ(Create(), "From: \"Zo\u00eb Zwei\" <alee@pc7.lab>\nSubject: Gr\u00fc\u00dfe\n\n");
}

// Send's command while the button is disabled (before Edit, in a new
// message or in the include dialog) sends nothing, not even the file that
// EditFile names from an earlier composition.
TEST_F(OutgoingTest, SendWhileDisabledSendsNothing) {
    RegisterOutgoingResources(hInst);
    CurrentUser.Editor = "corvane-pad";
    // EditFile names a complete message with a recipient, so a Send that got through would have
    // something to send.
    EditFile = Write("earlier", "From: x\nTo: old@x\n\nan earlier message\n");
    // One step runs per idle call, on the window active at that moment. Pressing Include opens a
    // second dialog, so the third step gets that one, and the fourth is back in the compose
    // dialog.
    std::vector<std::function<void(HWND)>> steps = {
        [](HWND dlg) {
            EXPECT_FALSE(IsWindowEnabled(GetDlgItem(dlg, IDOK)));
            // Sends the command straight to the dialog, past the disabled button, so the dialog's
            // own handling has to turn it down. The depth afterwards shows that it did not close.
            SendMessage(dlg, WM_COMMAND, IDOK, 0);
            EXPECT_EQ(headless::DialogDepth(), 1);
            headless::Type(GetDlgItem(dlg, IDC_MAIL_TO), "bob@x");
        },
        [](HWND dlg) { headless::Press(GetDlgItem(dlg, IDC_MAIL_INCLUDE)); },
        [](HWND inc) {
            EXPECT_EQ(headless::DialogDepth(), 2);
            SendMessage(inc, WM_COMMAND, IDOK, 0);
            EXPECT_EQ(headless::DialogDepth(), 2);
            headless::Press(GetDlgItem(inc, IDCANCEL));
        },
        [](HWND dlg) { headless::Press(GetDlgItem(dlg, IDCANCEL)); },
    };
    std::size_t next = 0;
    headless::SetIdleHook([&] {
        // The index moves on before the step's body runs. If a step opens a dialog whose idle
        // calls come back here, they go on with the next step and do not repeat this one.
        if (next < steps.size()) steps[next++](headless::ActiveWindow());
    });
    EXPECT_EQ(Mail(0, 'm'), 0);
    headless::SetIdleHook(nullptr);
    // Shows that the whole sequence ran, so the empty lists below do not come from a dialog that
    // closed early.
    EXPECT_EQ(next, steps.size());
    EXPECT_TRUE(headless::Boxes().empty());
    EXPECT_TRUE(headless::Execs().empty());
    // Cancelling leaves the earlier file's name in place.
    EXPECT_EQ(EditFile, Path("earlier"));
}

// The templates as the dialogs are laid out: every control at its place,
// with its kind, text and style.
TEST(OutgoingTemplates, EveryControlAtItsPlace) {
    RegisterOutgoingResources(hInst);
    struct Item {
        const char* kind;
        const char* text;
        int id;  // -1: a label without an id
        int x, y, cx, cy;
    };
    // The ids are written as numbers, not as the resource constants, so a changed constant shows
    // up as a difference; Send is 1 (IDOK) and Cancel is 2 (IDCANCEL). The order counts too: in a
    // dialog template it sets the tab order, and a label's access key moves to the control after
    // it.
    const struct {
        int resource;
        const char* caption;
        int x, y, cx, cy;
        std::vector<Item> items;
    } dialogs[] = {
        {IDD_COMPOSE, "Mail / Reply Message", 13, 37, 185, 110,
         {{"STATIC", "&To:", -1, 5, 4, 12, 11},
          {"EDIT", "", 107, 55, 2, 125, 12},
          {"STATIC", "C&arbon copy:", -1, 5, 19, 43, 10},
          {"EDIT", "", 112, 55, 17, 125, 12},
          {"STATIC", "&Blind cc:", -1, 5, 35, 31, 11},
          {"EDIT", "", 113, 55, 32, 125, 12},
          {"STATIC", "S&ubject:", -1, 5, 50, 35, 12},
          {"EDIT", "", 108, 55, 47, 125, 12},
          {"STATIC", "Files:", -1, 5, 65, 35, 10},
          {"STATIC", "", 115, 55, 65, 125, 10},
          {"BUTTON", "Reply to a&ll", 116, 55, 78, 125, 10},
          {"BUTTON", "&Edit", 104, 5, 92, 32, 15},
          {"BUTTON", "&Include...", 105, 41, 92, 32, 15},
          {"BUTTON", "Attac&h...", 114, 77, 92, 32, 15},
          {"BUTTON", "&Send", 1, 113, 92, 32, 15},
          {"BUTTON", "&Cancel", 2, 149, 92, 31, 15}}},
        {IDD_INCLUDE, "Include message", 33, 49, 175, 62,
         {{"STATIC", "&File:", 101, 6, 6, 14, 9},
          {"EDIT", "", 107, 45, 4, 124, 12},
          {"STATIC", "or", 109, 6, 16, 25, 9},
          {"STATIC", "&Message:", 102, 6, 26, 32, 8},
          {"EDIT", "", 108, 45, 24, 124, 12},
          {"BUTTON", "&Edit", 104, 6, 43, 40, 15},
          {"BUTTON", "&Send", 1, 67, 43, 40, 15},
          {"BUTTON", "&Cancel", 2, 128, 43, 40, 15}}},
    };
    for (const auto& d : dialogs) {
        const DLGTEMPLATE* t = core::FindDialogResource(hInst, d.resource);
        // Stops here on a missing template, because the checks below read through the pointer.
        ASSERT_NE(t, nullptr) << d.resource;
        EXPECT_STREQ(t->caption, d.caption);
        EXPECT_EQ((std::vector<int>{t->x, t->y, t->cx, t->cy}), (std::vector<int>{d.x, d.y, d.cx, d.cy}));
        // Compares with the bit itself and not with zero, because WS_CAPTION is made of two bits
        // and both must be set.
        for (DWORD bit : {WS_POPUP, WS_CAPTION, WS_SYSMENU, DS_MODALFRAME}) EXPECT_EQ(t->style & bit, bit);
        // The sizes must agree before the loop uses one index for both lists.
        ASSERT_EQ(t->items.size(), d.items.size()) << d.caption;
        for (std::size_t i = 0; i < d.items.size(); ++i) {
            const DLGITEMTEMPLATE& got = t->items[i];
            const Item& want = d.items[i];
            SCOPED_TRACE(std::string(d.caption) + ": " + want.text + " " + std::to_string(want.id));
            EXPECT_STREQ(got.className, want.kind);
            EXPECT_STREQ(got.text, want.text);
            EXPECT_EQ(got.id, want.id);
            EXPECT_EQ((std::vector<int>{got.x, got.y, got.cx, got.cy}),
                      (std::vector<int>{want.x, want.y, want.cx, want.cy}));
            EXPECT_EQ(got.style & (WS_CHILD | WS_VISIBLE), WS_CHILD | WS_VISIBLE);
            // Send must therefore be disabled by the dialog's code at run time, since the template
            // leaves it enabled.
            EXPECT_EQ(got.style & WS_DISABLED, 0u);  // nothing starts disabled
            const std::string kind = want.kind;
            if (kind == "EDIT") {
                // ES_AUTOHSCROLL lets a field take text wider than its box, such as a long address
                // list.
                EXPECT_EQ(got.style & (WS_BORDER | WS_TABSTOP | ES_AUTOHSCROLL), WS_BORDER | WS_TABSTOP | ES_AUTOHSCROLL);
                EXPECT_EQ(got.style & ES_MULTILINE, 0u);
            } else if (kind == "BUTTON") {
                // none is the default button; "Reply to all" is the one check box
                EXPECT_EQ(got.style & BS_TYPEMASK, want.id == IDC_MAIL_ALL ? BS_AUTOCHECKBOX : BS_PUSHBUTTON);
                EXPECT_EQ(got.style & WS_TABSTOP, WS_TABSTOP);
            } else {
                // SS_LEFT is zero, so the type can only be checked by masking out the other style
                // bits and comparing.
                EXPECT_EQ(got.style & SS_TYPEMASK, SS_LEFT);
            }
        }
    }
}

}  // namespace
