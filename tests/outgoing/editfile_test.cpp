// The edit file's message blocks (IncMsg and its list), PutHead and
// ArpaDate.
#include <clocale>
#include <ctime>
#include <regex>

#include "outgoing_fixture.h"

namespace {

const char* const kThree =
    "From ann Mon Jan 13 10:20:30 1992\n"
    "Received: by x\n"
    "From: Ann Lee <ann@example.org>\n"
    "To: bob@example.org\n"
    "Subject: Minutes\n"
    "\n"
    "See you Tuesday.\n"
    "From bob Mon Jan 13 11:20:30 1992\n"
    "From: Bob <bob@example.org>\n"
    "Subject: second\n"
    "\n"
    "two\n"
    "From carl Mon Jan 13 12:20:30 1992\n"
    "Subject: no from line\n"
    "\n"
    "three\n";

// The blocks of kThree as they must come out.
const char* const kQuoted[] = {
    ">From: Ann Lee <ann@example.org>\n>To: bob@example.org\n>Subject: Minutes\n>\n>See you Tuesday.\n\n",
    ">From: Bob <bob@example.org>\n>Subject: second\n>\n>two\n\n",
    // no "From:" line: the message's own text from its separator line
    ">From carl Mon Jan 13 12:20:30 1992\n>Subject: no from line\n>\n>three\n\n",
};
const char* const kForwarded[] = {
    "ORIGINALLY From ann Mon Jan 13 10:20:30 1992\nReceived: by x\nFrom: Ann Lee <ann@example.org>\n"
    "To: bob@example.org\nSubject: Minutes\n\nSee you Tuesday.\n\n",
    "ORIGINALLY From bob Mon Jan 13 11:20:30 1992\nFrom: Bob <bob@example.org>\nSubject: second\n\ntwo\n\n",
    "ORIGINALLY From carl Mon Jan 13 12:20:30 1992\nSubject: no from line\n\nthree\n\n",
};

class IncMsgTest : public OutgoingTest {
protected:
    // Runs IncMsg into a fresh file; its result and what it wrote.
    std::pair<int, std::string> Include(const std::string& list, const char* prefix, char mode) {
        BlockReader mailbox;
        EXPECT_TRUE(mailbox.Open(CurrentUser.Mailbox));
        OutFile edit;
        EXPECT_TRUE(edit.CreatePrivate(Path("edit")));
        const int result = IncMsg(0, list, prefix, mailbox, edit, mode);
        EXPECT_TRUE(edit.Close());
        return {result, Read(Path("edit"))};
    }
};

TEST_F(IncMsgTest, ListsNameMessagesInTheirOrder) {
    Mailbox(kThree);
    ASSERT_EQ(MsgCount, 3);
    const struct {
        const char* list;
        std::vector<int> blocks;
        bool correct;
    } cases[] = {
        {"1, 3", {1, 3}, true},      {"3,1", {3, 1}, true},     {"2 2", {2, 2}, true},
        {"1 2,3", {1, 2, 3}, true},  {" ,, 2", {2}, true},      {"+2", {2}, true},
        {"2x, 1", {2, 1}, true},     {"2,", {2}, false},        {"1 2 ", {1, 2}, false},
        {"0", {}, false},            {"4", {}, false},          {"x", {}, false},
        {"", {}, false},             {"-1", {}, false},         {"1,x,2", {1}, false},
        {"99999999999999999999", {}, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string("list '") + c.list + "'");
        if (!c.correct) ExpectBoxes(1);
        std::string expected;
        for (int n : c.blocks) expected += kQuoted[n - 1];
        const auto [result, text] = Include(c.list, ">", 'r');
        EXPECT_EQ(result, c.correct ? 1 : 0);
        EXPECT_EQ(text, expected);
        const auto boxes = NewBoxes();
        if (c.correct) {
            EXPECT_TRUE(boxes.empty());
        } else {
            ASSERT_EQ(boxes.size(), 1u);
            EXPECT_EQ(boxes[0], "Message line is incorrect\nAborting insertion");
            EXPECT_EQ(headless::Boxes().back().owner, 0u);
            EXPECT_EQ(headless::Boxes().back().flags & MB_ICONMASK, MB_ICONEXCLAMATION);
        }
    }
}

TEST_F(IncMsgTest, ForwardedBlocksStartAtTheSeparatorWithoutPrefix) {
    Mailbox(kThree);
    for (int n = 1; n <= 3; ++n) {
        const auto [result, text] = Include(std::to_string(n), nullptr, 'f');
        EXPECT_EQ(result, 1);
        EXPECT_EQ(text, kForwarded[n - 1]) << "message " << n;
    }
}

TEST_F(IncMsgTest, ControlLinesAreLeftOutOfBothForms) {
    const std::string ctl = "\x01\x01\x01\x01\n";
    Mailbox(ctl + "From ann Mon Jan 13 10:20:30 1992\nFrom: Ann <ann@x>\n\none\n \x01 second byte\n" + ctl + ctl +
            "From bob Mon Jan 13 11:20:30 1992\nFrom: Bob <bob@x>\n\ntwo\n" + ctl);
    ASSERT_EQ(MsgCount, 2);
    EXPECT_EQ(Include("1", ">", 'm').second, ">From: Ann <ann@x>\n>\n>one\n\n");
    EXPECT_EQ(Include("2", nullptr, 'f').second,
              "ORIGINALLY From bob Mon Jan 13 11:20:30 1992\nFrom: Bob <bob@x>\n\ntwo\n\n");
}

// A quote says what the author wrote: each line of the original once, whole,
// with one prefix at its start, however long it is.
TEST_F(IncMsgTest, LongLinesAreQuotedWhole) {
    for (const std::size_t length : {300u, 1000u, 5000u}) {
        SCOPED_TRACE(length);
        std::string body;
        for (std::size_t i = 0; i < length; ++i) body += static_cast<char>('a' + i % 26);
        Mailbox("From ann Mon Jan 13 10:20:30 1992\nFrom: Ann <ann@x>\n\n" + body + "\nshort\n");
        EXPECT_EQ(Include("1", ">", 'r').second, ">From: Ann <ann@x>\n>\n>" + body + "\n>short\n\n");
    }
    // CR LF is one character of a piece, and its bytes are kept.
    const std::string line(126, 'c');
    Mailbox("From ann Mon Jan 13 10:20:30 1992\r\nFrom: Ann <ann@x>\r\n\r\n" + line + "\r\n" + line + "c\r\n");
    EXPECT_EQ(Include("1", ">", 'r').second,
              ">From: Ann <ann@x>\r\n>\r\n>" + line + "\r\n>" + line + "c\r\n\n");
    // A 0x01 byte deep inside a long line is text of that line, not a
    // control line of the mailbox.
    const std::string inside = std::string(127, 'x') + "\x01\x01 tail";
    Mailbox("From ann Mon Jan 13 10:20:30 1992\nFrom: Ann <ann@x>\n\n" + inside + "\n");
    EXPECT_EQ(Include("1", ">", 'r').second, ">From: Ann <ann@x>\n>\n>" + inside + "\n\n");
}

// The edit file is UTF-8, as the editor opens it: a plain message in an
// 8-bit charset is quoted as the program shows it (Latin-1), and a UTF-8
// character that falls across a piece boundary stays whole.
TEST_F(IncMsgTest, PlainMessagesAreQuotedInUtf8) {
    const std::string latin1 = "From old Mon Jan 13 10:20:30 1992\nFrom: Old <old@x>\nSubject: Caf\xe9\n\nVoil\xe0 un caf\xe9.\n";
    const std::string a126(126, 'a');
    const struct {
        const char* name;
        std::string message;
        char mode;
        std::string text;
    } cases[] = {
        {"Latin-1 quoted", latin1, 'r', ">From: Old <old@x>\n>Subject: Caf\u00e9\n>\n>Voil\u00e0 un caf\u00e9.\n\n"},
        {"Latin-1 forwarded", latin1, 'f',
         "ORIGINALLY From old Mon Jan 13 10:20:30 1992\nFrom: Old <old@x>\nSubject: Caf\u00e9\n\n"
         "Voil\u00e0 un caf\u00e9.\n\n"},
        {"UTF-8 as it is", "From u Mon Jan 13 10:20:30 1992\nFrom: U <u@x>\n\nGr\u00fc\u00dfe\n", 'r',
         ">From: U <u@x>\n>\n>Gr\u00fc\u00dfe\n\n"},
        // 126 + the two bytes of the e-acute: the piece boundary falls inside it
        {"UTF-8 across a piece boundary", "From u Mon Jan 13 10:20:30 1992\nFrom: U <u@x>\n\n" + a126 + "\u00e9bb\n", 'r',
         ">From: U <u@x>\n>\n>" + a126 + "\u00e9bb\n\n"},
        {"long Latin-1 line, quoted whole",
         "From old Mon Jan 13 10:20:30 1992\nFrom: O <o@x>\n\n" + std::string(200, '\xe9') + "\n", 'r',
         [] {
             std::string e;
             for (int i = 0; i < 127; ++i) e += "\u00e9";
             std::string rest;
             for (int i = 0; i < 73; ++i) rest += "\u00e9";
             return ">From: O <o@x>\n>\n>" + e + rest + "\n\n";
         }()},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Mailbox(c.message);
        ASSERT_EQ(MsgCount, 1);
        const auto [result, text] = Include("1", c.mode == 'f' ? nullptr : ">", c.mode);
        EXPECT_EQ(result, 1);
        EXPECT_EQ(text, c.text);
    }
}

// MIME messages written by a real MIME writer are quoted and forwarded as
// their reader sees them: decoded text, no MIME fields, boundaries or
// transfer encoding; a plain message line for line.
TEST_F(IncMsgTest, MimeMessagesAreQuotedDecoded) {
    Write("mbox", Read(FIXTURE_DIR "/mime.mbox"));
    QuietView view;
    IndexMailbox(CurrentUser.Mailbox, 0, view);
    ASSERT_EQ(MsgCount, 5);
    const struct {
        const char* list;
        char mode;
        std::string text;
    } cases[] = {
        {"1", 'r',
         ">From: J\u00fcrgen Wei\u00df <jw@example.org>\n>To: alee@pc7.lab\n>Subject: Gr\u00fc\u00dfe\n>\n"
         ">Gr\u00fc\u00dfe aus K\u00f6ln,\n>sch\u00f6ne Tage.\n\n"},
        {"2", 'r', ">From: ana@example.org\n>To: alee@pc7.lab\n>Subject: latin\n>\n>Se\u00f1or, est\u00e1 aqu\u00ed.\n\n"},
        {"3", 'r', ">From: bo@example.org\n>To: alee@pc7.lab\n>Subject: alt\n>\n>Plain part: caf\u00e9.\n\n"},
        {"3", 'f',
         "ORIGINALLY From sender@example.org Wed Jan 15 10:20:30 2025\nFrom: bo@example.org\nTo: alee@pc7.lab\n"
         "Subject: alt\n\nPlain part: caf\u00e9.\n\n"},
        {"5", 'r', ">From: dan@example.org\n>Subject: plain\n>\n>A plain line =C3=A9 stays.\n>\n\n"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.list) + c.mode);
        const auto [result, text] = Include(c.list, c.mode == 'f' ? nullptr : ">", c.mode);
        EXPECT_EQ(result, 1);
        EXPECT_EQ(text, c.text);
    }
    // The attachment's message: its text, and nothing of the attachment's
    // base64 or the boundaries.
    const std::string quoted = Include("4", ">", 'r').second;
    EXPECT_NE(quoted.find(">See the attachment.\n"), std::string::npos) << quoted;
    // what the text cannot carry is named, not dropped without a word
    EXPECT_NE(quoted.find(">[Attachment not included: data.bin, application/octet-stream, 240 bytes]\n"),
              std::string::npos)
        << quoted;
    EXPECT_EQ(quoted.find("--==="), std::string::npos) << quoted;
    EXPECT_EQ(quoted.find("Content-"), std::string::npos) << quoted;
    EXPECT_EQ(quoted.find("AAFiaW5hcnlk"), std::string::npos) << quoted;
}

TEST(PutHeadTest, WritesKeyBlankValueAndLineEndWhole) {
    char templ[] = "/tmp/corvane-puthead-XXXXXX";
    ASSERT_NE(mkstemp(templ), -1);
    const std::string longName(200, 'n');
    {
        OutFile out;
        ASSERT_TRUE(out.CreatePrivate(templ));
        PutHead("Subject:", "Minutes", out);
        PutHead("From:", "\"" + longName + "\" <alee@pc7.lab>", out);  // longer than 127: kept whole
        PutHead("   ", "carl", out);
    }
    std::ifstream in(templ);
    std::ostringstream text;
    text << in.rdbuf();
    EXPECT_EQ(text.str(), "Subject: Minutes\nFrom: \"" + longName + "\" <alee@pc7.lab>\n    carl\n");
    std::remove(templ);
}

// The reference: strftime in the C locale, at a moment around the call.
std::string Reference(std::time_t t) {
    std::tm tm{};
    localtime_r(&t, &tm);
    char text[80];
    std::strftime(text, sizeof text, "%a, %d %b %Y %H:%M:%S %z", &tm);
    return text;
}

// A numeric zone that every reader takes, then the zone's name in
// parentheses when it has one of letters ("+04" and the like are left out).
TEST(ArpaDateTest, NumericZoneFromTZ) {
    const struct {
        const char* tz;
        const char* offsets;  // what the numeric zone may read
        const char* names;    // and the name after it; "" for none
    } cases[] = {
        {"UTC0", "\\+0000", "UTC"},
        {"EST5EDT", "-0500|-0400", "EST|EDT"},
        {"JST-9", "\\+0900", "JST"},
        {"Asia/Kolkata", "\\+0530", "IST"},
        {":America/New_York", "-0500|-0400", "EST|EDT"},
        {"Asia/Dubai", "\\+0400", ""},  // its abbreviation is "+04"
    };
    const std::regex form(
        "(Mon|Tue|Wed|Thu|Fri|Sat|Sun), [0-3][0-9] (Jan|Feb|Mar|Apr|May|Jun|Jul|Aug|Sep|Oct|Nov|Dec) [0-9]{4} "
        "[0-2][0-9]:[0-5][0-9]:[0-6][0-9] ([-+][0-9]{4})(?: \\(([A-Za-z]+)\\))?");
    const char* saved = std::getenv("TZ");
    const std::string before = saved != nullptr ? saved : "";
    for (const auto& c : cases) {
        SCOPED_TRACE(c.tz);
        setenv("TZ", c.tz, 1);
        tzset();
        const std::time_t t0 = std::time(nullptr);
        const std::string date = ArpaDate();
        const std::time_t t1 = std::time(nullptr);
        std::smatch m;
        ASSERT_TRUE(std::regex_match(date, m, form)) << date;
        EXPECT_TRUE(std::regex_match(m[3].str(), std::regex(c.offsets))) << date;
        EXPECT_TRUE(std::regex_match(m[4].str(), std::regex(c.names))) << date;
        const std::string numeric = date.substr(0, static_cast<std::size_t>(m.position(3) + m.length(3)));
        EXPECT_TRUE(numeric == Reference(t0) || numeric == Reference(t1)) << date << " / " << Reference(t0);
    }
    // Unset: the system's zone, as the C library takes it.
    unsetenv("TZ");
    tzset();
    const std::time_t t0 = std::time(nullptr);
    const std::string date = ArpaDate();
    EXPECT_TRUE(date.rfind(Reference(t0), 0) == 0 || date.rfind(Reference(t0 + 1), 0) == 0) << date;
    if (!before.empty()) setenv("TZ", before.c_str(), 1);
    tzset();
}

TEST(ArpaDateTest, NamesAreEnglishWhateverTheLocale) {
    const char* locales[] = {"de_DE.UTF-8", "fr_FR.UTF-8", "es_ES.UTF-8", "ru_RU.UTF-8"};
    const char* set = nullptr;
    for (const char* l : locales)
        if ((set = std::setlocale(LC_ALL, l)) != nullptr) break;
    if (set == nullptr) GTEST_SKIP() << "no other locale is installed";
    setenv("TZ", "UTC0", 1);
    const std::string date = ArpaDate();
    std::setlocale(LC_ALL, "C");
    EXPECT_TRUE(std::regex_search(date, std::regex("^(Mon|Tue|Wed|Thu|Fri|Sat|Sun), [0-9]{2} "
                                                   "(Jan|Feb|Mar|Apr|May|Jun|Jul|Aug|Sep|Oct|Nov|Dec) ")))
        << date;
    unsetenv("TZ");
}

}  // namespace
