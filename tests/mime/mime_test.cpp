// The MIME reader on messages written by Python's email package
// (make_fixtures.py) and on the real mailboxes of the corpus.
#include <gtest/gtest.h>
#include <fcntl.h>
#include <unistd.h>

#include <iconv.h>

#include <cstdio>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "mime.h"

namespace {

// Opened in binary so that CR LF and raw 8-bit bytes arrive as they are stored. A file that cannot
// be opened fails the running test without stopping it, and the result is then empty.
std::string Slurp(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    EXPECT_TRUE(in) << path;
    std::ostringstream out;
    out << in.rdbuf();
    return out.str();
}

std::string Fixture(const char* name) { return Slurp(std::string(FIXTURES) + "/" + name); }

// The messages of an mbox file, each from its separator line on.
std::vector<std::string> MboxMessages(const std::string& path) {
    const std::string all = Slurp(path);
    std::vector<std::string> messages;
    std::size_t start = 0;
    // The pattern needs a line break in front, so a separator at the very start of the file is not
    // found here; start = 0 covers it. In "From a\n\nx\n\nFrom b\n" the match is at 10, the first
    // message is the bytes 0 to 10 and the next one starts at 11.
    for (std::size_t pos = all.find("\nFrom "); pos != std::string::npos; pos = all.find("\nFrom ", pos + 1)) {
        // A body line that begins with "From " directly below other text is not a separator. The
        // pos > 0 test keeps the look at the byte before inside the string.
        if (pos > 0 && all[pos - 1] != '\n') continue;  // only after an empty line
        messages.push_back(all.substr(start, pos + 1 - start));
        start = pos + 1;
    }
    // No separator follows the last message, so it is added here. A file without any separator
    // comes back as one message, and an empty file as one empty string.
    messages.push_back(all.substr(start));
    return messages;
}

// The message from its "From:" line on, as the program's Read copy is.
std::string FromFromLine(const std::string& message) {
    // The colon tells the header field from the separator line, which has a blank after "From".
    // Header fields that stand before "From:" are cut off with the separator; a message without
    // such a line is returned whole.
    const std::size_t from = message.find("\nFrom:");
    return from == std::string::npos ? message : message.substr(from + 1);
}

TEST(MimeHeader, DecodesEncodedWords) {
    // Some expected strings are written in two pieces, as "\xc3\x9f" "e", because a hex escape
    // takes in every hex digit after it: unsplit, the e would become part of the escape.
    struct Case {
        const char* raw;
        const char* decoded;
    } cases[] = {
        {"Plain subject", "Plain subject"},
        {"=?utf-8?q?J=C3=BCrgen_M=C3=BCller?=", "J\xc3\xbcrgen M\xc3\xbcller"},
        {"=?ISO-8859-1?Q?Nic=E9?= <nic@example.org>", "Nic\xc3\xa9 <nic@example.org>"},
        {"=?iso-8859-15?b?pA==?=", "\xe2\x82\xac"},                          // the euro sign of Latin-9
        {"=?windows-1252?q?=93quoted=94?=", "\xe2\x80\x9cquoted\xe2\x80\x9d"},
        {"=?utf-8?q?a?= =?utf-8?q?b?=", "ab"},                                // adjacent words are joined
        {"=?utf-8?q?a?=\n =?utf-8?q?b?=", "ab"},                              // also across a fold
        {"=?utf-8?q?a?= and =?utf-8?q?b?=", "a and b"},                       // text between them stays
        {"Re: [list] =?utf-8?q?Gr=C3=BC=C3=9Fe?=", "Re: [list] Gr\xc3\xbc\xc3\x9f" "e"},
        // Adjacent base64 words of one charset, the first one padded.
        {"=?utf-8?b?w4Q=?= =?utf-8?b?w5Y=?=", "\xc3\x84\xc3\x96"},
        {"=?utf-8?b?YQ==?= =?utf-8?b?w5Y=?= =?utf-8?b?Yg==?= tail", "a\xc3\x96" "b tail"},
        {"50% =?off", "50% =?off"},                                            // not an encoded word
        {"caf\xe9 =?utf-8?q?x?=", "caf\xc3\xa9 x"},                            // raw Latin-1 beside a word
        {"=?UTF-8?Q?Luc=eda?= C", "Luc\xc3\xad" "a C"},                         // Latin-1 under a UTF-8 label
        {"=?utf-8?q?Why=3F_Gr=C3=BC=C3=9Fe?=", "Why? Gr\xc3\xbc\xc3\x9f" "e"},
    };
    // The trace puts the raw header into a failure's output, and EXPECT lets the rows after a
    // failed one still run.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.raw);
        EXPECT_EQ(mime::DecodeHeaderText(c.raw), c.decoded);
    }
    // Asked once after all rows, so neither the good words nor the raw and malformed ones may have
    // left an error behind.
    EXPECT_EQ(mime::DecoderError(), "");
}

// What the C library's converter makes of the bytes, as UTF-8.
std::string ThroughIconv(const std::string& bytes, const char* charset) {
    // The target charset comes first and the source second. Failure is reported as the pointer
    // value -1, not as null, hence the cast.
    iconv_t cd = iconv_open("UTF-8", charset);
    EXPECT_NE(cd, reinterpret_cast<iconv_t>(-1)) << charset;
    // A UTF-8 character takes at most four bytes, and the charsets used here give at most one
    // character for a byte, so four times the input is room enough; the 16 are spare.
    std::string out(bytes.size() * 4 + 16, '\0');
    // iconv takes a pointer to non-const input although it does not write to it, so the const is
    // cast away.
    char* in = const_cast<char*>(bytes.data());
    std::size_t inLeft = bytes.size();
    char* o = out.data();
    std::size_t oLeft = out.size();
    // A byte without a character in the charset makes iconv return -1 and fails the test, so
    // callers must pass only bytes which the charset defines.
    EXPECT_NE(iconv(cd, &in, &inLeft, &o, &oLeft), static_cast<std::size_t>(-1)) << charset;
    iconv_close(cd);
    // oLeft is the room not used. The byte 0xA4 of ISO-8859-15 starts with 20 bytes of room, the
    // euro sign takes 3 and leaves 17, and the string is cut to 3.
    out.resize(out.size() - oLeft);
    return out;
}

// Builds a Q-encoded word with each byte written as =XX, even the letters, so a byte that means
// something in the encoding itself, such as ?, = or _, stands for itself. 0x3F becomes "=3F".
std::string QWord(const char* charset, const std::string& bytes) {
    std::string word = std::string("=?") + charset + "?q?";
    for (const char c : bytes) {
        char hex[4];
        // The buffer holds the = sign, two digits and the final zero. Without the cast, a negative
        // char would be widened to 0xFFFFFFE9 and the cut-off output would read "=FF" instead of
        // "=E9".
        std::snprintf(hex, sizeof hex, "=%02X", static_cast<unsigned char>(c));
        word += hex;
    }
    return word + "?=";
}

// The charsets decoded by table, byte by byte as the C library converts
// them; and charsets left to the converter, which is kept open from word to
// word, decode each word from its initial state.
TEST(MimeHeader, CharsetsDecodedByTableAgreeWithTheConverter) {
    // The zero byte is left out; the other 255 values go through one word each, so a wrong entry
    // in a table is reported with its byte number by the trace.
    for (int b = 1; b < 256; ++b) {
        const std::string byte(1, static_cast<char>(b));
        SCOPED_TRACE(b);
        EXPECT_EQ(mime::DecodeHeaderText(QWord("ISO-8859-15", byte)), ThroughIconv(byte, "ISO-8859-15"));
        EXPECT_EQ(mime::DecodeHeaderText(QWord("latin9", byte)), ThroughIconv(byte, "ISO-8859-15"));
        if (b < 0x80 || b >= 0xA0)  // windows-1252 and Latin-1 differ only there
            EXPECT_EQ(mime::DecodeHeaderText(QWord("iso-8859-1", byte)), ThroughIconv(byte, "ISO-8859-1"));
        // 0x80 to 0x9F is left out here as well: windows-1252 leaves some of these bytes
        // undefined, 0x81 for one, and ThroughIconv would fail on them.
        if (b < 0x80 || (b >= 0xA0))
            EXPECT_EQ(mime::DecodeHeaderText(QWord("windows-1252", byte)), ThroughIconv(byte, "WINDOWS-1252"));
    }
    // More charsets in turn than converters are kept, and a stateful one
    // cut inside its shift: each word still reads as it would alone.
    const char* charsets[] = {"KOI8-R", "ISO-8859-2", "ISO-8859-5", "ISO-8859-7", "CP1251", "CP1250",
                              "ISO-8859-9", "KOI8-U", "ISO-8859-4", "ISO-8859-13"};
    // Four high bytes that the charsets do not all read alike, then ASCII. 0xC1 is a small
    // Cyrillic a in KOI8-R but a capital Cyrillic Es in ISO-8859-5, so a word sent through another
    // charset's converter comes out wrong.
    const std::string high = "\xc1\xc2\xe1\xe9 x";
    // From the second round on, each charset comes back after the nine others have been used, so
    // both a converter still open and one that had to be opened again are expected to give the
    // same text.
    for (int round = 0; round < 3; ++round)
        for (const char* charset : charsets) {
            SCOPED_TRACE(charset);
            EXPECT_EQ(mime::DecodeHeaderText(QWord(charset, high)), ThroughIconv(high, charset));
        }
    const std::string cut = "\x1b$B\x30\x21";  // a shift to JIS X 0208 and a character, never shifted back
    const std::string ascii = "ab";
    // The plain word follows the cut one directly. Were the shift still in force, "ab" would be
    // taken as the two bytes of one JIS character. The second round checks the opposite change,
    // from the ASCII state back to a word that shifts.
    for (int round = 0; round < 2; ++round) {
        EXPECT_EQ(mime::DecodeHeaderText(QWord("ISO-2022-JP", cut)), "\xe4\xba\x9c");
        EXPECT_EQ(mime::DecodeHeaderText(QWord("ISO-2022-JP", ascii)), "ab");
    }
}

// Writes one code point as UTF-8, the length chosen by its range. U+061C is below 0x800 and gives
// 0xD8 0x9C: its upper five bits 0x18 under 0xC0, its lower six 0x1C under 0x80. Surrogates and
// values above U+10FFFF get no special treatment, so callers pass valid code points.
std::string Utf8(char32_t cp) {
    std::string out;
    if (cp < 0x80) {
        out += static_cast<char>(cp);
    } else if (cp < 0x800) {
        out += static_cast<char>(0xC0 | (cp >> 6));
        out += static_cast<char>(0x80 | (cp & 0x3F));
    } else if (cp < 0x10000) {
        out += static_cast<char>(0xE0 | (cp >> 12));
        out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (cp & 0x3F));
    } else {
        // Four bytes carry 3, 6, 6 and 6 bits. U+1F600 becomes 0xF0 0x9F 0x98 0x80.
        out += static_cast<char>(0xF0 | (cp >> 18));
        out += static_cast<char>(0x80 | ((cp >> 12) & 0x3F));
        out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (cp & 0x3F));
    }
    return out;
}

// Control characters become the blank, and so do the characters that turn
// or hide text when asked; every other character stays, in ASCII text, in
// other UTF-8 and in text that is not UTF-8.
TEST(MimeText, PrintableReplacesWhatWouldHideOrMoveText) {
    // A control character is replaced in either mode, a formatting one only when the third
    // argument of Printable is true. Many rows stand at the edge of a range: U+061B and U+061D
    // stay on both sides of U+061C, and U+2029 and U+202F stay around U+202A to U+202E.
    struct Case {
        char32_t cp;
        bool control, formatting;
    } cases[] = {
        {'a', false, false},     {0x01, true, false},     {0x1B, true, false},     {0x7F, true, false},
        {0x80, true, false},     {0x9F, true, false},     {0xA0, false, false},    {0xE9, false, false},
        {0x061B, false, false},  {0x061C, false, true},   {0x061D, false, false},  {0x180E, false, true},
        {0x200A, false, false},  {0x200B, false, true},   {0x200F, false, true},   {0x2010, false, false},
        {0x2029, false, false},  {0x202A, false, true},   {0x202E, false, true},   {0x202F, false, false},
        {0x205F, false, false},  {0x2060, false, true},   {0x2069, false, true},   {0x206A, false, false},
        {0xFEFE, false, false},  {0xFEFF, false, true},   {0x1F600, false, false}, {0x4E2D, false, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(static_cast<unsigned>(c.cp));
        // The character goes into the middle of the surrounding text: after one byte of "ab", and
        // after two bytes of the other string, which is between its two letters and not inside
        // one.
        for (const std::string& around : {std::string("ab"), std::string("\xC3\xA9\xC3\xA9")}) {
            const std::string text = around.substr(0, around.size() / 2) + Utf8(c.cp) + around.substr(around.size() / 2);
            const std::string blanked = around.substr(0, around.size() / 2) + " " + around.substr(around.size() / 2);
            // The condition reads as (control or formatting) ? blanked : text, since || binds
            // tighter than ?:. One blank stands for the whole character, however many bytes it
            // has: the three bytes of U+200B become a single blank.
            EXPECT_EQ(mime::Printable(text, mime::Keep::Nothing, true, " "), c.control || c.formatting ? blanked : text);
            EXPECT_EQ(mime::Printable(text, mime::Keep::Nothing, false, " "), c.control ? blanked : text);
        }
    }
    // Not UTF-8: byte by byte, C1 bytes as controls.
    EXPECT_EQ(mime::Printable("caf\xE9\x85\x1B", mime::Keep::Nothing, true, "."), "caf\xE9..");
    // With LineEnds, CR LF and the tab stay while a CR without an LF after it becomes the blank,
    // as it would move the cursor back over the text already written.
    EXPECT_EQ(mime::Printable("a\r\nb\tc\rd", mime::Keep::LineEnds, true, " "), "a\r\nb\tc d");
}

// What one fixture must give, as UTF-8 after decoding. The To and Date fields are the same in all
// these fixtures, so the loop compares them with fixed strings instead of keeping them here.
struct MessageCase {
    const char* file;
    const char* from;
    const char* subject;
    const char* text;
};

TEST(MimeMessage, DecodesTextPartsAndHeaders) {
    // Several rows share one of these two texts: however a fixture encodes its body, the decoded
    // result must be the same to the byte.
    const char* german = "Liebe Gr\xc3\xbc\xc3\x9f" "e aus K\xc3\xb6ln,\nsch\xc3\xb6ne Woche!\n";
    const char* spanish = "Caf\xc3\xa9 d\xc3\xa9j\xc3\xa0 vu, se\xc3\xb1or.\n";
    const MessageCase cases[] = {
        {"qp-utf8.eml", "J\xc3\xbcrgen M\xc3\xbcller <jm@example.org>", "Gr\xc3\xbc\xc3\x9f" "e aus K\xc3\xb6ln", german},
        {"b64-utf8.eml", "Anna Berg <anna@example.org>", "Plain subject", german},
        {"qp-latin1.eml", "Anna Berg <anna@example.org>", "D\xc3\xa9j\xc3\xa0 vu", spanish},
        {"b64-latin1.eml", "Nicol\xc3\xa1s P\xc3\xa9rez <np@example.org>", "Latin-1 in base64", spanish},
        {"mime-first.eml", "Anna Berg <anna@example.org>", "MIME fields first", german},
        {"folded-subject.eml", "Anna Berg <anna@example.org>",
         "\xc3\x9c" "berlange Betreffzeile mit Umlauten: \xc3\xa4\xc3\xb6\xc3\xbc \xc3\x84\xc3\x96\xc3\x9c \xc3\x9f, "
         "die \xc3\xbc" "ber mehrere Zeilen gefaltet wird",
         "Short body.\n"},
        {"alt-both.eml", "Anna Berg <anna@example.org>", "Alternative with plain", "Plain version: Gr\xc3\xbc\xc3\x9f" "e.\n"},
        {"alt-html-only.eml", "Anna Berg <anna@example.org>", "Alternative, HTML only",
         "Hello Anna,\n\nthe minutes are on the site <https://example.org/m>.\nSecond line & more.\n\n"
         "* one\n* two\n\n> quoted text\n\nCaf\xc3\xa9 \xe2\x80\x94 fin\n"},
        {"rfc822.eml", "Anna Berg <anna@example.org>", "Fwd: Inner message",
         "Forwarding this.\n\n-------- Enclosed message --------\nFrom: Dora <dora@example.org>\n"
         "To: Bob <bob@example.org>\nDate: Mon, 07 Dec 2026 10:00:00 +0100\nSubject: Inner message\n\nInner body.\n"},
    };
    for (const MessageCase& c : cases) {
        SCOPED_TRACE(c.file);
        const mime::Message m = mime::ParseMessage(Fixture(c.file));
        EXPECT_TRUE(m.isMessage);
        EXPECT_EQ(m.from, c.from);
        EXPECT_EQ(m.to, "Bob <bob@example.org>");
        EXPECT_EQ(m.date, "Mon, 07 Dec 2026 10:00:00 +0100");
        EXPECT_EQ(m.subject, c.subject);
        EXPECT_EQ(m.text, c.text);
        // The enclosed message counts twice: its header and body are shown in the text, and it is
        // listed as an attachment too. The other fixtures of this table must list none.
        EXPECT_EQ(m.attachments.size(), std::string(c.file) == "rfc822.eml" ? 1u : 0u);
    }
}

TEST(MimeMessage, ListsAttachmentsWithTheirDecodedBytes) {
    // Builds the expected content: 9 bytes of heading, every byte value four times and 7 bytes of
    // ending, 1040 in all. With zero bytes, CR and LF among them, a change of line ends or a stop
    // at a zero byte would show.
    std::string pdf = "%PDF-1.4\n";
    for (int n = 0; n < 4; ++n)
        for (int b = 0; b < 256; ++b) pdf += static_cast<char>(b);
    pdf += "\n%%EOF\n";

    const mime::Message m = mime::ParseMessage(Fixture("attachment.eml"), mime::Content::Bytes);
    EXPECT_EQ(m.cc, "Carl <carl@example.org>, \xc3\x89mile <emile@example.org>");
    EXPECT_EQ(m.text, "See the report.\n");
    // ASSERT stops the test here when the count is wrong, since the lines below index both
    // entries.
    ASSERT_EQ(m.attachments.size(), 2u);
    EXPECT_EQ(m.attachments[0].name, "Bericht M\xc3\xa4rz.pdf");  // an RFC 2231 name
    EXPECT_EQ(m.attachments[0].type, "application/pdf");
    EXPECT_EQ(m.attachments[0].size, pdf.size());
    EXPECT_EQ(m.attachments[0].data, pdf);
    EXPECT_EQ(m.attachments[1].name, "dot.png");
    EXPECT_EQ(m.attachments[1].type, "image/png");
    EXPECT_EQ(m.attachments[1].size, 48u);

    // Without asking for the bytes, the sizes are still there.
    const mime::Message sizes = mime::ParseMessage(Fixture("attachment.eml"));
    // Without the second argument ParseMessage gives the decoded size but leaves data empty, so a
    // reader can list attachments without getting their contents.
    ASSERT_EQ(sizes.attachments.size(), 2u);
    EXPECT_EQ(sizes.attachments[0].size, pdf.size());
    EXPECT_TRUE(sizes.attachments[0].data.empty());

    // An enclosed message marked as an attachment can be saved as one.
    const mime::Message fwd = mime::ParseMessage(Fixture("rfc822.eml"), mime::Content::Bytes);
    ASSERT_EQ(fwd.attachments.size(), 1u);
    EXPECT_EQ(fwd.attachments[0].type, "message/rfc822");
    // The data of an enclosed message is the message itself, header included, and not the text
    // shown for it; its size counts those same bytes.
    EXPECT_NE(fwd.attachments[0].data.find("Subject: Inner message"), std::string::npos);
    EXPECT_EQ(fwd.attachments[0].size, fwd.attachments[0].data.size());
}

// An attachment's bytes on demand are those it has when all are read, for
// leaf parts and enclosed messages at every level of nesting, deeper than
// the text is shown too; its head is what it begins with.
TEST(MimeMessage, AttachmentBytesOnDemand) {
    // Built from the inside out: the loop starts with level 12 around the plain message and ends
    // with level 1 outermost. Each level adds one enclosed message marked as an attachment and the
    // innermost adds none, which makes the 12 attachments expected at the end.
    std::string nested = "From: level0@example.org\nSubject: innermost\n\ninnermost\n";
    for (int level = 12; level >= 1; --level)
        nested = "From: l@example.org\nSubject: level " + std::to_string(level) +
                 "\nMIME-Version: 1.0\nContent-Type: multipart/mixed; boundary=\"b" + std::to_string(level) +
                 "\"\n\n--b" + std::to_string(level) + "\nContent-Type: text/plain\n\ntext\n--b" +
                 std::to_string(level) + "\nContent-Type: message/rfc822\nContent-Disposition: attachment\n\n" + nested +
                 "\n--b" + std::to_string(level) + "--\n";
    for (const std::string& bytes : {Fixture("attachment.eml"), Fixture("rfc822.eml"), nested}) {
        const mime::Message all = mime::ParseMessage(bytes, mime::Content::Bytes);
        const mime::Message sizes = mime::ParseMessage(bytes);
        ASSERT_EQ(sizes.attachments.size(), all.attachments.size());
        // An empty list would let the loop below pass without checking anything.
        ASSERT_FALSE(all.attachments.empty());
        for (std::size_t i = 0; i < all.attachments.size(); ++i) {
            SCOPED_TRACE(i);
            EXPECT_TRUE(sizes.attachments[i].data.empty());
            // The index of AttachmentData counts as the attachments list does, so entry i of one
            // parse names the same part in a separate call that gets the bytes anew.
            EXPECT_EQ(mime::AttachmentData(bytes, i), all.attachments[i].data);
            EXPECT_EQ(sizes.attachments[i].size, all.attachments[i].data.size());
            // The head is compared for leaf parts only; for an enclosed message this test makes no
            // statement about it. A content shorter than kHeadBytes is its own head, because
            // substr stops at the end.
            if (all.attachments[i].type != "message/rfc822")
                EXPECT_EQ(sizes.attachments[i].head, all.attachments[i].data.substr(0, mime::kHeadBytes));
        }
        // An index one past the last attachment gives an empty string.
        EXPECT_EQ(mime::AttachmentData(bytes, all.attachments.size()), "");
    }
    EXPECT_EQ(mime::ParseMessage(nested).attachments.size(), 12u);
}

// Text that does not start with a header is returned whole, with the header fields and the
// attachments empty. A colon in the second line, a "From " at the start or a field name after a
// blank does not make a message. The text is still brought to UTF-8: the byte 0xE9 becomes 0xC3
// 0xA9.
TEST(MimeMessage, WhatIsNotAMessageIsItsOwnText) {
    struct Case {
        const char* name;
        std::string bytes;
        std::string text;
    } cases[] = {
        {"plain text", "Dear all,\nthe meeting: Monday.\n", "Dear all,\nthe meeting: Monday.\n"},
        {"a From line before a text", "From my point of view\nit is fine.\n", "From my point of view\nit is fine.\n"},
        {"windows-1252 text", "caf\xe9 \x93ok\x94\n", "caf\xc3\xa9 \xe2\x80\x9cok\xe2\x80\x9d\n"},
        {"empty", "", ""},
        {"continuation first", " From: x\n\nbody\n", " From: x\n\nbody\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const mime::Message m = mime::ParseMessage(c.bytes);
        EXPECT_FALSE(m.isMessage);
        EXPECT_EQ(m.text, c.text);
        EXPECT_TRUE(m.from.empty() && m.subject.empty() && m.attachments.empty());
    }
}

TEST(MimeMessage, PlainMessageKeepsItsBodyAndDecodesItsHeader) {
    // No MIME fields, encoded words in the header, CR LF line ends.
    const std::string copy =
        "From: =?UTF-8?Q?Luc=eda_Charlie?= <lc@example.com>\r\nSubject: [ovs-dev] =?utf-8?q?Remittance_Advice?=\r\n"
        "\r\nHello,\r\n=?not decoded?= in the body.\r\n";
    // Encoded words are a matter of the header, so the one-line look-alike in the body stays as
    // written, while the CR LF line ends of the body become LF.
    const mime::Message m = mime::ParseMessage(copy);
    EXPECT_TRUE(m.isMessage);
    EXPECT_EQ(m.from, "Luc\xc3\xad" "a Charlie <lc@example.com>");
    EXPECT_EQ(m.subject, "[ovs-dev] Remittance Advice");
    EXPECT_EQ(m.text, "Hello,\n=?not decoded?= in the body.\n");
}

// Decides who wins when label and bytes disagree. Under Latin-1 the bytes 0x80 to 0x9F are read as
// windows-1252, so =80 is the euro sign. For HTML the label of the part goes before the meta tag:
// following the tag would turn the two bytes of one accented letter into two characters.
TEST(MimeMessage, ReadsTextWhoseLabelAndBytesDisagree) {
    struct Case {
        const char* name;
        std::string message;
        std::string text;
    } cases[] = {
        {"windows-1252 under a Latin-1 label",
         "MIME-Version: 1.0\nContent-Type: text/plain; charset=iso-8859-1\nContent-Transfer-Encoding: quoted-printable\n"
         "\n=93quoted=94 caf=E9 =80\n",
         "\xe2\x80\x9cquoted\xe2\x80\x9d caf\xc3\xa9 \xe2\x82\xac\n"},
        {"an unknown charset: UTF-8 where it is, else windows-1252",
         "MIME-Version: 1.0\nContent-Type: text/plain; charset=x-unknown\n\ncaf\xe9\n", "caf\xc3\xa9\n"},
        {"8-bit text under us-ascii", "MIME-Version: 1.0\nContent-Type: text/plain; charset=us-ascii\n\ncaf\xc3\xa9\n",
         "caf\xc3\xa9\n"},
        {"HTML whose meta tag names another charset than its label",
         "MIME-Version: 1.0\nContent-Type: text/html; charset=utf-8\n\n"
         "<html><head><meta charset=\"iso-8859-1\"></head><body><p>caf\xc3\xa9</p></body></html>\n",
         "caf\xc3\xa9\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(mime::ParseMessage(c.message).text, c.text);
    }
}

// HTML nested deeper than the parser's usual limit keeps its deep text and
// what follows it, however deep, and its line breaks.
TEST(MimeMessage, DeeplyNestedHtmlKeepsItsText) {
    // The depths go from modest to extreme. A walk that called itself once for each element would
    // need 200000 nested calls for the last one and could run out of stack.
    for (const int depth : {300, 5000, 200000}) {
        SCOPED_TRACE(depth);
        std::string html;
        for (int i = 0; i < depth; ++i) html += i % 2 ? "<span>" : "<div>";
        html += "deep<br>line<script>hidden()</script>";
        // Counting down closes the elements in reverse order, and the same i % 2 picks the tag
        // that was opened: for a depth of 300 the first closing tag is </span> for 299 and the
        // last is </div> for 0.
        for (int i = depth - 1; i >= 0; --i) html += i % 2 ? "</span>" : "</div>";
        html += "<p>after</p>";
        const std::string text =
            mime::ParseMessage("MIME-Version: 1.0\nContent-Type: text/html; charset=utf-8\n\n" + html + "\n").text;
        // Only the parts that matter are searched for, as the line breaks around them depend on
        // the nesting. The <br> must be a line break, and the content of the script must not
        // appear.
        EXPECT_NE(text.find("deep\nline"), std::string::npos) << text.substr(0, 200);
        EXPECT_NE(text.find("after"), std::string::npos);
        EXPECT_EQ(text.find("hidden"), std::string::npos);
    }
}

TEST(MimeQuote, GivesTheTextOfMimeMessagesOnly) {
    // As the mailbox holds it: the separator line and a control line in front.
    const std::string boxed = "\x01\x01\x01\x01\nFrom anna@example.org Mon Dec  7 10:00:00 2026\n" + Fixture("attachment.eml");
    // The lines in front of the header do not keep it from being recognised as a MIME message, and
    // the attachment adds nothing to the quoted text.
    EXPECT_EQ(mime::BodyTextForQuote(boxed), "See the report.\n");
    EXPECT_EQ(mime::BodyTextForQuote(Fixture("qp-latin1.eml")), "Caf\xc3\xa9 d\xc3\xa9j\xc3\xa0 vu, se\xc3\xb1or.\n");
    const std::optional<std::string> alt = mime::BodyTextForQuote(Fixture("alt-both.eml"));
    // The optional is dereferenced below, which is undefined when it holds no value, so the test
    // has to stop here in that case.
    ASSERT_TRUE(alt);
    EXPECT_EQ(alt->find("--=-="), std::string::npos);
    EXPECT_EQ(alt->find("Content-"), std::string::npos);
    // A proper message without MIME fields gives no value, which is different from an empty text;
    // so does text that is not a message.
    EXPECT_FALSE(mime::BodyTextForQuote("From a@b Mon Dec  7 10:00:00 2026\nFrom: a@b\nSubject: s\n\nplain\n"));
    EXPECT_FALSE(mime::BodyTextForQuote("not a message at all\n"));
}

TEST(MimeCorpus, ReadsTheRealMailboxes) {
    // The multipart list message: its plain part, none of the HTML.
    const std::vector<std::string> multipart = MboxMessages(std::string(CORPUS) + "/perceval-mbox_multipart.mbox");
    ASSERT_EQ(multipart.size(), 2u);
    const mime::Message first = mime::ParseMessage(FromFromLine(multipart[0]));
    EXPECT_EQ(first.from, "\"yves (yingmin) yang\" <yves.yang@example.com>");
    EXPECT_EQ(first.subject, "[esl-dev] Committer vote for Chuwei Huang has concluded successfully");
    // rfind with position 0 can match only at the start, so this asks whether the text begins with
    // the phrase, without searching the rest of it.
    EXPECT_EQ(first.text.rfind("technology.esl Committers,\n", 0), 0u) << first.text.substr(0, 200);
    EXPECT_EQ(first.text.find("<html"), std::string::npos);
    EXPECT_EQ(first.text.find("NextPart"), std::string::npos);

    // Encoded words in a message without MIME fields.
    const std::vector<std::string> latin = MboxMessages(std::string(CORPUS) + "/perceval-mbox_iso8859_encoding.mbox");
    const mime::Message remit = mime::ParseMessage(FromFromLine(latin.at(0)));
    EXPECT_EQ(remit.subject, "[ovs-dev] Remittance Advice");
    EXPECT_NE(remit.from.find("Luc\xc3\xad" "a Charlie"), std::string::npos) << remit.from;
    EXPECT_EQ(remit.text.rfind("Hello,\n", 0), 0u);

    // Every message of every mailbox reads, as valid UTF-8 text.
    for (const char* box : {"notmuch-list.mbox", "notmuch-lkml.mbox", "perceval-mbox_complex.mbox",
                            "perceval-mbox_unknown_encoding.mbox", "perceval-mbox_unixfrom_encoding.mbox",
                            "perceval-pipermail_2015_november.mbox", "perceval-hyperkitty_2016_april.mbox"}) {
        for (const std::string& message : MboxMessages(std::string(CORPUS) + "/" + box)) {
            const mime::Message m = mime::ParseMessage(FromFromLine(message));
            // The trace is set after the parse because it names the message by its decoded
            // subject.
            SCOPED_TRACE(std::string(box) + ": " + m.subject);
            // TextAsUtf8 must give the text back unchanged, which is how valid UTF-8 is recognised
            // here: text with bytes that are not UTF-8 would come back converted.
            EXPECT_EQ(mime::TextAsUtf8(m.text), m.text);
            EXPECT_EQ(mime::TextAsUtf8(m.subject), m.subject);
            // No message of these mailboxes may keep an undecoded word in its subject. A mailbox
            // added to the list must not hold a subject with a word that cannot be decoded, since
            // such a word stays as written.
            EXPECT_EQ(m.subject.find("=?"), std::string::npos);
        }
    }
}

}  // namespace

// The bytes of adjacent words with one charset have to be joined before conversion: "w6nDqcM="
// ends with 0xC3 and "qQ==" is 0xA9, and only together do they make a character. Words with
// different charsets are converted one by one. A word that cannot be decoded stays in its raw
// form, and the blank between it and a good neighbour stays too.
TEST(MimeHeader, DecodesWhatCanBeDecodedAndKeepsTheRest) {
    struct Case {
        const char* name;
        const char* raw;
        const char* decoded;
    } cases[] = {
        {"a character split between two base64 words", "=?UTF-8?B?w6nDqcM=?= =?UTF-8?B?qQ==?=",
         "\xc3\xa9\xc3\xa9\xc3\xa9"},
        {"a character split between two Q words", "=?utf-8?q?=E6=97?= =?UTF-8?Q?=A5?=", "\xe6\x97\xa5"},
        {"two charsets side by side", "=?iso-8859-1?q?caf=E9?= =?utf-8?q?_=E2=82=AC?=", "caf\xc3\xa9 \xe2\x82\xac"},
        {"a word that is not base64", "=?UTF-8?B?!!!notbase64?=", "=?UTF-8?B?!!!notbase64?="},
        {"a bad word among good ones", "=?utf-8?q?ok?= =?utf-8?b?a?= end", "ok =?utf-8?b?a?= end"},
        {"an unknown charset, UTF-8 bytes", "=?x-foo?q?J=C3=B6rg?=", "J\xc3\xb6rg"},
        {"an unknown charset, other bytes", "=?x-foo?q?J=F6rg?=", "=?x-foo?q?J=F6rg?="},
        {"raw 8-bit beside a word", "J\xf6rg =?utf-8?q?M=C3=BCller?=", "J\xc3\xb6rg M\xc3\xbcller"},
        {"raw windows-1252", "\x93Hi\x94", "\xe2\x80\x9cHi\xe2\x80\x9d"},
        {"raw UTF-8", "J\xc3\xb6rg", "J\xc3\xb6rg"},
        {"Shift_JIS read as CP932", "=?shift_jis?b?h0CT+pZ7?=", "\xe2\x91\xa0\xe6\x97\xa5\xe6\x9c\xac"},
        {"GB2312 read as GBK", "=?gb2312?b?6UY=?=", "\xe9\x95\x95"},
        {"EUC-KR read as CP949", "=?euc-kr?b?jGM=?=", "\xeb\x98\xa0"},
        {"a language after the charset", "=?utf-8*de?q?Gr=C3=BC=C3=9Fe?=", "Gr\xc3\xbc\xc3\x9f" "e"},
        {"a folded Japanese subject",
         "=?UTF-8?B?5pel5pys6Kqe44Gu5Lu25ZCN44Gn44GZ44CC5pel5pys6Kqe44Gu?=\n"
         " =?UTF-8?B?5Lu25ZCN44Gn44GZ44CC?=",
         "\xe6\x97\xa5\xe6\x9c\xac\xe8\xaa\x9e\xe3\x81\xae\xe4\xbb\xb6\xe5\x90\x8d\xe3\x81\xa7\xe3\x81\x99\xe3\x80\x82"
         "\xe6\x97\xa5\xe6\x9c\xac\xe8\xaa\x9e\xe3\x81\xae\xe4\xbb\xb6\xe5\x90\x8d\xe3\x81\xa7\xe3\x81\x99\xe3\x80\x82"},
    };
    // Under an unknown charset the bytes decide: 0xC3 0xB6 is valid UTF-8 and is accepted, while a
    // lone 0xF6 is not, and the word is left encoded.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(mime::DecodeHeaderText(c.raw), c.decoded);
    }
}

// A bad sequence in a body becomes U+FFFD, the bytes 0xEF 0xBF 0xBD, and the text around it is
// still decoded by its label. This differs from the header, where a lone Latin-1 byte in a word
// labelled UTF-8 is read as Latin-1: here "caf\xe9" ends in the replacement character.
TEST(MimeMessage, ReplacesOnlyTheBadSequence) {
    // Makes a MIME message with one text part. The encoding defaults to 8bit, so the body bytes
    // reach the charset conversion as they stand in the table.
    const auto message = [](const char* charset, const std::string& body, const char* encoding = "8bit") {
        return std::string("MIME-Version: 1.0\nContent-Type: text/plain; charset=") + charset +
               "\nContent-Transfer-Encoding: " + encoding + "\n\n" + body;
    };
    // How much one replacement covers depends on the input. A character cut after 0xE2 0x82 gives
    // one, but 0xF5 0xBC 0x80 0x80 gives four, one for each byte. In Shift_JIS the pair 0x85 0x40
    // loses only its first byte, and the second stays as @.
    struct Case {
        const char* name;
        std::string message;
        std::string text;
    } cases[] = {
        {"UTF-8 with one Latin-1 byte in a footer", message("utf-8", "Gr\xc3\xbc\xc3\x9f" "e aus K\xc3\xb6ln\n-- \nf\xfcr\n"),
         "Gr\xc3\xbc\xc3\x9f" "e aus K\xc3\xb6ln\n-- \nf\xef\xbf\xbdr\n"},
        {"UTF-8 cut inside a character", message("utf-8", "\xc3\xa9\xe2\x82 ok\n"), "\xc3\xa9\xef\xbf\xbd ok\n"},
        {"Latin-1 under a UTF-8 label", message("utf-8", "caf\xe9\n"), "caf\xef\xbf\xbd\n"},
        {"Shift_JIS with CP932 circled digits", message("shift_jis", "\x87\x40\x93\xfa\x96\x7b\n"),
         "\xe2\x91\xa0\xe6\x97\xa5\xe6\x9c\xac\n"},
        {"windows-1252 with an undefined byte", message("windows-1252", "\x93quoted\x94 \x81 end\n"),
         "\xe2\x80\x9cquoted\xe2\x80\x9d \xef\xbf\xbd end\n"},
        {"EUC-KR with a CP949 character", message("euc-kr", "\xc7\xd1\xb1\xb9 \x8c\x63\n"),
         "\xed\x95\x9c\xea\xb5\xad \xeb\x98\xa0\n"},
        {"Shift_JIS with a bad byte pair", message("shift_jis", "\x93\xfa\x85\x40\x96\x7b\n"),
         "\xe6\x97\xa5\xef\xbf\xbd@\xe6\x9c\xac\n"},
        {"UTF-7 with one bad shift", message("utf-7", "Caf+AOk- and +\xff then +AOk-\n"),
         "Caf\xc3\xa9 and \xef\xbf\xbd then \xc3\xa9\n"},
        {"a label iconv takes for UTF-8, bytes beyond U+10FFFF", message("utf-8\x01", "a\xf5\xbc\x80\x80z\n"),
         "a\xef\xbf\xbd\xef\xbf\xbd\xef\xbf\xbd\xef\xbf\xbdz\n"},
        {"base64 without its final padding", message("utf-8", "w6nDqcOp\nw6k\n", "base64"),
         "\xc3\xa9\xc3\xa9\xc3\xa9\xc3\xa9"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(mime::ParseMessage(c.message).text, c.text);
    }
}

// Each value lacks a valid type and subtype: no slash, an empty half or a blank inside the type.
// The body is then shown as plain text, and the part does not turn up as an attachment instead.
TEST(MimeMessage, UnreadableContentTypeIsPlainText) {
    for (const char* type : {"text", "<html>", "text/", "/plain", "te xt/plain"}) {
        SCOPED_TRACE(type);
        const mime::Message m =
            mime::ParseMessage(std::string("From: a@b\nMIME-Version: 1.0\nContent-Type: ") + type + "\n\nHello.\n");
        EXPECT_EQ(m.text, "Hello.\n");
        EXPECT_TRUE(m.attachments.empty());
    }
}

TEST(MimeMessage, Base64KeepsTheBytesOfAnUnpaddedEnd) {
    // 515 is 171 groups of three bytes and two bytes over, so the last group is short and would
    // normally end in one padding sign.
    std::string content(515, '\0');
    for (std::size_t i = 0; i < content.size(); ++i) content[i] = static_cast<char>(i * 7);
    static const char* const kAlphabet = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
    std::string encoded;
    for (std::size_t i = 0; i < content.size(); i += 3) {
        // Past the end the bytes count as zero, which fills the missing low bits of the last
        // group. The result is unsigned, so the shifts work on unsigned values.
        const auto b = [&](std::size_t k) { return k < content.size() ? static_cast<unsigned char>(content[k]) : 0u; };
        const unsigned v = b(i) << 16 | b(i + 1) << 8 | b(i + 2);
        // A full group gives four digits. The two bytes left at the end give 2 * 4 / 3 = 2 and one
        // more for the remainder, so three digits and no = sign.
        const std::size_t digits = std::min<std::size_t>(4, (content.size() - i) * 4 / 3 + ((content.size() - i) % 3 != 0));
        for (std::size_t d = 0; d < digits; ++d) encoded += kAlphabet[(v >> (18 - 6 * d)) & 63];
        // A line is 76 digits and its line break, 77 in all. As 76 is a multiple of four, a line
        // is full at the end of a group and the test does not miss it.
        if (encoded.size() % 77 == 76) encoded += '\n';
    }
    // When the last character is = it is compared with ? and the check fails; with anything else
    // it is compared with itself and holds.
    ASSERT_EQ(encoded.back(), encoded.back() == '=' ? '?' : encoded.back());  // no padding
    const std::string message = "From: a@b\nMIME-Version: 1.0\nContent-Type: multipart/mixed; boundary=XX\n\n--XX\n"
                                "Content-Type: text/plain\n\nSee it.\n--XX\nContent-Type: application/octet-stream; "
                                "name=data.bin\nContent-Transfer-Encoding: base64\n\n" + encoded + "\n--XX--\n";
    const mime::Message m = mime::ParseMessage(message, mime::Content::Bytes);
    ASSERT_EQ(m.attachments.size(), 1u);
    // Dropping the incomplete last group would leave 513 bytes.
    EXPECT_EQ(m.attachments[0].size, 515u);
    EXPECT_EQ(m.attachments[0].data, content);
}

TEST(MimeMessage, CopyFromTheSeparatorLineReadsAsTheMessage) {
    // The Header view's copy: the separator line, control lines, the header.
    const std::string copy = "From anna@example.org Mon Dec  7 10:00:00 2026\r\n\x01\x01\x01\x01\r\n"
                             "Subject: =?utf-8?q?Gr=C3=BC=C3=9Fe?=\r\nFrom: =?utf-8?q?J=C3=B6rg?= <j@example.org>\r\n";
    // The first two lines are not header fields, yet the header after them is still read and its
    // words are decoded. The copy ends with the header, without an empty line, and so has an empty
    // text.
    const mime::Message m = mime::ParseMessage(copy);
    EXPECT_TRUE(m.isMessage);
    EXPECT_EQ(m.subject, "Gr\xc3\xbc\xc3\x9f" "e");
    EXPECT_EQ(m.from, "J\xc3\xb6rg <j@example.org>");
    EXPECT_EQ(m.text, "");
}

// Read from an open file, a message is what it is read from its bytes, and
// so is each attachment: mailbox framing, a body without its empty line, a
// header longer than a piece read at a time, and what is not a message.
TEST(MimeFile, ReadFromAFileAsFromItsBytes) {
    std::vector<std::string> cases;
    for (const char* name : {"attachment.eml", "rfc822.eml", "alt-both.eml", "alt-html-only.eml", "b64-latin1.eml",
                             "folded-subject.eml", "mime-first.eml", "qp-utf8.eml"})
        cases.push_back(Fixture(name));
    for (const std::string& m : MboxMessages(std::string(CORPUS) + "/perceval-mbox_multipart.mbox")) cases.push_back(m);
    cases.push_back("From anna@example.org Mon Dec  7 10:00:00 2026\n\x01\x01\x01\x01\n" + Fixture("attachment.eml"));
    cases.push_back("From: a@example.org\nMIME-Version: 1.0\nContent-Type: text/plain\nno empty line before me\n");
    cases.push_back("Subject: " + std::string(200000, 's') + "\n" + Fixture("attachment.eml"));
    cases.push_back("just a text\n\nof two paragraphs\n");
    cases.push_back("");
    const std::string path = ::testing::TempDir() + "/mime-file-case.eml";
    // The same path is written anew for each case. Opening it for output empties it first, so
    // nothing of a longer earlier case is left behind a shorter one.
    for (std::size_t c = 0; c < cases.size(); ++c) {
        SCOPED_TRACE(c);
        { std::ofstream(path, std::ios::binary) << cases[c]; }
        const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
        ASSERT_GE(fd, 0);
        // The parse from memory is the reference; it asks for the bytes so that each attachment
        // read from the file has something to be compared with.
        const mime::Message bytes = mime::ParseMessage(cases[c], mime::Content::Bytes);
        mime::Message file;
        // An empty result means success, and otherwise it is the reason for the failure. The
        // message comes back through the second argument.
        ASSERT_EQ(mime::ParseMessageAt(fd, file), "");
        EXPECT_EQ(file.isMessage, bytes.isMessage);
        EXPECT_EQ(file.from, bytes.from);
        EXPECT_EQ(file.subject, bytes.subject);
        EXPECT_EQ(file.text, bytes.text);
        ASSERT_EQ(file.attachments.size(), bytes.attachments.size());
        for (std::size_t i = 0; i < file.attachments.size(); ++i) {
            EXPECT_EQ(file.attachments[i].name, bytes.attachments[i].name);
            EXPECT_EQ(file.attachments[i].size, bytes.attachments[i].size);
            std::string data;
            // One descriptor serves the parse and then a read for each attachment, with no seek in
            // between, so the calls must not rely on where the last one left the file offset.
            EXPECT_EQ(mime::AttachmentDataAt(fd, i, data), "");
            EXPECT_EQ(data, bytes.attachments[i].data);
            EXPECT_EQ(mime::AttachmentData(cases[c], i), data);
        }
        ::close(fd);
    }
    // A descriptor that cannot be read says why.
    const int dir = ::open(::testing::TempDir().c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    mime::Message none;
    // A directory can be opened for reading, but its content cannot be read as a file's. The
    // failure therefore shows up only inside the call, and its wording is not checked.
    EXPECT_NE(mime::ParseMessageAt(dir, none), "");
    ::close(dir);
}

TEST(MimeMessage, NamedInlineTextAndCalendarsCanBeSaved) {
    // Three parts can be saved: a calendar without a name inside the alternative, a named text
    // shown inline and a named calendar beside them. They are listed in the order in which they
    // stand in the message.
    const std::string message =
        "From: a@b\nMIME-Version: 1.0\nContent-Type: multipart/mixed; boundary=XX\n\n"
        "--XX\nContent-Type: multipart/alternative; boundary=YY\n\n"
        "--YY\nContent-Type: text/plain\n\nCome along.\n"
        "--YY\nContent-Type: text/calendar; method=REQUEST\n\nBEGIN:VCALENDAR\nEND:VCALENDAR\n--YY--\n"
        "--XX\nContent-Type: text/plain; name=notes.txt\nContent-Disposition: inline; filename=notes.txt\n\n"
        "The notes.\n"
        "--XX\nContent-Type: text/calendar; name=invite.ics\n\nBEGIN:VCALENDAR\nEND:VCALENDAR\n--XX--\n";
    const mime::Message m = mime::ParseMessage(message, mime::Content::Bytes);
    // The two text parts are joined with an empty line between them. Neither brings a line end of
    // its own, since the line break before a boundary belongs to the boundary; the calendar data
    // below ends without one for the same reason.
    EXPECT_EQ(m.text, "Come along.\n\nThe notes.");
    ASSERT_EQ(m.attachments.size(), 3u);
    EXPECT_EQ(m.attachments[0].type, "text/calendar");
    EXPECT_EQ(m.attachments[0].data, "BEGIN:VCALENDAR\nEND:VCALENDAR");
    EXPECT_EQ(m.attachments[1].name, "notes.txt");
    EXPECT_EQ(m.attachments[1].data, "The notes.");
    EXPECT_TRUE(m.attachments[1].inText);  // a reply quotes it, and need not say it left it out
    // The calendars are listed but their content is not in the text, so inText must be false for
    // both.
    EXPECT_FALSE(m.attachments[0].inText || m.attachments[2].inText);
    EXPECT_EQ(m.attachments[2].name, "invite.ics");
    EXPECT_EQ(m.attachments[2].type, "text/calendar");
}
