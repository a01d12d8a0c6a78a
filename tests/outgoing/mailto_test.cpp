// mailto: links as browsers and xdg-email hand them over, read into the
// Mail dialog's fields.
#include <gtest/gtest.h>

#include "outgoing/mailto.h"

namespace {

struct LinkCase {
    const char* link;
    const char* to;
    const char* cc;
    const char* bcc;
    const char* subject;
    const char* body;
};

const LinkCase kLinks[] = {
    {"mailto:ann@example.org", "ann@example.org", "", "", "", ""},
    {"MailTo:ann@example.org", "ann@example.org", "", "", "", ""},
    // several addresses, percent-encoded ones among them, and more in to=
    {"mailto:ann@example.org,bob%40example.org?to=carl@example.org", "ann@example.org, bob@example.org, carl@example.org",
     "", "", "", ""},
    {"mailto:?to=ann@example.org&cc=bob@example.org,carl@example.org&bcc=dan@example.org", "ann@example.org",
     "bob@example.org, carl@example.org", "dan@example.org", "", ""},
    // field names in any case; '+' is a plus, only %20 a blank; UTF-8 bytes
    {"mailto:ann@example.org?SUBJECT=1+1%20is%202&Body=caf%C3%A9", "ann@example.org", "", "", "1+1 is 2", "caf\xc3\xa9"},
    // line ends: lines in the body, blanks elsewhere (no header line can be added)
    {"mailto:ann@example.org?subject=a%0D%0ABcc:%20eve@example.org&body=one%0D%0Atwo%0Athree", "ann@example.org", "", "",
     "a Bcc: eve@example.org", "one\ntwo\nthree"},
    // other fields are left out, an empty one is harmless
    {"mailto:ann@example.org?in-reply-to=%3Cx@y%3E&&subject=Hi", "ann@example.org", "", "", "Hi", ""},
};

TEST(Mailto, FieldsAreDecodedIntoTheDialogsFields) {
    for (const LinkCase& c : kLinks) {
        SCOPED_TRACE(c.link);
        const auto link = ParseMailto(c.link);
        ASSERT_TRUE(link.has_value());
        EXPECT_EQ(link->to, c.to);
        EXPECT_EQ(link->cc, c.cc);
        EXPECT_EQ(link->bcc, c.bcc);
        EXPECT_EQ(link->subject, c.subject);
        EXPECT_EQ(link->body, c.body);
    }
}

TEST(Mailto, WhatIsNoLinkIsRefused) {
    for (const char* text : {"ann@example.org", "mailto", "http://example.org", "mailto:ann@example.org?subject=50%",
                             "mailto:ann@example.org?subject=%zz", "mailto:%4"}) {
        SCOPED_TRACE(text);
        EXPECT_FALSE(ParseMailto(text).has_value());
    }
    EXPECT_TRUE(IsMailtoLink("MAILTO:x"));
    EXPECT_FALSE(IsMailtoLink("/home/ann/mailto:x"));
}

}  // namespace
