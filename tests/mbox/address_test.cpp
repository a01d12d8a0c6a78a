// The address routines, the keyword table and strchopCR.
#include <gtest/gtest.h>

#include <string>

#include "mailbox/mailbox.h"

namespace {

// One table drives four routines, so a row ties the name, the address and the address's place in
// the value together. A value without an '@' is all name and gives an empty address.
TEST(AddressRoutines, NameAndAddressOfFromValues) {
    struct Case {
        std::string value;
        std::string name;
        std::string address;
        // Inclusive positions of the first and last character of the address word, brackets
        // counted: in " John Smith <jsmith@host>" the '<' stands at 12 and the '>' at 24. Both are
        // 0 when the value has no '@'.
        int first, last;
    } cases[] = {
        {" John Smith <jsmith@host>", "John Smith", "jsmith@host", 12, 24},
        {" jsmith@host (John Smith)", "John Smith", "jsmith@host", 1, 11},
        {" \"John Smith\" <jsmith@host>", "John Smith", "jsmith@host", 14, 26},
        {" {Team} team@host", "Team", "team@host", 8, 16},
        {" <jsmith@host>", "", "jsmith@host", 1, 13},
        {" jsmith@host", "", "jsmith@host", 1, 11},
        {" John Smith", "John Smith", "", 0, 0},
        {"", "", "", 0, 0},
        {"   \t ", "", "", 0, 0},
        {"jsmith@host", "", "jsmith@host", 0, 10},         // no white space before the address
        {" a@b c@d Name", "a@bName", "c@d", 5, 7},          // the last '@' counts
        {" (x@y)", "", "x@y", 1, 5},
        {" <@>", "", "@", 1, 3},
        {" @", "", "", 1, 1},                               // a lone '@': the ends meet, no address
        {" Ann <ann@host>\n", "Ann", "ann@host", 5, 14},    // a rest with its line end
        {" \"Unclosed <u@h>", "Unclose", "u@h", 11, 15},    // first and last characters go
        {" \" <q@h>", "", "q@h", 3, 7},                     // a lone quote: nothing is left
    };
    for (const auto& c : cases) {
        SCOPED_TRACE("value '" + c.value + "'");
        // Old content must be replaced, not added to, also where the expected result is empty.
        std::string dst = "stale";
        EXPECT_EQ(&getname(dst, c.value), &dst);
        EXPECT_EQ(dst, c.name);
        dst = "stale";
        EXPECT_EQ(&getaddress(dst, c.value), &dst);
        EXPECT_EQ(dst, c.address);
        EXPECT_EQ(FirstCharAdr(c.value), c.first);
        EXPECT_EQ(LastCharAdr(c.value), c.last);
    }
}

// Source and destination are the same string here, so neither routine may clear or overwrite its
// result while it still needs the value.
TEST(AddressRoutines, ResultMayReplaceItsValue) {
    std::string s = " John Smith <jsmith@host>";
    EXPECT_EQ(getaddress(s, s), "jsmith@host");
    s = " John Smith <jsmith@host>";
    EXPECT_EQ(getname(s, s), "John Smith");
}

// The index is the word's place in KeyWords, and -1 means that no entry equals it in full:
// "Subject" without its colon and "From:x" both miss. "From" is an entry of its own, apart from
// "From:".
TEST(AddressRoutines, KeyWordsAreExactAndCaseSensitive) {
    const struct {
        const char* word;
        int index;
    } cases[] = {
        {"From", 0}, {"Date:", 1}, {"From:", 2}, {"Subject:", 3}, {"Reply-To:", 4}, {"Return-Path:", 5},
        {"To:", 6},  {"Cc:", 7},   {"Bcc:", 8},  {"from", -1},    {"FROM:", -1},    {"Subject", -1},
        {"CC:", -1}, {"", -1},     {"From:x", -1},
    };
    for (const auto& c : cases) EXPECT_EQ(CheckKeyWord(c.word), c.index) << c.word;
    // A null entry closes the table right after "Bcc:" at 8, so a word added to the table moves
    // it.
    EXPECT_EQ(KeyWords[9], nullptr);
}

// The string is changed in place and keeps its length: a '\n' becomes one blank, in the middle or
// at the end, while a tab stays.
TEST(AddressRoutines, StrchopCRTurnsLineFeedsIntoBlanks) {
    std::string s = " Hello\nthere\n";
    EXPECT_EQ(&strchopCR(s), &s);
    EXPECT_EQ(s, " Hello there ");
    std::string none = "plain\ttext";
    EXPECT_EQ(strchopCR(none), "plain\ttext");
}

}  // namespace
