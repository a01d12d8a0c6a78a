// Indexing small mailboxes: the list lines, the records, the counters and
// the fields, for a full load and a refresh.
#include <algorithm>
#include <string>
#include <vector>

#include "mbox_fixture.h"

namespace {

// The columns of a list line.
struct Shown {
    // The three texts keep their padding blanks, because Columns cuts them out at fixed offsets
    // without trimming. Expected values therefore go through Pad before they are compared.
    std::string name;     // 18 columns
    std::string date;     // 6
    std::string subject;  // 35
    // The number in the parentheses. In these tests the empty line that ends the header counts as
    // one and further empty lines of the body do not count, so a body of "text", an empty line and
    // "text" gives 1 + 2 = 3. A header cut short by another separator gives 0, one that runs into
    // the end of the file gives 1.
    int lines;
};

// Only ever adds blanks: an expectation longer than its column keeps its full length and so fails
// the comparison instead of being cut to fit. Pad("Ann", 18) appends 15 blanks.
std::string Pad(std::string s, std::size_t width) {
    s.resize(std::max(s.size(), width), ' ');
    return s;
}

// Splits a line at byte offsets: marks 0-2, number 3-5, "-" at 6, name from 7, date from 26,
// subject from 33, " (" at 68, count at 70-72 and ")" at 73. Bytes and columns agree only for
// ASCII, and the width only holds up to message 999, so tests with other texts or longer numbers
// compare the line directly.
Shown Columns(const std::string& line) {
    EXPECT_EQ(line.size(), 74u) << line;
    // EXPECT_EQ above records a failure but goes on, so a short line has to leave here: the substr
    // calls below would throw past its end, and std::stoi throws on text without a number.
    if (line.size() < 74) return {};
    EXPECT_EQ(line[6], '-');
    EXPECT_EQ(line.substr(68, 2), " (");
    EXPECT_EQ(line[73], ')');
    return {line.substr(7, 18), line.substr(26, 6), line.substr(33, 35), std::stoi(line.substr(70, 3))};
}

// Finds the first match, so a marker must be long enough to be unique up to the place meant: "Cc:
// c2" rather than "Cc: ", which would stop at an earlier field.
FILEPOS At(const std::string& text, const std::string& marker, std::size_t from = 0) {
    const auto p = text.find(marker, from);
    EXPECT_NE(p, std::string::npos) << marker;
    return static_cast<FILEPOS>(p);
}

// CR LF line ends in place of LF.
std::string WithCrLf(const std::string& text) {
    // Expects text with bare LF ends; a CR LF already there would turn into CR CR LF. The result
    // is longer by one byte per line, which shifts the positions behind the first line end.
    std::string out;
    for (char c : text) {
        if (c == '\n') out += '\r';
        out += c;
    }
    return out;
}

using Indexing = MboxDir;

// The table keeps every record as it was given, however far into the file
// and however long the message, and the copies' numbers apart.
TEST(RecordTableTest, KeepsEveryRecordWhole) {
    // Typed as FILEPOS so that the products below are computed in that type: 5 * kGiga is
    // 5368709120, more than 32 bits hold.
    constexpr FILEPOS kGiga = FILEPOS{1} << 30;
    // Takes the values in the order start, From:, Cc:, Subject:, body, end, reply, then the two
    // copy numbers.
    const auto make = [](FILEPOS start, FILEPOS from, FILEPOS cc, FILEPOS subject, FILEPOS body, FILEPOS end,
                         FILEPOS reply, int read, int head) {
        MsgRecord r;
        r.MsgStart = start, r.FromPos = from, r.CcPos = cc, r.SubjectPos = subject, r.BodyPos = body;
        r.MsgEnd = end, r.ReplyPos = reply, r.ReadCopy = read, r.HeaderCopy = head;
        // Multiplying by an odd number modulo 2^64 maps different starts to different values, so
        // the six records carry six identities and a mix-up between slots shows. The + 1 keeps the
        // identity of the record at 0 from being 0.
        r.Identity = static_cast<std::uint64_t>(start) * 0x9E3779B97F4A7C15ull + 1;
        return r;
    };
    // The lengths, end minus start, run from 1 byte to over 5 GB. The last two sit on either side
    // of an edge, 4294967294 and 4294967295 bytes, and both must read back unchanged.
    const MsgRecord records[] = {
        make(0, 40, 0, 80, 120, 500, 40, 0, 0),                                  // the first, fields missing
        make(500, 0, 0, 0, 0, 501, 0, 3, 0),                                     // a header without fields
        make(5 * kGiga, 5 * kGiga + 30, 5 * kGiga + 60, 5 * kGiga + 90, 5 * kGiga + 99, 5 * kGiga + 4000,
             5 * kGiga + 7, 0, 9),                                               // beyond 4 GB into the file
        make(6 * kGiga, 6 * kGiga + 10, 0, 0, 11 * kGiga, 11 * kGiga + 5, 6 * kGiga + 10, 1, 2),  // 5 GB long
        make(12 * kGiga, 12 * kGiga + 1, 0, 0, 0, 12 * kGiga + 0xFFFFFFFEll, 0, 0, 0),  // just fits
        make(13 * kGiga, 13 * kGiga + 1, 0, 0, 0, 13 * kGiga + 0xFFFFFFFFll, 0, 0, 0),  // just does not
    };
    // Compares the nine values passed to make and the identity derived from the start, so a field
    // lost in storage cannot pass unnoticed.
    const auto same = [](const MsgRecord& a, const MsgRecord& b) {
        return a.MsgStart == b.MsgStart && a.FromPos == b.FromPos && a.CcPos == b.CcPos && a.SubjectPos == b.SubjectPos &&
               a.BodyPos == b.BodyPos && a.MsgEnd == b.MsgEnd && a.ReplyPos == b.ReplyPos && a.ReadCopy == b.ReadCopy &&
               a.HeaderCopy == b.HeaderCopy && a.Identity == b.Identity;
    };
    RecordTable table;
    // Adds 5000 * 6 = 30000 records, with record i equal to records[i % 6].
    for (int round = 0; round < 5000; ++round)  // more than a block
        for (const MsgRecord& r : records) table.push_back(r);
    ASSERT_EQ(table.size(), 5000 * std::size(records));
    // 997 leaves a remainder of 1 when divided by 6, so successive samples step through the six
    // kinds of record in turn: 0, 997, 1994 pick records 0, 1, 2. That checks 31 places across the
    // table without reading it whole.
    for (std::size_t i = 0; i < table.size(); i += 997) EXPECT_TRUE(same(table[i], records[i % std::size(records)])) << i;
    // A slot used again takes the new record whole, long or short.
    table.Set(3, records[0]);
    EXPECT_TRUE(same(table[3], records[0]));
    // The opposite change to the one above: slot 3 went from the 5 GB record to one of 500 bytes,
    // and slot 0 now goes from 500 bytes to 5 GB.
    table.Set(0, records[3]);
    EXPECT_TRUE(same(table[0], records[3]));
    // Slot 0 holds records[3] by now, whose copy numbers are 1 and 2, so writing zeros is a real
    // change. The end position is checked after it because changing the copies must leave the rest
    // of the record alone.
    table.SetCopies(0, 0, 0);
    EXPECT_EQ(table[0].ReadCopy, 0);
    EXPECT_EQ(table[0].HeaderCopy, 0);
    EXPECT_EQ(table[0].MsgEnd, records[3].MsgEnd);
    table.clear();
    EXPECT_EQ(table.size(), 0u);
    // After clear() the numbering starts again at 0, and the slot that held the 5 GB message must
    // show nothing of it.
    table.push_back(records[1]);
    EXPECT_TRUE(same(table[0], records[1]));
}

// Pins a list line down byte for byte, so the other tests can rely on the offsets used by Columns.
TEST_F(Indexing, ListLineFormat) {
    const std::string box =
        "From js@host Mon Jan 13 10:20:30 1992\n"
        "Date: Mon, 13 Jan 92 10:20:30 EST\n"
        "From: John Smith <js@host>\n"
        "Subject: Hello there\n"
        "\n"
        "body\n";
    EXPECT_EQ(Index(box), 1);
    ASSERT_EQ(view_.lines.size(), 1u);
    // Three blank marks and a number right-aligned in three columns come first. The name fills 18
    // columns, the date 6 and the subject 35, its first one a blank. The count is 2: the empty
    // line after the header and "body".
    EXPECT_EQ(view_.lines[0], "     1-John Smith         13 Jan  Hello there                        (  2)");
    // A number of four digits widens the line by one column.
    std::string many;
    for (int i = 0; i < 1000; ++i) many += "From a\nSubject: s\n\nbody\n";
    EXPECT_EQ(Index(many), 1);
    ASSERT_EQ(view_.lines.size(), 1000u);
    // Index 998 is message 999, the last whose number fits three columns. Message 1000 pushes the
    // "-" from offset 6 to offset 7 and the line from 74 to 75 bytes.
    EXPECT_EQ(view_.lines[998].substr(0, 7), "   999-");
    EXPECT_EQ(view_.lines[999].substr(0, 8), "   1000-");
    EXPECT_EQ(view_.lines[999].size(), 75u);
}

// Texts in UTF-8 are cut and padded by columns, so the columns stay in
// place and no character is cut in two; raw 8-bit text that is not UTF-8
// is read as windows-1252, so every line is UTF-8.
TEST_F(Indexing, ListLineColumnsOfUtf8AndOtherTexts) {
    struct Case {
        std::string from;
        std::string subject;
        std::string line;
    };
    // Padding goes by display columns: "Inès Moreau" is 12 bytes but 11 columns, so 7 blanks
    // follow. In the last case "A" and eight wide characters fill 17 columns; a ninth would need
    // columns 18 and 19, so column 18 stays blank. Its subject is a leading blank plus 17 wide
    // characters, exactly 35 columns, and the eighteenth character is dropped. The fourth case
    // mixes a raw 8-bit letter with an encoded UTF-8 word in one value, and both must come out
    // right.
    const Case cases[] = {
        {"In\xC3\xA8s Moreau <i@host>", "Recette du g\xC3\xA2teau",
         "     1-In\xC3\xA8s Moreau        ??????  Recette du g\xC3\xA2teau                  (  2)"},
        {"\xC3\x89milie \xC3\x89tienne-Lef\xC3\xA8vre <e@host>", "\xE2\x82\xAC",
         "     1-\xC3\x89milie \xC3\x89tienne-Lef ??????  \xE2\x82\xAC                                  (  2)"},
        {"Ren\xE9 Latin <r@host>", "caf\xE9 \x93quoted\x94",
         "     1-Ren\xC3\xA9 Latin         ??????  caf\xC3\xA9 \xE2\x80\x9Cquoted\xE2\x80\x9D                      (  2)"},
        {"J\xF6rg =?utf-8?q?M=C3=BCller?= <j@host>", "=?utf-8?q?Gr=C3=BC=C3=9Fe?= aus K\xF6ln",
         "     1-J\xC3\xB6rg M\xC3\xBCller        ??????  Gr\xC3\xBC\xC3\x9F" "e aus K\xC3\xB6ln                     (  2)"},
        // Wide characters take two columns; one that would cross the edge
        // leaves a blank.
        {"A\xE5\xB1\xB1\xE7\x94\xB0\xE5\xA4\xAA\xE9\x83\x8E\xE5\xB1\xB1\xE7\x94\xB0\xE5\xA4\xAA\xE9\x83\x8E\xE5\xB1\xB1 <y@host>", "=?UTF-8?B?5pel5pys6Kqe44Gu5Lu25ZCN44Gn44GZ44CC5pel5pys6Kqe44Gu5Lu25ZCN44Gn44GZ44CC?=",
         "     1-A\xE5\xB1\xB1\xE7\x94\xB0\xE5\xA4\xAA\xE9\x83\x8E\xE5\xB1\xB1\xE7\x94\xB0\xE5\xA4\xAA\xE9\x83\x8E  ??????  \xE6\x97\xA5\xE6\x9C\xAC\xE8\xAA\x9E\xE3\x81\xAE\xE4\xBB\xB6\xE5\x90\x8D\xE3\x81\xA7\xE3\x81\x99\xE3\x80\x82\xE6\x97\xA5\xE6\x9C\xAC\xE8\xAA\x9E\xE3\x81\xAE\xE4\xBB\xB6\xE5\x90\x8D\xE3\x81\xA7\xE3\x81\x99 (  2)"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.from);
        EXPECT_EQ(Index("From x\nFrom: " + c.from + "\nSubject: " + c.subject + "\n\nbody\n"), 1);
        ASSERT_EQ(view_.lines.size(), 1u);
        EXPECT_EQ(view_.lines[0], c.line);
    }
}

// The date column reads the date as RFC 5322 does: the weekday optional,
// comments, two-digit years and the obsolete forms; the second and third
// words of the value only when it is no date.
TEST_F(Indexing, DateColumnReadsTheDate) {
    // The day stays as written ("1 Jan " beside "02 Jan") while the month is brought to three
    // letters with one capital. A weekday that does not match is accepted: 1 January 2027 is a
    // Friday, yet "thu, 01 JAN 2027" gives "01 Jan". For a value that is no date the second and
    // third words are cut to six columns, so "yesterday at noon" shows "at noo".
    struct Case {
        const char* value;
        const char* column;
    } cases[] = {
        {"Mon, 13 Jan 92 10:20:30 EST", "13 Jan"},
        {"31 Dec 2026 10:00:00 +0100", "31 Dec"},
        {"13 Jan 92 10:20", "13 Jan"},
        {"Thu, 1 Jan 2027 00:00:00 +0000", "1 Jan "},
        {"(sent) Fri , 02 Jan 2027 08:00 -0500 (EST)", "02 Jan"},
        {"Monday, 13-Jan-92 10:20:30 GMT", "13 Jan"},
        {"Tue Jan 14 10:20:30 1992", "14 Jan"},
        {"thu, 01 JAN 2027 00:00:00 +0000", "01 Jan"},
        {"7 September 2026 09:00 +0200", "7 Sep "},
        {"2026-12-31 10:00", "10:00 "},
        {"yesterday at noon", "at noo"},
        {"Mon, 1) Jan 92 10:20:30 EST", "1 Jan "},  // a stray ")" parts words, as a blank would
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.value);
        EXPECT_EQ(Index(std::string("From a\nDate: ") + c.value + "\n\nx\n"), 1);
        ASSERT_EQ(view_.lines.size(), 1u);
        EXPECT_EQ(Columns(view_.lines[0]).date, c.column);
    }
    // A missing field shows question marks, unlike a Date: line with nothing after it, which shows
    // a blank column.
    EXPECT_EQ(Index("From a\n\nx\n"), 1);  // no Date: line at all
    EXPECT_EQ(Columns(view_.lines[0]).date, "??????");
}

// Folded fields are read whole: an encoded subject over three lines, a
// name folded before its address, a date folded before its year.
TEST_F(Indexing, FoldedFieldsAreUnfolded) {
    // The blanks between adjacent encoded words are dropped, so the spaces shown in the subject
    // come from the "_" inside the words. The indented line after X-Other: continues that field
    // and must not be added to the subject read before it.
    const std::string box =
        "From a\nSubject: =?UTF-8?Q?first_part?=\n =?UTF-8?Q?_second?=\n\t=?UTF-8?Q?_third?=\nX-Other: x\n"
        " not the subject\nFrom: =?utf-8?q?J=C3=B6rg?=\n <j@host>\nDate: Thu, 31\n Dec 2026 10:00 +0100\n\nbody\n";
    // With CR LF ends the CR must not survive into the unfolded values, so both forms expect the
    // identical line.
    for (bool crlf : {false, true}) {
        SCOPED_TRACE(crlf ? "CR LF" : "LF");
        EXPECT_EQ(Index(crlf ? WithCrLf(box) : box), 1);
        ASSERT_EQ(view_.lines.size(), 1u);
        EXPECT_EQ(view_.lines[0], "     1-J\xC3\xB6rg               31 Dec  first part second third            (  2)");
    }
}

// Each mailbox is written, loaded in full and compared column by column, once with LF and once
// with CR LF ends. The expected columns are the same for both; only the file size given to the
// index check differs.
TEST_F(Indexing, ListLinesOfSmallMailboxes) {
    struct Case {
        const char* what;
        std::string box;
        // The blanks are part of the expectation. "-- NO NAME --" has one in front when another
        // separator ends the message and none when the end of the file does. A Subject: value
        // starts with the blank after its colon, while "-- NO SUBJECT --" has none in front.
        std::vector<Shown> want;
    } cases[] = {
        {"no From:, Date: or Subject: lines",
         "From a\n\nbody\nFrom b\n\nbody\n",
         {{" -- NO NAME --", "??????", "-- NO SUBJECT --", 2}, {"-- NO NAME --", "??????", "-- NO SUBJECT --", 2}}},
        {"a From line after an empty line is a body line",
         "From a\nSubject: one\n\nbody\n\nFrom b said\nSubject: two\n",
         {{"-- NO NAME --", "??????", " one ", 4}}},
        {"a well-formed From_ line after an empty line starts a message",
         "From a@x Mon Jan 13 10:20:30 1992\nSubject: one\n\nbody\n\nFrom b@y Tue Jan 14 10:20:30 1992\n"
         "Subject: two\n\nbody2\n",
         {{" -- NO NAME --", "??????", " one ", 2}, {"-- NO NAME --", "??????", " two ", 2}}},
        {"an indented From line in a header starts a message, in a body it does not",
         "From a\nSubject: one\n  From b\nSubject: two\n\nbody\n  From c\n",
         {{" -- NO NAME --", "??????", " one ", 0}, {"-- NO NAME --", "??????", " two ", 3}}},
        {"Subject: with nothing after it shows blank",
         "From a\nSubject:\n\nx\nFrom b\n",
         {{" -- NO NAME --", "??????", " ", 2}, {"-- NO NAME --", "??????", "-- NO SUBJECT --", 1}}},
        {"dates with and without the weekday",
         "From a\nDate: 13 Jan 92 10:20\n\nx\nFrom b\nDate: Mon, 13 Jan 92 10:20:30 EST\n\nx\nFrom c\nDate:\n\nx\n"
         "From d\nDate: Mon, 13\n",
         {{" -- NO NAME --", "13 Jan", "-- NO SUBJECT --", 2},
          {" -- NO NAME --", "13 Jan", "-- NO SUBJECT --", 2},
          {" -- NO NAME --", " ", "-- NO SUBJECT --", 2},
          {"-- NO NAME --", "13 ", "-- NO SUBJECT --", 1}}},
        {"a From: value that is only an address has no name",
         "From a\nFrom: <js@host>\n\nx\nFrom b\nFrom: js@host\n\nx\nFrom c\nFrom: \"Ann\" <a@h>\n",
         {{" -- NO NAME --", "??????", "-- NO SUBJECT --", 2},
          {" -- NO NAME --", "??????", "-- NO SUBJECT --", 2},
          {"Ann", "??????", "-- NO SUBJECT --", 1}}},
        {"body of text, empty line, text counts 3",
         "From a\nSubject: s\n\ntext\n\ntext\n",
         {{"-- NO NAME --", "??????", " s ", 3}}},
        {"a file that ends with a separator line",
         "From a\nFrom: Ann <a@h>\nSubject: s\n\nbody\nFrom b\n",
         {{"Ann", "??????", " s ", 2}, {"-- NO NAME --", "??????", "-- NO SUBJECT --", 1}}},
        {"later From:, Subject: and Date: lines replace earlier ones; in the body they do not count",
         "From a\nFrom: First <f@h>\nSubject: first\nDate: Mon, 1 Jan 90\nFrom: Second <s@h>\n"
         "Subject: second\nDate: Tue, 2 Feb 91\n\nSubject: body line\nFrom: Body <b@h>\n",
         {{"Second", "2 Feb", " second ", 3}}},
        {"texts cut to their columns, the subject's line end a blank",
         "From a\nFrom: Maximilian Alexander Longname <m@h>\nSubject: 0123456789012345678901234567890123456789\n"
         "Date: Wed, 10 September 1999\n\n",
         {{"Maximilian Alexand", "10 Sep", " 0123456789012345678901234567890123", 1}}},
        {"lines of four 0x01 bytes around each message",
         "\x01\x01\x01\x01\nFrom a\nSubject: one\n\nbody\n\x01\x01\x01\x01\n\x01\x01\x01\x01\nFrom b\nSubject: two\n\n"
         "body\n\x01\x01\x01\x01\n",
         {{" -- NO NAME --", "??????", " one ", 4}, {"-- NO NAME --", "??????", " two ", 3}}},
        {"no line between a message and the next separator",
         "From a\nSubject: one\n\nbody\nFrom b\nSubject: two\n\nbody\nFrom c\nSubject: three\n\nbody\n",
         {{" -- NO NAME --", "??????", " one ", 2}, {" -- NO NAME --", "??????", " two ", 2},
          {"-- NO NAME --", "??????", " three ", 2}}},
        {"text before the first separator belongs to no message",
         "junk\n\nmore junk\nFrom a\nSubject: s\n\nbody\n",
         {{"-- NO NAME --", "??????", " s ", 2}}},
        {"a header keyword counts only in a header; From: is not a separator",
         "From: x@y\nSubject: before\nFrom a\nSubject: s\n\n",
         {{"-- NO NAME --", "??????", " s ", 1}}},
    };
    for (const auto& c : cases) {
        for (bool crlf : {false, true}) {
            SCOPED_TRACE(std::string(c.what) + (crlf ? " (CR LF)" : ""));
            // The cases share one view, so the size checks below also prove that a full load drops
            // the lines of the load before it.
            EXPECT_EQ(Index(crlf ? WithCrLf(c.box) : c.box), 1);
            // Must stop the test on a mismatch, because the loop below uses the same index for the
            // lines and for the expected values.
            ASSERT_EQ(MsgCount, static_cast<int>(c.want.size()));
            ASSERT_EQ(view_.lines.size(), c.want.size());
            for (std::size_t i = 0; i < c.want.size(); ++i) {
                SCOPED_TRACE("line " + std::to_string(i + 1));
                const Shown got = Columns(view_.lines[i]);
                // After a full load the three mark columns are blank; the "*" of a new line
                // appears only after a refresh.
                EXPECT_EQ(view_.lines[i].substr(0, 3), "   ");
                EXPECT_EQ(std::stoi(view_.lines[i].substr(3, 3)), static_cast<int>(i + 1));
                EXPECT_EQ(got.name, Pad(c.want[i].name, 18));
                EXPECT_EQ(got.date, Pad(c.want[i].date, 6));
                EXPECT_EQ(got.subject, Pad(c.want[i].subject, 35));
                EXPECT_EQ(got.lines, c.want[i].lines);
            }
            // Needs the size of the text as written to the file, so the CR LF run passes the
            // longer one.
            ExpectWellFormedIndex(static_cast<FILEPOS>(crlf ? WithCrLf(c.box).size() : c.box.size()),
                                  static_cast<int>(view_.lines.size()));
        }
    }
}

// After an empty line a separator must be complete: a sender, weekday, month, day, time with
// seconds and a year, optionally with a zone before or after the year. Names are case-sensitive
// and a day of 32 is refused. Right after a body line that is not empty the short "From b" is
// enough, as the small mailboxes show.
TEST_F(Indexing, FromLineForms) {
    struct Case {
        const char* line;
        bool starts;
    } cases[] = {
        {"From alice@example.com  Sun Dec 20 01:43:46 2026", true},
        {"From alice@example.com Sun Dec 20 01:43:46 2026", true},
        {"From goran at domain.com  Wed Dec  1 08:26:40 2010", true},
        {"From MAILER-DAEMON Fri Jul  8 12:08:34 2011", true},
        {"From bob Tue Jan 14 10:20:30 EST 1992", true},
        {"From bob Tue Jan 14 10:20:30 1992 +0100", true},
        {"From bob Tue Jan 14 10:20:30 1992 UTC", true},
        {"From my point of view my current approach is actually working pretty", false},
        {"From bob Tue Jan 14 10:20 1992", false},           // no seconds
        {"From bob Tue Jan 14 10:20:30 1992 and more", false},
        {"From bob Tue Jan 32 10:20:30 1992", false},
        {"From bob tue jan 14 10:20:30 1992", false},
        {"From Tue Jan 14 10:20:30 1992", false},            // no sender
        {"From bob Tue Jan 14 10:20:30", false},             // no year
        {" From bob Tue Jan 14 10:20:30 1992", false},       // not in the first column
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.line);
        // The empty line before the tested one is what brings the strict form into play; without
        // it even the lines expected to be refused could start a message.
        const std::string box = std::string("From a\nSubject: s\n\nbody\n\n") + c.line + "\nSubject: t\n\nbody\n";
        Index(box);
        ASSERT_EQ(MsgCount, c.starts ? 2 : 1);
        if (c.starts) {
            // The empty line in front belongs to the message before.
            const FILEPOS at = At(box, c.line);
            // Records touch without a gap: the end of one message is the offset just past its last
            // byte and equals the start of the next.
            EXPECT_EQ(Messages[0].MsgEnd, at);
            EXPECT_EQ(Messages[1].MsgStart, at);
        }
        ExpectWellFormedIndex(static_cast<FILEPOS>(box.size()), static_cast<int>(view_.lines.size()));
    }
    // The first line of the file after empty lines.
    Index("\n\nFrom a@b Mon Jan 13 10:20:30 1992\nSubject: s\n\n");
    ASSERT_EQ(MsgCount, 1);
    // The two leading line ends are one byte each and belong to no message, so the first record
    // starts at offset 2, not 0.
    EXPECT_EQ(Messages[0].MsgStart, 2);
}

// Where a LF position of `text` lies once every line end is CR LF.
FILEPOS CrLfPos(const std::string& text, FILEPOS pos) {
    // Adds one byte for each LF in front of the position: offset 9, just behind "From one\n",
    // becomes 10. A 0 stays 0, which matters because 0 also stands for a missing field in the
    // records.
    return pos == 0 ? 0 : pos + std::count(text.begin(), text.begin() + pos, '\n');
}

// For From:, Cc: and Subject: the last line in the header wins. The reply position follows another
// order: the first Reply-To:, even behind a Return-Path:, else the first Return-Path:, else the
// From: line, else 0. Lines in the body that look like fields change nothing.
TEST_F(Indexing, RecordPositions) {
    const std::string box =
        "From one\n"
        "Return-Path: <rp1@h>\n"
        "Reply-To: rt1@h\n"
        "Return-Path: <rp2@h>\n"
        "Reply-To: rt2@h\n"
        "From: A <a@h>\n"
        "Cc: c1@h\n"
        "Subject: s1\n"
        "From: B <b@h>\n"
        "Cc: c2@h\n"
        "Subject: s2\n"
        "\n"
        "Subject: body\n"
        "Cc: body\n"
        "From two\n"
        "Return-Path: <rp3@h>\n"
        "Return-Path: <rp4@h>\n"
        "From: C <c@h>\n"
        "\n"
        "text\n"
        "From three\n"
        "Reply-To: rt3@h\n"
        "Return-Path: <rp5@h>\n"
        "\n"
        "text\n"
        "From four\n"
        "From: E <e@h>\n"
        "\n"
        "text\n"
        "From five\n"
        "Subject: the header never ends\n";
    // Gives the offset just behind the marker. With markers that end in a line end this is the
    // start of the empty line closing the header, and that is where BodyPos points, not at the
    // first line of text.
    const auto after = [&](const std::string& marker) { return At(box, marker) + static_cast<FILEPOS>(marker.size()); };
    // Values stand in the order start, From:, Cc:, Subject:, body, end, reply and the two copies.
    // The last message has a header that never ends, so its BodyPos is 0, and it ends at the size
    // of the file.
    const std::vector<MsgRecord> want = {
        {0, At(box, "From: B"), At(box, "Cc: c2"), At(box, "Subject: s2"), after("Subject: s2\n"), At(box, "From two"),
         At(box, "Reply-To: rt1"), 0, 0},
        {At(box, "From two"), At(box, "From: C"), 0, 0, after("From: C <c@h>\n"), At(box, "From three"),
         At(box, "Return-Path: <rp3"), 0, 0},
        {At(box, "From three"), 0, 0, 0, after("<rp5@h>\n"), At(box, "From four"), At(box, "Reply-To: rt3"), 0, 0},
        {At(box, "From four"), At(box, "From: E"), 0, 0, after("From: E <e@h>\n"), At(box, "From five"),
         At(box, "From: E"), 0, 0},
        {At(box, "From five"), 0, 0, At(box, "Subject: the"), 0, static_cast<FILEPOS>(box.size()), 0, 0, 0},
    };
    for (bool crlf : {false, true}) {
        SCOPED_TRACE(crlf ? "CR LF" : "LF");
        const std::string text = crlf ? WithCrLf(box) : box;
        EXPECT_EQ(Index(text), 1);
        ASSERT_EQ(MsgCount, static_cast<int>(want.size()));
        for (std::size_t i = 0; i < want.size(); ++i) {
            SCOPED_TRACE("message " + std::to_string(i + 1));
            const MsgRecord& got = Messages[i];
            // Expected positions are computed once on the LF text and translated here, so the
            // lines must be counted in box and not in text, which may already hold the CRs.
            const auto map = [&](FILEPOS p) { return crlf ? CrLfPos(box, p) : p; };
            EXPECT_EQ(got.MsgStart, map(want[i].MsgStart));
            EXPECT_EQ(got.FromPos, map(want[i].FromPos));
            EXPECT_EQ(got.CcPos, map(want[i].CcPos));
            EXPECT_EQ(got.SubjectPos, map(want[i].SubjectPos));
            EXPECT_EQ(got.BodyPos, map(want[i].BodyPos));
            EXPECT_EQ(got.MsgEnd, map(want[i].MsgEnd));
            EXPECT_EQ(got.ReplyPos, map(want[i].ReplyPos));
        }
        ExpectWellFormedIndex(static_cast<FILEPOS>(text.size()), static_cast<int>(view_.lines.size()));
    }
}

TEST_F(Indexing, FullLoadFieldsCountersAndOrder) {
    // This first load and its marks exist to make both counters 1; without them the zeros checked
    // after the second load would prove nothing.
    Index("From a\n\nx\nFrom b\n\nx\n");
    MarkLine(0, MarkOp::Read, view_);
    MarkLine(1, MarkOp::Delete, view_);
    ASSERT_EQ(MsgRead(), 1);
    ASSERT_EQ(MsgDeleted(), 1);
    // A fresh view drops the events and counts recorded so far, so what follows comes from the
    // second load alone.
    view_ = RecordingView();
    EXPECT_EQ(Index("From a\n\nx\nFrom b\n\nx\nFrom c\n\nx\n"), 1);
    // The order is part of the contract: the list is reset and the temporary copies are removed
    // before the load ends, and the list is shown again by then.
    EXPECT_EQ(view_.events, (std::vector<std::string>{"wait", "reset", "removetemp", "end"}));
    EXPECT_FALSE(view_.hidden);
    EXPECT_EQ(MsgRead(), 0);
    EXPECT_EQ(MsgDeleted(), 0);
    EXPECT_EQ(ListedLines(), 3);
    // Three messages of 7 + 1 + 2 = 10 bytes each.
    EXPECT_EQ(CurrentMailboxLength, 30);
    // The total is shown at the start, after the first message and at the end. The 2 in between is
    // not shown.
    EXPECT_EQ(view_.countHistory,
              (std::vector<std::string>{"  0 Messages", "  1 Messages", "  3 Messages"}));
    EXPECT_EQ(view_.fields[105], "  0 Read");
    EXPECT_EQ(view_.fields[106], "  0 Deleted");
}

TEST_F(Indexing, YieldsAfterEveryPassAndEveryTenthBodyLine) {
    std::string box = "From a\nSubject: s\n\n";
    // With the separator, the Subject: line and the empty line the file has 28 lines, but the
    // empty line adds no pass. 25 body lines reach a tenth line twice, which gives 27 + 2 = 29.
    for (int i = 0; i < 25; ++i) box += "line\n";
    Index(box);
    // 27 passes (separator, Subject, 25 body lines) and the 10th and 20th body lines.
    EXPECT_EQ(view_.yields, 29);
}

// A readable file without messages is a success: the result is 1, the total is shown as 0 and the
// list is visible, unlike for a missing file.
TEST_F(Indexing, FileWithoutSeparatorOrEmpty) {
    for (const std::string box : {"", "just text\nno separator\n", "  \n\t\n \r\n\v\f\n", "From: x@y\n\n"}) {
        SCOPED_TRACE("'" + box + "'");
        // Without a new view a total left by the previous text could satisfy the check of field
        // 102.
        view_ = RecordingView();
        EXPECT_EQ(Index(box), 1);
        EXPECT_EQ(MsgCount, 0);
        EXPECT_TRUE(view_.lines.empty());
        EXPECT_EQ(view_.fields[102], "  0 Messages");
        EXPECT_FALSE(view_.hidden);
    }
}

TEST_F(Indexing, MissingMailbox) {
    // One message, marked both read and deleted, gives the failed refresh something to lose.
    Index("From a\n\n");
    MarkLine(0, MarkOp::Read, view_);
    MarkLine(0, MarkOp::Delete, view_);
    view_.events.clear();
    // The second argument selects the kind of load: 1 refreshes the list at hand, 0 loads it anew.
    // A file that is not there gives 0 in both cases.
    EXPECT_EQ(IndexMailbox(dir_ + "/none", 1, view_), 0);  // a refresh keeps lines and counters
    EXPECT_EQ(view_.lines.size(), 1u);
    EXPECT_EQ(MsgRead(), 1);
    EXPECT_EQ(MsgDeleted(), 1);
    // "failed" takes the place of "end".
    EXPECT_EQ(view_.events, (std::vector<std::string>{"wait", "failed"}));
    EXPECT_TRUE(view_.hidden) << "the list stays hidden";
    // The fields show zeros although the counters just checked are still 1, so after a failed
    // refresh the display and the counters differ.
    EXPECT_EQ(view_.fields[102], "  0 Messages");
    EXPECT_EQ(view_.fields[105], "  0 Read");
    EXPECT_EQ(view_.fields[106], "  0 Deleted");

    view_ = RecordingView();
    Index("From a\n\n");
    EXPECT_EQ(MsgCount, 1);
    // A failed full load, in contrast, leaves an empty state: no messages, no lines, a length of 0
    // and both counters at 0.
    EXPECT_EQ(IndexMailbox(dir_ + "/none", 0, view_), 0);
    EXPECT_EQ(MsgCount, 0);
    EXPECT_EQ(CurrentMailboxLength, 0);
    EXPECT_TRUE(view_.lines.empty());
    EXPECT_EQ(MsgRead(), 0);
    EXPECT_EQ(MsgDeleted(), 0);
}

// The number goes into the separator, the name and the subject, so messages can be told apart in
// the file and in the list. The header is complete and an ordinary body line directly precedes the
// next message, so the short separator is enough when messages are joined.
std::string Message(int n, int bodyLines = 1) {
    std::string m = "From user" + std::to_string(n) + "\nFrom: User " + std::to_string(n) + " <u@h>\nSubject: s" +
                    std::to_string(n) + "\n\n";
    for (int i = 0; i < bodyLines; ++i) m += "body\n";
    return m;
}

TEST_F(Indexing, RefreshKeepsMarksAndAppendsNewLines) {
    std::string box;
    for (int i = 1; i <= 5; ++i) box += Message(i);
    Index(box);
    ASSERT_EQ(view_.lines.size(), 5u);
    MarkLine(0, MarkOp::Read, view_);
    MarkLine(2, MarkOp::Delete, view_);
    MarkLine(3, MarkOp::Saved, view_);
    // Taken after the marks are set, so the comparison below covers the mark columns as well as
    // the texts.
    const std::vector<std::string> marked = view_.lines;
    // Two different numbers, so that losing them or swapping them would show after the refresh.
    Messages.SetCopies(0, 3, 4);
    view_.events.clear();

    Append(Message(6) + Message(7));
    EXPECT_EQ(IndexMailbox(dir_ + "/mbox", 1, view_), 1);
    // No "reset" and no "removetemp": the old lines stay, and the copies their records refer to
    // must remain usable.
    EXPECT_EQ(view_.events, (std::vector<std::string>{"wait", "end"}));
    ASSERT_EQ(view_.lines.size(), 7u);
    for (int i = 0; i < 5; ++i) EXPECT_EQ(view_.lines[i], marked[i]);
    // The "*" in the third mark column tells lines added by a refresh from those listed before;
    // the number still follows at offset 3.
    EXPECT_EQ(view_.lines[5].substr(0, 7), "  *  6-");
    EXPECT_EQ(view_.lines[6].substr(0, 7), "  *  7-");
    EXPECT_EQ(view_.fields[102], "  7 Messages");
    EXPECT_EQ(MsgCount, 7);
    EXPECT_EQ(MsgRead(), 1);
    EXPECT_EQ(MsgDeleted(), 1);
    EXPECT_EQ(ListedMarks(5), (LineMarks{' ', ' ', '*'}));
    EXPECT_EQ(Messages[0].ReadCopy, 3);
    EXPECT_EQ(Messages[0].HeaderCopy, 4);
    // The last message of before is no longer the last: its record now ends
    // where message 6 begins.
    EXPECT_EQ(Messages[4].MsgEnd, Messages[5].MsgStart);
    // The size is taken from the file because the text indexed first lacks the two appended
    // messages.
    ExpectWellFormedIndex(static_cast<FILEPOS>(std::filesystem::file_size(dir_ + "/mbox")), 7);
}

TEST_F(Indexing, RefreshAfterShorterFullLoadAddsLinesWithoutStaleCopies) {
    std::string seven;
    for (int i = 1; i <= 7; ++i) seven += Message(i);
    Index(seven);
    // Fills all seven slots with a value no fresh record has, so anything left over can be
    // recognised.
    for (std::size_t i = 0; i < Messages.size(); ++i) Messages.SetCopies(i, 9, 9);
    std::string three;
    for (int i = 1; i <= 3; ++i) three += Message(i);
    Index(three);
    // The table can hold more slots than there are messages, here 7 for 3, so its size must not be
    // taken for the number of messages.
    EXPECT_EQ(Messages.size(), 7u) << "slots are kept";
    EXPECT_EQ(Messages[5].ReadCopy, 9) << "a full load touches only the slots it uses";
    // Messages 4 and 5 take slots 3 and 4, which the load of seven filled and the load of three
    // left alone.
    Append(Message(4) + Message(5));
    IndexMailbox(dir_ + "/mbox", 1, view_);
    ASSERT_EQ(view_.lines.size(), 5u);
    EXPECT_EQ(view_.lines[3].substr(0, 7), "  *  4-");
    EXPECT_EQ(view_.lines[4].substr(0, 7), "  *  5-");
    // The reused slots of the longer index must not point at copies made
    // from other messages.
    EXPECT_EQ(Messages[3].ReadCopy, 0);
    EXPECT_EQ(Messages[4].HeaderCopy, 0);
}

TEST_F(Indexing, IndexGrowsBeyondAThousandMessages) {
    std::string box;
    // Bodies of one to four lines in turn give messages of different lengths, so positions that
    // assume a constant distance would be caught.
    for (int i = 1; i <= 2500; ++i) box += Message(i, i % 4 + 1);
    Index(box);
    EXPECT_EQ(MsgCount, 2500);
    EXPECT_EQ(view_.fields[102], "2500 Messages");
    ExpectWellFormedIndex(static_cast<FILEPOS>(box.size()), static_cast<int>(view_.lines.size()));
}

}  // namespace

namespace {

// Counts the bytes that are not UTF-8 continuation bytes (10xxxxxx): "ü" is C3 BC and counts once.
// The result equals the display columns only for valid UTF-8 without wide or zero-width
// characters, so it does not suit the test with wide ones.
std::size_t Characters(const std::string& s) {
    std::size_t n = 0;
    for (const char c : s) n += (static_cast<unsigned char>(c) & 0xC0) != 0x80;
    return n;
}

// A mailbox written by a real MIME writer (tests/mbox/fixtures/make_mime_mbox.py):
// names and subjects in encoded words are decoded before they are cut to
// their columns, by characters, so that every line keeps its 74 columns.
TEST_F(Indexing, EncodedWordsOfNamesAndSubjectsAreDecodedBeforeTheCuts) {
    ASSERT_EQ(IndexMailbox(MIME_FIXTURE, 0, view_), 1);
    // The third subject shows the cut by characters: a leading blank and 34 characters fill the 35
    // columns, though they take far more bytes. In the fifth, "=?" opens no valid encoded word and
    // stays as it was written.
    const std::vector<std::string> want = {
        "     1-Jürgen Müller      13 Jan  Schöne Grüße                       (  2)",
        "     2-Nicolás Pérez      14 Jan  Café con leche                     (  2)",
        "     3-Анна Каренина      15 Jan  Привет, как дела? Это очень длинна (  2)",
        "     4-Plain Name         16 Jan  Überändern                         (  2)",
        "     5-Bob Jones          17 Jan  Minutes =? not a word              (  2)",
    };
    EXPECT_EQ(view_.lines, want);
    for (const std::string& line : view_.lines) EXPECT_EQ(Characters(line), 74u) << line;

    // Decoded control characters and a word in a charset that is not UTF-8
    // keep the columns too; a subject's leading blank stays.
    Index("From a\nFrom: =?utf-8?q?Tab=09and=0Aline?= <a@h>\nSubject: =?iso-8859-1?q?=E9t=E9?=\n\nx\n");
    ASSERT_EQ(view_.lines.size(), 1u);
    EXPECT_EQ(view_.lines[0].substr(7, 18), "Tab and line      ");
    // Six bytes but four characters: the leading blank, "é", "t" and "é", converted from ISO
    // 8859-1 to UTF-8.
    EXPECT_EQ(view_.lines[0].substr(33, 6), " \xC3\xA9t\xC3\xA9");
    EXPECT_EQ(Characters(view_.lines[0]), 74u);
}

// Raw control characters (a terminal's escape sequences, a CR, C1) and the
// characters that turn or hide text (a right-to-left override, zero-width
// ones) are blanks in the list, raw or decoded.
TEST_F(Indexing, ListLinesShowNoControlOrTurningCharacters) {
    // One blank replaces one character, and only the control character itself goes: the "[2J"
    // behind an ESC stays as plain text. Subjects expect two blanks there, the usual leading one
    // and that of the ESC. Literals such as "\x07" "Eve" are split because E is a hex digit and
    // would otherwise be read as part of the escape.
    const struct {
        const char* name;
        std::string from, subject;
        std::string shownName, shownSubject;
    } cases[] = {
        {"escape sequences", "\x1b]0;pwned\x07" "Eve <e@x>", "\x1b[2Jhi\rthere",
         " ]0;pwned Eve ", "  [2Jhi there"},
        {"bidi and zero width", "pay\xe2\x80\x8bpal.com <e@x>", "report_\xe2\x80\xae" "fdp.exe",
         "pay pal.com ", " report_ fdp.exe"},
        {"C1 in UTF-8, encoded", "=?utf-8?q?a=C2=9Bb?= <e@x>", "=?utf-8?q?x=E2=80=AEy=1B?=", "a b ",
         " x y "},
        // raw 8-bit text is windows-1252, where 0x9B and 0x85 are characters
        {"C1 bytes of raw 8-bit text", "Ren\xe9\x9b <e@x>", "caf\xe9\x85", "Ren\xc3\xa9\xe2\x80\xba ",
         " caf\xc3\xa9\xe2\x80\xa6 "},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Index("From a\nFrom: " + c.from + "\nSubject: " + c.subject + "\n\nx\n");
        ASSERT_EQ(view_.lines.size(), 1u);
        const std::string& line = view_.lines[0];
        // These four checks search for the raw bytes anywhere in the line, so a character that
        // slipped into another column is found too.
        EXPECT_EQ(line.find_first_of("\x1b\r\x07"), std::string::npos) << line;
        EXPECT_EQ(line.find("\xe2\x80\xae"), std::string::npos) << line;
        EXPECT_EQ(line.find("\xe2\x80\x8b"), std::string::npos) << line;
        EXPECT_EQ(line.find("\xc2\x9b"), std::string::npos) << line;
        // Searches for the text instead of cutting columns, because byte offsets shift once a name
        // holds characters of several bytes.
        EXPECT_NE(line.find(c.shownName), std::string::npos) << "[" << line << "]";
        EXPECT_NE(line.find(c.shownSubject), std::string::npos) << "[" << line << "]";
    }
}

}  // namespace
