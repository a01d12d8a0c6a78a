// The MIME writer: header texts encoded and folded for the wire, read back
// by the reader as they were written.
#include <gtest/gtest.h>

#include <regex>
#include <string>

#include "mime.h"
#include "wire.h"

namespace {

// Every line within 78 characters, every encoded word within 75, ASCII only.
void ExpectWellFormed(const std::string& field) {
    // Using <= lets a field that ends in a newline yield one last empty line: for "a\n" the second
    // pass starts at 2, the size, and the continuation check below fails. Without a newline, end
    // becomes the size and the next start lies past it, which ends the loop.
    for (std::size_t at = 0, end; at <= field.size(); at = end + 1) {
        end = field.find('\n', at);
        if (end == std::string::npos) end = field.size();
        const std::string line = field.substr(at, end - at);
        EXPECT_LE(line.size(), 78u) << line;
        if (at > 0) EXPECT_TRUE(!line.empty() && (line[0] == ' ' || line[0] == '\t')) << field;
        // Plain char may be signed, and a byte such as 0xC3 would then be negative and pass the
        // comparison; the cast prevents that.
        for (const char c : line) EXPECT_LT(static_cast<unsigned char>(c), 0x80u) << line;
    }
    static const std::regex word("=\\?[^?\\s]+\\?[BbQq]\\?[^?\\s]*\\?=");
    for (auto it = std::sregex_iterator(field.begin(), field.end(), word); it != std::sregex_iterator(); ++it)
        EXPECT_LE(it->str().size(), 75u) << it->str();
}

// Only the newline goes; the blank or tab that opens a continuation line stays, since it separates
// the words on either side of the fold.
std::string Unfolded(std::string text) {
    std::erase(text, '\n');
    return text;
}

TEST(MimeWire, UnstructuredTextsGoOutWellFormedAndReadBack) {
    std::string cjk;
    // Six characters of three bytes, twelve times: 216 bytes without a blank, too many for one
    // encoded word of 75.
    for (int i = 0; i < 12; ++i) cjk += "\xe6\x97\xa5\xe6\x9c\xac\xe8\xaa\x9e\xe3\x81\xae\xe4\xbb\xb6\xe5\x90\x8d";
    std::string words;
    for (int i = 0; i < 160; ++i) words += "word" + std::to_string(i) + " ";
    words.pop_back();
    struct Case {
        const char* name;
        std::string text;
        std::string readBack;  // empty: the text itself
    } cases[] = {
        {"ASCII stays as it is", "Minutes of Tuesday", ""},
        {"accented words", "Gr\xc3\xbc\xc3\x9f" "e aus K\xc3\xb6ln und so weiter", ""},
        {"CJK without blanks", cjk, ""},
        {"a long ASCII subject", words, ""},
        {"a word no line can hold", std::string(1500, 'x') + " end", ""},
        {"windows-1252 bytes", "caf\xe9 \x93ok\x94", "caf\xc3\xa9 \xe2\x80\x9cok\xe2\x80\x9d"},
        {"a typed word, then accented text", "=?UTF-8?Q?caf=C3=A9?= \xc3\xa9t\xc3\xa9", "caf\xc3\xa9 \xc3\xa9t\xc3\xa9"},
        {"accented text, then a typed word", "d\xc3\xa9j\xc3\xa0 =?UTF-8?Q?vu?= end", "d\xc3\xa9j\xc3\xa0 vu end"},
        {"text that looks like encoding", "50% =?off ?= _x_ \xc3\xa9", ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string field = mime::WireField("Subject", " " + c.text);
        ExpectWellFormed(field);
        // This has to stop the case on failure: substr(9) below skips exactly the nine characters
        // of "Subject: " and throws if the field is shorter.
        ASSERT_EQ(field.rfind("Subject: ", 0), 0u) << field;
        EXPECT_EQ(mime::DecodeHeaderText(Unfolded(field.substr(9))), c.readBack.empty() ? c.text : c.readBack);
    }
    // A short ASCII field keeps the form the user gave it.
    EXPECT_EQ(mime::WireField("Subject", " two\n  blanks"), "Subject: two\n  blanks");
    // Structured fields are folded, never encoded.
    EXPECT_EQ(mime::WireField("Message-ID", " <\xc3\xa9@x>"), "Message-ID: <\xc3\xa9@x>");
}

TEST(MimeWire, AddressFieldsEncodeNamesAndCommentsOnly) {
    // The literal is split after \xb6 because a hex escape takes in every hex digit that follows,
    // and b is one.
    const std::string field =
        mime::WireField("To", " \"Lee, \xc3\x85nn\" <ann@x.org>, bob@y.org (B\xc3\xb6" "b), J\xc3\xbcrgen M\xc3\xbcller <jm@z.de>");
    ExpectWellFormed(field);
    // The searched text includes the blanks around the addresses, so a fold or an encoded word
    // inside this stretch would fail the test.
    EXPECT_NE(field.find(" <ann@x.org>, bob@y.org ("), std::string::npos) << field;
    EXPECT_NE(field.find(" <jm@z.de>"), std::string::npos) << field;
    // Skipping three characters drops "To:" but keeps the blank after it, hence the leading blank
    // expected. The quotes around the first name are not expected back, though its comma is.
    EXPECT_EQ(mime::DecodeHeaderText(Unfolded(field.substr(3))),
              " Lee, \xc3\x85nn <ann@x.org>, bob@y.org (B\xc3\xb6" "b), J\xc3\xbcrgen M\xc3\xbcller <jm@z.de>");
}

TEST(MimeWire, BodiesGetTheLabelsTheyNeed) {
    std::string plain = "one\r\ntwo\rthree\n";
    // LabelBody rewrites the body in place: CR LF and a lone CR each become one newline, and short
    // ASCII lines need no labels.
    EXPECT_TRUE(mime::LabelBody(plain, false).empty());
    EXPECT_EQ(plain, "one\ntwo\nthree\n");  // no bare CR reaches the mailer
    std::string utf8 = "caf\xc3\xa9 " + std::string(1200, 'z') + " =\n";
    const auto labels = mime::LabelBody(utf8, true);
    ASSERT_EQ(labels.size(), 2u);  // MIME-Version there already
    EXPECT_EQ(labels[0].second, " text/plain; charset=UTF-8");
    EXPECT_EQ(labels[1].second, " quoted-printable");
    // From here utf8 holds the encoded body, so its 1200 z's must be spread over lines of at most
    // 76.
    for (std::size_t at = 0, end; at < utf8.size(); at = end + 1) {
        end = utf8.find('\n', at);
        EXPECT_LE((end == std::string::npos ? utf8.size() : end) - at, 76u);
        // Without this break, end + 1 would wrap from npos to 0 and the loop would start over.
        if (end == std::string::npos) break;
    }
    const mime::Message read = mime::ParseMessage(
        "MIME-Version: 1.0\nContent-Type: text/plain; charset=UTF-8\nContent-Transfer-Encoding: quoted-printable\n\n" + utf8);
    EXPECT_EQ(read.text, "caf\xc3\xa9 " + std::string(1200, 'z') + " =\n");
    EXPECT_NE(mime::MakeMessageId("x.org"), mime::MakeMessageId("x.org"));
}

}  // namespace
