// Sending: the modification test, the mailer copy with its split address
// lines, the sent-mail record, the mailer's command line; AddressLines; and
// the sent-mail file read back as a mailbox.
#include <regex>

#include "mime.h"
#include "outgoing/mail.h"
#include "outgoing_fixture.h"

namespace {

const std::regex kDateLine("Date: [A-Z][a-z]{2}, [0-9]{2} [A-Z][a-z]{2} [0-9]{4} [0-9:]{8} [-+][0-9]{4}( \\([A-Za-z]+\\))?\n");
const std::regex kFromLine("From (\\S+) [A-Z][a-z]{2} [A-Z][a-z]{2} [ 0-9][0-9] [0-9:]{8} [0-9]{4}\n");
const std::regex kIdLine("Message-ID: <[^<>@ ]+@pc7\\.lab>\n");

// The text with each "Date: ..." line replaced by "Date: *", the date of
// each From_ line by "*" and the value of a Message-ID of this host by "*".
std::string WithoutDates(const std::string& text) {
    const std::string dated = std::regex_replace(std::regex_replace(text, kDateLine, "Date: *\n"), kFromLine, "From $1 *\n");
    return std::regex_replace(dated, kIdLine, "Message-ID: *\n");
}

class SendTest : public OutgoingTest {
protected:
    // An edit file as the editor left it; `before` is its length before
    // editing (a length it never had, unless told).
    bool Send(const std::string& edited, char mode = 'm', FILEPOS before = -1) {
        EditFile = Write("edit.txt", edited);
        editName_ = EditFile;
        return SendMailMessage(before, mode);
    }
    std::string MailerCopy() const { return EditFile == editName_ ? std::string() : Read(EditFile); }

    std::string editName_;
};

const char* const kEdited =
    "From: \"Ann Lee\" <alee@pc7.lab>\n"
    "To: bob, carl\n"
    "Subject: Minutes\n"
    "\n"
    "See you Tuesday.\n";

TEST_F(SendTest, WritesTheMailerCopyAndTheRecordAndStartsTheMailer) {
    CurrentUser.MailSent = Path("sent");
    EXPECT_TRUE(Send(kEdited));
    EXPECT_TRUE(NewBoxes().empty());
    EXPECT_EQ(EditFile, TempName(1));  // EditFile now names the mailer copy
    EXPECT_EQ(WithoutDates(MailerCopy()),
              "X-Mailer: Corvane V1.01\nDate: *\nMessage-ID: *\nFrom: \"Ann Lee\" <alee@pc7.lab>\nTo: bob\n    carl\n"
              "Subject: Minutes\n\nSee you Tuesday.\n");
    EXPECT_EQ(WithoutDates(Read(Path("sent"))),
              "From alee@pc7.lab *\nX-Mailer: Corvane V1.01\nDate: *\nMessage-ID: *\n" + std::string(kEdited) + "\n");
    EXPECT_EQ(std::filesystem::status(Path("sent")).permissions() & std::filesystem::perms::all,
              std::filesystem::perms::owner_read | std::filesystem::perms::owner_write);
    EXPECT_EQ(Read(editName_), kEdited);  // the edit file stays as it was
    ASSERT_EQ(headless::Execs().size(), 1u);
    EXPECT_EQ(headless::Execs()[0].commandLine, "corvane-send -t -f " + EditFile);
    EXPECT_EQ(headless::Execs()[0].cmdShow, SW_MINIMIZE);
    EXPECT_EQ(std::filesystem::status(EditFile).permissions() & std::filesystem::perms::all,
              std::filesystem::perms::owner_read | std::filesystem::perms::owner_write);

    // A second sending appends a second record of the same form.
    const std::string once = WithoutDates(Read(Path("sent")));
    Send(kEdited);
    EXPECT_EQ(WithoutDates(Read(Path("sent"))), once + once);
}

TEST_F(SendTest, SplitsTheFirstAddressFieldsOneAddressALine) {
    const struct {
        const char* name;
        std::string edited;
        std::string copyBody;  // the mailer copy after its X-Mailer and Date lines
    } cases[] = {
        {"To and Cc", "To: bob, carl\nCc: dan\n\nx\n", "To: bob\n    carl\nCc: dan\n\nx\n"},
        // split at the commas between addresses, never at blanks
        {"a display name", "To: bob, Ann Lee <ann@x.org>\n\n", "To: bob\n    Ann Lee <ann@x.org>\n\n"},
        {"a comma inside a quoted name", "To: \"Lee, Ann\" <ann@x.org>, bob\n\n",
         "To: \"Lee, Ann\" <ann@x.org>\n    bob\n\n"},
        {"a comma inside a comment", "Cc: ann@x.org (Lee, Ann), bob@y\n\n", "Cc: ann@x.org (Lee, Ann)\n    bob@y\n\n"},
        {"a group is one entry", "To: team: a@x, b@y;, c@z\n\n", "To: team: a@x, b@y;\n    c@z\n\n"},
        {"blanks alone do not split", "To:  bob carl\n\n", "To: bob carl\n\n"},
        {"commas without blanks, tabs", "Bcc: a,b\tc ,d\n\n", "Bcc: a\n    b\tc\n    d\n\n"},
        // a field folded by the program or the editor is taken whole
        {"continuation lines", "To: a@x,\n    b@y,\n\tc@z\nSubject: s\n\n", "To: a@x\n    b@y\n    c@z\nSubject: s\n\n"},
        {"a second To line passes", "To: a, b\nTo: c, d\n\n", "To: a\n    b\nTo: c, d\n\n"},
        {"lower case passes", "to: bob, carl\n\n", "to: bob, carl\n\n"},
        {"To in the body passes", "Subject: s\n\nTo: bob, carl\n", "Subject: s\n\nTo: bob, carl\n"},
        {"a line of blanks does not end the header", "Subject: s\n   \nCc: a, b\n\n",
         "Subject: s\n   \nCc: a\n    b\n\n"},
        {"an empty value gives no line", "To:\nCc: ,\n\nbody\n", "\nbody\n"},
        {"no line end at the end", "To: bob\n\nlast line", "To: bob\n\nlast line\n"},
        {"CR LF from the editor", "To: a, b\r\n\r\nx\r\n", "To: a\n    b\n\r\nx\r\n"},
        // a line longer than a piece is split whole, not cut inside an address
        {"a long To line", "To: " + std::string(120, 'a') + "@x, second@y\n\n",
         "To: " + std::string(120, 'a') + "@x\n    second@y\n\n"},
        // a continuation line belongs to its field, whatever it reads like
        {"a continuation reading like Bcc", "To: boss@x\nReferences: <a@x>\n    Bcc: spy@evil.org <q@x>\n\n",
         "To: boss@x\nReferences: <a@x>\n    Bcc: spy@evil.org <q@x>\n\n"},
        {"a continuation reading like Cc, no Cc before", "To: boss@x\nIn-Reply-To: <a@x>\n\tCc: spy@evil.org\n\n",
         "To: boss@x\nIn-Reply-To: <a@x>\n\tCc: spy@evil.org\n\n"},
        {"a piece of a long line is no header line",
         "Subject: " + std::string(118, 's') + "To: a, b\n\nx\n",
         "Subject: " + std::string(118, 's') + "To: a, b\n\nx\n"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Send(c.edited);
        EXPECT_EQ(WithoutDates(MailerCopy()), "X-Mailer: Corvane V1.01\nDate: *\nMessage-ID: *\n" + c.copyBody);
    }
}

// The last line is written once to each, with or without its line end;
// the record's closing line end then ends it.
TEST_F(SendTest, TheLastLineWithoutALineEnd) {
    CurrentUser.MailSent = Path("sent");
    Send("To: bob\n\nlast line");
    EXPECT_EQ(WithoutDates(MailerCopy()), "X-Mailer: Corvane V1.01\nDate: *\nMessage-ID: *\nTo: bob\n\nlast line\n");
    EXPECT_EQ(WithoutDates(Read(Path("sent"))),
              "From alee@pc7.lab *\nX-Mailer: Corvane V1.01\nDate: *\nMessage-ID: *\nTo: bob\n\nlast line\n\n");
}

// The record is the message as it goes out: the same Date and Message-ID
// as the mailer copy, its text encoded and folded, the body labelled, so
// that the user's own message threads and reads right.
TEST_F(SendTest, TheRecordIsTheMessageAsSent) {
    CurrentUser.MailSent = Path("sent");
    const std::string subject = "Gr\xc3\xbc\xc3\x9f" "e aus K\xc3\xb6ln, " + std::string(30, 'x') +
                                " \xe6\x97\xa5\xe6\x9c\xac\xe8\xaa\x9e\xe3\x81\xae\xe4\xbb\xb6\xe5\x90\x8d";
    Send("From: \"Ann L\xc3\xa9\xc3\xa9\" <alee@pc7.lab>\nTo: bob, carl\nSubject: " + subject +
         "\n\nCaf\xc3\xa9 at ten.\rFrom the minutes.\n");
    const std::string copy = MailerCopy();
    const std::string record = Read(Path("sent"));
    const auto line = [](const std::string& text, const char* name) {
        const std::size_t at = text.find(std::string("\n") + name);
        return at == std::string::npos ? std::string() : text.substr(at + 1, text.find('\n', at + 1) - at - 1);
    };
    EXPECT_NE(line(copy, "Message-ID: <"), "");
    EXPECT_EQ(line(record, "Message-ID: "), line(copy, "Message-ID: "));
    EXPECT_EQ(line(record, "Date: "), line(copy, "Date: "));
    const std::string header = record.substr(0, record.find("\n\n"));
    for (std::size_t at = 0, end; at < header.size(); at = end + 1) {
        end = header.find('\n', at);
        if (end == std::string::npos) end = header.size();
        EXPECT_LE(end - at, 78u) << header.substr(at, end - at);
        for (std::size_t i = at; i < end; ++i) EXPECT_LT(static_cast<unsigned char>(header[i]), 0x80u) << header;
    }
    EXPECT_NE(header.find("\nTo: bob, carl\n"), std::string::npos) << header;
    EXPECT_NE(header.find("\nContent-Type: text/plain; charset=UTF-8\n"), std::string::npos) << header;
    EXPECT_NE(record.find("\n\nCaf\xc3\xa9 at ten.\n>From the minutes.\n\n"), std::string::npos) << record;
    const mime::Message read = mime::ParseMessage(record);
    EXPECT_EQ(read.subject, subject);
    EXPECT_EQ(read.from, "Ann L\xc3\xa9\xc3\xa9 <alee@pc7.lab>");
    EXPECT_EQ(read.text, "Caf\xc3\xa9 at ten.\n>From the minutes.\n\n");

    // A Message-ID the user wrote is the one: no second one of ours.
    Send("To: bob\nMessage-ID: <own@pc7.lab>\n\nx\n");
    EXPECT_EQ(WithoutDates(MailerCopy()), "X-Mailer: Corvane V1.01\nDate: *\nTo: bob\nMessage-ID: *\n\nx\n");
}

// Files named by Attach lines: the mailer copy keeps the lines for the
// mailer, the record is the multipart message the mailer makes of them;
// a file that cannot be read stops everything before anything is written.
TEST_F(SendTest, AttachedFilesGoIntoTheRecordAndAMissingOneStopsTheSending) {
    CurrentUser.MailSent = Path("sent");
    std::string pdf = "%PDF-1.4\n";
    for (int i = 0; i < 300; ++i) pdf += static_cast<char>(i);
    Write("report.pdf", pdf);
    const std::string odd = Path("Gr\xc3\xbc\xc3\x9f" "e.txt");
    Write("Gr\xc3\xbc\xc3\x9f" "e.txt", "hello\n");
    const std::string edited = "From: \"Ann Lee\" <alee@pc7.lab>\nTo: bob\nSubject: Files\nAttach: " +
                               Path("report.pdf") + "\nAttach: " + odd + "\n\nSee the files.\n";
    EXPECT_TRUE(Send(edited));
    EXPECT_TRUE(NewBoxes().empty());
    EXPECT_NE(MailerCopy().find("\nAttach: " + Path("report.pdf") + "\nAttach: " + odd + "\n"), std::string::npos);
    const std::string record = Read(Path("sent"));
    const std::string header = record.substr(0, record.find("\n\n"));
    EXPECT_EQ(header.find("Attach"), std::string::npos) << header;
    EXPECT_NE(header.find("\nMIME-Version: 1.0\nContent-Type: multipart/mixed; boundary=\"=_"), std::string::npos) << header;
    const mime::Message read = mime::ParseMessage(record);
    EXPECT_EQ(read.text, "See the files.\n");
    ASSERT_EQ(read.attachments.size(), 2u);
    EXPECT_EQ(read.attachments[0].name, "report.pdf");
    EXPECT_EQ(read.attachments[0].type, "application/pdf");
    EXPECT_EQ(read.attachments[0].size, pdf.size());
    EXPECT_EQ(read.attachments[1].name, "Gr\xc3\xbc\xc3\x9f" "e.txt");
    EXPECT_EQ(read.attachments[1].type, "text/plain");

    // Gone before Send: told by name; no copy, no record, no mailer.
    const std::string before = Read(Path("sent"));
    const std::size_t execs = headless::Execs().size();
    ExpectBoxes(1);
    EXPECT_FALSE(Send("From: a@pc7.lab\nTo: bob\nAttach: " + Path("gone.pdf") + "\n\nx\n"));
    const auto boxes = NewBoxes();
    ASSERT_EQ(boxes.size(), 1u);
    EXPECT_NE(boxes[0].find(Path("gone.pdf")), std::string::npos) << boxes[0];
    EXPECT_NE(boxes[0].find("Nothing was sent."), std::string::npos) << boxes[0];
    EXPECT_EQ(EditFile, editName_);
    EXPECT_EQ(Read(Path("sent")), before);
    EXPECT_EQ(headless::Execs().size(), execs);
}

TEST_F(SendTest, RefusesAnUnchangedFileExceptForAForward) {
    CurrentUser.MailSent = Path("sent");
    const FILEPOS size = static_cast<FILEPOS>(std::string(kEdited).size());
    ExpectBoxes(1);
    EXPECT_FALSE(Send(kEdited, 'm', size));
    EXPECT_EQ(NewBoxes(), std::vector<std::string>{"File has not been modified"});
    EXPECT_EQ(EditFile, editName_);
    EXPECT_TRUE(headless::Execs().empty());
    EXPECT_FALSE(std::filesystem::exists(Path("sent")));
    EXPECT_EQ(Sequence, 1);

    EXPECT_TRUE(Send(kEdited, 'f', size));  // a forward needs no change
    EXPECT_TRUE(NewBoxes().empty());
    EXPECT_EQ(headless::Execs().size(), 1u);
}

TEST_F(SendTest, FailuresAreToldAndStopWhatTheyMust) {
    // The edit file is gone.
    ExpectBoxes(1);
    EditFile = Path("missing");
    EXPECT_FALSE(SendMailMessage(-1, 'm'));
    EXPECT_EQ(NewBoxes(), std::vector<std::string>{"Could not open created message file."});
    EXPECT_EQ(EditFile, Path("missing"));

    // The mailer copy cannot be made: EditFile names it all the same.
    setenv("TEMP", Path("no-such-dir").c_str(), 1);
    ExpectBoxes(1);
    EXPECT_FALSE(Send(kEdited));
    EXPECT_EQ(NewBoxes(), std::vector<std::string>{"Could not create TMP file."});
    EXPECT_EQ(EditFile, Path("no-such-dir") + "/tmp0001.tqx");
    EXPECT_EQ(Sequence, 2);
    EXPECT_TRUE(headless::Execs().empty());
    setenv("TEMP", Path("temp").c_str(), 1);

    // The sent-mail file cannot be opened: sent without a record.
    CurrentUser.MailSent = Path("no-such-dir/sent");
    ExpectBoxes(1);
    EXPECT_TRUE(Send(kEdited));
    EXPECT_EQ(NewBoxes(), std::vector<std::string>{"Could not access Mail sent file.\n" + Path("no-such-dir/sent")});
    EXPECT_NE(MailerCopy().find("To: bob\n    carl\n"), std::string::npos);
    EXPECT_EQ(headless::Execs().size(), 1u);

    // A sent-mail file that is a symbolic link to nowhere is not made
    // through it; one to the user's own file is appended to, as every
    // mail file is.
    std::filesystem::create_symlink(Path("nowhere"), Path("dangling"));
    CurrentUser.MailSent = Path("dangling");
    ExpectBoxes(1);
    EXPECT_TRUE(Send(kEdited));
    EXPECT_EQ(NewBoxes(), std::vector<std::string>{"Could not access Mail sent file.\n" + Path("dangling")});
    EXPECT_FALSE(std::filesystem::exists(Path("nowhere")));
    Write("target", "");
    std::filesystem::create_symlink(Path("target"), Path("link"));
    CurrentUser.MailSent = Path("link");
    EXPECT_TRUE(Send(kEdited));
    EXPECT_TRUE(NewBoxes().empty());
    EXPECT_EQ(Read(Path("target")).rfind("From alee@pc7.lab ", 0), 0u);
    EXPECT_TRUE(std::filesystem::is_symlink(Path("link")));

    // The mailer cannot be started: told; nothing counts as sent, and the
    // record written before it is taken back.
    CurrentUser.MailSent = Path("sent");
    Write("sent", "From a@b Mon Jan  6 14:05:09 1992\nSubject: old\n\nold\n\n");
    Mailer = Path("no-such-mailer");
    headless::SetExecRun(true);
    ExpectBoxes(1);
    EXPECT_FALSE(Send(kEdited));
    headless::SetExecRun(false);
    EXPECT_EQ(NewBoxes(), std::vector<std::string>{"Could not start the mailer program."});
    EXPECT_EQ(Read(Path("sent")), "From a@b Mon Jan  6 14:05:09 1992\nSubject: old\n\nold\n\n");
    for (const auto& b : headless::Boxes()) {
        EXPECT_EQ(b.owner, 0u);
        EXPECT_EQ(b.caption, "Error");
        EXPECT_EQ(b.flags & MB_ICONMASK, MB_ICONEXCLAMATION);
    }
}

TEST_F(SendTest, TheMailerCopysNameIsOneArgument) {
    std::filesystem::create_directory(Path("my temp"));
    setenv("TEMP", Path("my temp").c_str(), 1);
    Mailer = "corvane-send --mbox /x/out";
    Send(kEdited);
    ASSERT_EQ(headless::Execs().size(), 1u);
    EXPECT_EQ(headless::Execs()[0].argv,
              (std::vector<std::string>{"corvane-send", "--mbox", "/x/out", "-t", "-f", Path("my temp/tmp0001.tqx")}));
}

TEST(AddressLinesTest, OneLinePerAddress) {
    const struct {
        const char* value;
        const char* lines;
    } cases[] = {
        {" bob, carl,dan", "To: bob\n    carl\n    dan\n"},
        {" Bob Smith <bob>", "To: Bob Smith <bob>\n"},
        {" \"Smith, Bob\" <bob>,ann", "To: \"Smith, Bob\" <bob>\n    ann\n"},
        {"\tbob\r\n", "To: bob\n"},
        {"", ""},
        {" , ,\n", ""},
    };
    for (const auto& c : cases) EXPECT_EQ(AddressLines("To:", c.value), c.lines) << c.value;
}

// Records indexed as a mailbox: one message a record, from its From_ line;
// a body line that begins with "From " is quoted and starts nothing; a file
// that did not end with an empty line gets one before the record.
TEST_F(SendTest, TheSentMailFileReadsAsAMailbox) {
    CurrentUser.MailSent = Path("sent");
    Write("sent", "From a@b Mon Jan  6 14:05:09 1992\nSubject: zero\n\nno empty line after");
    for (const char* subject : {"one", "two", "three"})
        Send(std::string("From: \"Ann Lee\" <alee@pc7.lab>\nTo: bob\nSubject: ") + subject +
             "\n\nbody\n\nFrom Mon Jan  6 14:05:09 1992 on, see\n");
    QuietView view;
    IndexMailbox(Path("sent"), 0, view);
    ASSERT_EQ(MsgCount, 4);
    const std::string sent = Read(Path("sent"));
    auto lineAt = [&](FILEPOS pos) { return sent.substr(static_cast<std::size_t>(pos), sent.find('\n', pos) - pos); };
    EXPECT_EQ(Messages[0].MsgStart, 0);
    for (int i = 1; i < 4; ++i) {
        EXPECT_EQ(WithoutDates(lineAt(Messages[i].MsgStart) + "\n"), "From alee@pc7.lab *\n");
        EXPECT_EQ(lineAt(Messages[i].FromPos), "From: \"Ann Lee\" <alee@pc7.lab>");
    }
    EXPECT_EQ(lineAt(Messages[1].SubjectPos), "Subject: one");
    EXPECT_EQ(lineAt(Messages[3].SubjectPos), "Subject: three");
    EXPECT_NE(sent.find("no empty line after\n\nFrom alee@pc7.lab "), std::string::npos);
    EXPECT_NE(sent.find("\n>From Mon Jan  6 14:05:09 1992 on, see\n\n"), std::string::npos);
}

}  // namespace
