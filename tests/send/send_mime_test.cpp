// corvane-send's MIME step: which labels a body gets, which header fields
// are encoded and how, and what is left as the user wrote it.
#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <string>

#include "labels.h"
#include "mime.h"
#include "reader.h"

namespace {

// The length leaves out the newline, so Line(998) is 999 bytes in all.
std::string Line(std::size_t length, char c = 'x') { return std::string(length, c) + "\n"; }

TEST(SendMimeLabels, FollowTheBody) {
    struct Case {
        const char* name;
        std::string body;
        bool needed;
        const char* charset;
        bool quotedPrintable;
    };
    // The rows on either side of 998 bytes pin the mail standard's limit for a line without its
    // end. Literals such as "\xdf" "e" are split because a hex escape takes in every hex digit
    // that follows, and "e" is one.
    const Case cases[] = {
        {"plain ASCII", "See you Tuesday.\n", false, "US-ASCII", false},
        {"empty", "", false, "US-ASCII", false},
        {"UTF-8", "Gr\xc3\xbc\xc3\x9f" "e\n", true, "UTF-8", false},
        {"not valid UTF-8", "Gr\xfc\xdf" "e\n", true, "ISO-8859-1", false},
        {"a line of 998 bytes", Line(998), false, "US-ASCII", false},
        {"a line of 999 bytes", Line(999), true, "US-ASCII", true},
        {"the last line of 999 bytes without its end", "a\n" + std::string(999, 'y'), true, "US-ASCII", true},
        {"UTF-8 with a long line", "\xc3\xa9\n" + Line(1500), true, "UTF-8", true},
    };
    for (const Case& c : cases) {
        const mailer::BodyLabels labels = mailer::LabelsFor(c.body);
        EXPECT_EQ(labels.needed, c.needed) << c.name;
        // Where no labels are needed, the charset and encoding columns of the row are not
        // compared.
        if (!c.needed) continue;
        EXPECT_EQ(labels.charset, c.charset) << c.name;
        EXPECT_EQ(labels.quotedPrintable, c.quotedPrintable) << c.name;
    }
}

// Finds the first field of that name, ignoring case. Address fields held as a list are formatted
// from their items, others come back as stored, with the blank after the colon still in front.
// "(none)" tells a missing field from an empty one.
std::string FieldValue(const mailer::Outgoing& m, const std::string& name) {
    for (const auto& f : m.header)
        if (mailer::EqualNoCase(f.name, name)) return f.list ? mailer::FormatAddressField(f.name, f.items) : f.value;
    return "(none)";
}

std::string Decoded(const std::string& value) {
    return mime::DecodeHeaderText(value);
}

// Runs the two steps in their order: the text is taken apart first, then the result is labelled
// and encoded in place.
mailer::Outgoing Labelled(const std::string& copy) {
    mailer::Outgoing m = mailer::PrepareMessage(copy);
    mailer::LabelMessage(m);
    return m;
}

TEST(SendMimeHeader, TextOtherThanAsciiBecomesEncodedWords) {
    const std::string subject = "Gr\xc3\xbc\xc3\x9f" "e aus K\xc3\xb6ln, und ein Betreff der lang genug ist um "
                                "\xc3\xbc" "ber die Zeile zu gehen";
    const mailer::Outgoing m = Labelled("From: \"J\xc3\xbcrgen M\xc3\xbcller\" <jm@x.de>\nTo: \"Lee, \xc3\x85nn\" <ann@x.org>, "
                                        "bob\nSubject: " + subject + "\nX-Note: caf\xe9\n\nplain\n");
    const std::string from = FieldValue(m, "From");
    // The nine characters are the leading blank and the start of an encoded word.
    EXPECT_EQ(from.substr(0, 9), " =?UTF-8?") << from;
    EXPECT_EQ(from.substr(from.size() - 10), " <jm@x.de>") << from;
    EXPECT_EQ(Decoded(from.substr(1, from.size() - 11)), "J\xc3\xbcrgen M\xc3\xbcller");
    // a From that is no proper address list is not taken apart
    const mailer::Outgoing odd = Labelled("From: J\xc3\xbcrgen M\xc3\xbcller jm@x.de\nTo: b@x\n\nx\n");
    // Without angle brackets there is no telling name from address, so even the bytes outside
    // ASCII stay as typed.
    EXPECT_EQ(FieldValue(odd, "From"), " J\xc3\xbcrgen M\xc3\xbcller jm@x.de");
    const std::string to = FieldValue(m, "To");
    EXPECT_NE(to.find(" <ann@x.org>, bob"), std::string::npos) << to;
    // The comma inside the quoted name must not split the entry: two recipients come out, as bare
    // addresses.
    EXPECT_EQ(m.recipients, (std::vector<std::string>{"ann@x.org", "bob"}));

    const std::string encoded = FieldValue(m, "Subject");
    // Walks the folded lines of the value. Each may be 78 characters long at most, and a line that
    // is not empty must begin with a blank, or it would read as a new field.
    for (std::size_t at = 0, end; at < encoded.size(); at = end + 1) {
        end = encoded.find('\n', at);
        if (end == std::string::npos) end = encoded.size();
        EXPECT_LE(end - at + (at == 0 ? 8 : 0), 78u) << encoded;  // "Subject:" before the first line
        EXPECT_TRUE(end - at == 0 || encoded[at] == ' ') << encoded;
    }
    // Unfolding removes just the newlines. The blanks left between neighbouring encoded words are
    // dropped by decoding, so the subject must come back exactly.
    std::string unfolded;
    for (const char c : encoded)
        if (c != '\n') unfolded += c;
    EXPECT_EQ(Decoded(unfolded.substr(1)), subject);
    // text that is not UTF-8 is read as windows-1252 and goes as UTF-8
    const std::string note = FieldValue(m, "X-Note");
    // Charset names compare without case, so either spelling is accepted.
    std::string lower = note;
    for (char& c : lower) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    EXPECT_NE(lower.find("=?utf-8?"), std::string::npos) << note;
    EXPECT_EQ(Decoded(note.substr(1)), "caf\xc3\xa9");
    // an ASCII body gets no labels
    EXPECT_EQ(FieldValue(m, "MIME-Version"), "(none)");
    // The encoded header fields do not cause the ASCII body to be labelled or changed.
    EXPECT_EQ(m.body, "plain\n");
}

TEST(SendMimeHeader, WhatTheUserWroteInMimeFormIsLeftAlone) {
    // The body has a Latin-1 byte and a line of 1200 bytes, which would otherwise call for labels
    // and quoted-printable. The user's own Content fields must prevent both, and the Message-ID
    // must keep its bytes.
    const std::string copy =
        "From: a@x\nTo: =?UTF-8?Q?J=C3=BCrgen?= <j@x>\nSubject: =?UTF-8?Q?caf=C3=A9?= \xc3\xa9t\xc3\xa9\n"
        "Message-ID: <\xc3\xa9@x>\nMIME-Version: 1.0\nContent-Type: text/plain; charset=ISO-8859-1\n"
        "Content-Transfer-Encoding: 8bit\n\nH\xe4llo\n" + Line(1200);
    // This copy skips the labelling step and serves as the reference for the comparison at the
    // end.
    mailer::Outgoing before = mailer::PrepareMessage(copy);
    mailer::Outgoing after = Labelled(copy);
    // The subject's typed word stays; the accented text beside it is
    // encoded, and the blank between them kept.
    const std::string subject = FieldValue(after, "Subject");
    EXPECT_EQ(subject.substr(0, 22), " =?UTF-8?Q?caf=C3=A9?=") << subject;
    // Where char is signed, a byte such as 0xC3 is negative and would pass the test without the
    // cast.
    EXPECT_TRUE(std::all_of(subject.begin(), subject.end(), [](char c) { return static_cast<unsigned char>(c) < 0x80; }))
        << subject;
    // Decoders drop blanks between neighbouring encoded words, so the blank survives only if it is
    // encoded inside one of them.
    EXPECT_EQ(Decoded(subject.substr(1)), "caf\xc3\xa9 \xc3\xa9t\xc3\xa9");
    // The subject is the one field meant to differ. With it removed from both, the rest can be
    // compared byte for byte.
    for (auto* m : {&before, &after})
        std::erase_if(m->header, [](const mailer::Field& f) { return f.name == "Subject"; });
    EXPECT_EQ(mailer::FormatMessage(after, true), mailer::FormatMessage(before, true));
}

TEST(SendMimeBody, LabelsAndEncodesWhatNeedsIt) {
    // The body line starting with "From " must also come through without a ">" put before it.
    const mailer::Outgoing utf8 = Labelled("From: a@x\nTo: b@x\n\nGr\xc3\xbc\xc3\x9f" "e\nFrom here\n");
    EXPECT_EQ(FieldValue(utf8, "MIME-Version"), " 1.0");
    EXPECT_EQ(FieldValue(utf8, "Content-Type"), " text/plain; charset=UTF-8");
    EXPECT_EQ(FieldValue(utf8, "Content-Transfer-Encoding"), " 8bit");
    EXPECT_EQ(utf8.body, "Gr\xc3\xbc\xc3\x9f" "e\nFrom here\n");

    // The user gave a MIME-Version but no Content-Type: the missing labels are added, and the
    // version is not repeated.
    const mailer::Outgoing latin = Labelled("From: a@x\nTo: b@x\nMIME-Version: 1.0\n\nGr\xfc\xdf" "e\n");
    EXPECT_EQ(FieldValue(latin, "Content-Type"), " text/plain; charset=ISO-8859-1");
    int versions = 0;
    for (const auto& f : latin.header) versions += mailer::EqualNoCase(f.name, "MIME-Version");
    EXPECT_EQ(versions, 1);

    // The 1100 z's force quoted-printable. The "=" and the blank before the newline are there
    // because that encoding has to escape both.
    const std::string text = "caf\xc3\xa9 " + std::string(1100, 'z') + " =end \n";
    const mailer::Outgoing qp = Labelled("From: a@x\nTo: b@x\n\n" + text);
    EXPECT_EQ(FieldValue(qp, "Content-Transfer-Encoding"), " quoted-printable");
    std::size_t longest = 0;
    for (std::size_t at = 0, end; at < qp.body.size(); at = end + 1) {
        end = qp.body.find('\n', at);
        if (end == std::string::npos) end = qp.body.size();
        longest = std::max(longest, end - at);
    }
    // Quoted-printable allows 76 characters in a line, counting the "=" of a soft break.
    EXPECT_LE(longest, 76u);
    // Reading the body back under matching labels shows that the soft breaks and escapes restore
    // the text exactly.
    const mime::Message read = mime::ParseMessage(
        "MIME-Version: 1.0\nContent-Type: text/plain; charset=UTF-8\nContent-Transfer-Encoding: quoted-printable\n\n" +
        qp.body);
    EXPECT_EQ(read.text, text);
}

TEST(SendMimeId, AddedOnceWithTheDomainGiven) {
    mailer::Outgoing m = mailer::PrepareMessage("From: a@pc7.lab\nTo: b@x\n\nx\n");
    mailer::AddMessageId(m, "pc7.lab");
    const std::string id = FieldValue(m, "Message-ID");
    EXPECT_EQ(id.front(), ' ');
    EXPECT_EQ(id.substr(1, 1), "<");
    EXPECT_EQ(id.substr(id.size() - 9), "@pc7.lab>") << id;
    // A second call finds the field already there and must not add another.
    mailer::AddMessageId(m, "pc7.lab");
    int ids = 0;
    for (const auto& f : m.header) ids += mailer::EqualNoCase(f.name, "Message-ID");
    EXPECT_EQ(ids, 1);

    mailer::Outgoing other = mailer::PrepareMessage("From: a@x\nTo: b@x\n\nx\n");
    mailer::AddMessageId(other, "pc7.lab");
    // The domain is the same, so the part before the "@" has to differ between messages.
    EXPECT_NE(FieldValue(other, "Message-ID"), id);
    // A field the user typed in lower case counts as present, and its spelling is kept.
    mailer::Outgoing own = mailer::PrepareMessage("message-id: <mine@x>\nTo: b@x\n\nx\n");
    mailer::AddMessageId(own, "pc7.lab");
    EXPECT_EQ(mailer::FormatMessage(own, false), "message-id: <mine@x>\nTo: b@x\n\nx\n");
}

}  // namespace
