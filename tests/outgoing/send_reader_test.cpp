// corvane-send's reader of the mailer copy: the address joiner and the
// message it hands over.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "reader.h"

namespace {

// Runs the mailer's reader over fixed texts, from a single address value up to a whole message.
// ParseAddressList turns a value into items, each with its rewritten text and its bare recipients,
// and two helpers flatten the items so that they compare with plain string tables. A value spread
// over several lines goes through JoinAddressLines first. PrepareMessage takes a complete mailer
// copy and yields the envelope along with the header and body, which FormatMessage then writes out
// as text. The remaining tests call the field folding, the phrase mapping and the envelope check
// directly.
struct ListCase {
    const char* value;
    // One text per item, not per recipient: "team: a@x b@x; c@y" gives two texts but three
    // recipients, as a group stays whole.
    std::vector<std::string> texts;
    std::vector<std::string> recipients;
};

std::vector<std::string> Texts(const std::vector<mailer::AddressItem>& items) {
    std::vector<std::string> out;
    for (const auto& i : items) out.push_back(i.text);
    return out;
}

// Keeps the order of the items and drops no duplicates; a group without members, such as
// "undisclosed-recipients:;", adds nothing.
std::vector<std::string> Recipients(const std::vector<mailer::AddressItem>& items) {
    std::vector<std::string> out;
    for (const auto& i : items) out.insert(out.end(), i.recipients.begin(), i.recipients.end());
    return out;
}

TEST(SendAddressList, JoinsWordsBackIntoAddresses) {
    // Blanks alone do not say where an address ends. "bob carl dan" is three addresses, but in
    // "Bob Smith <bob>" the angle part claims the words before it as a name. A word with an @
    // stands by itself, so in the fifth case a@x is not drawn into Ann Lee's name. A quoted string
    // before a bare address becomes its name, and the address gains angle brackets.
    const ListCase cases[] = {
        // the words as the mail program's split leaves them
        {"\"Ann Lee\" <ann@x>", {"\"Ann Lee\" <ann@x>"}, {"ann@x"}},
        {"bob carl dan", {"bob", "carl", "dan"}, {"bob", "carl", "dan"}},
        {"Bob Smith <bob>", {"Bob Smith <bob>"}, {"bob"}},
        {"jsmith@host (John Smith)", {"jsmith@host (John Smith)"}, {"jsmith@host"}},
        {"a@x \"Ann Lee\" <ann@x> b@y", {"a@x", "\"Ann Lee\" <ann@x>", "b@y"}, {"a@x", "ann@x", "b@y"}},
        {"\"Ann Lee\" ann@x", {"\"Ann Lee\" <ann@x>"}, {"ann@x"}},
        {"bob carl@x", {"bob", "carl@x"}, {"bob", "carl@x"}},
        {"(Team) <t@x>", {"(Team) <t@x>"}, {"t@x"}},
        {"Ann Lee<ann@x>", {"Ann Lee <ann@x>"}, {"ann@x"}},
        {"\"odd name\"@x.org", {"\"odd name\"@x.org"}, {"\"odd name\"@x.org"}},
        // lists as a user types them
        {"a@x,b@y, c@z", {"a@x", "b@y", "c@z"}, {"a@x", "b@y", "c@z"}},
        {"\"Lee, Ann\" <ann@x>, bob@y", {"\"Lee, Ann\" <ann@x>", "bob@y"}, {"ann@x", "bob@y"}},
        {"<@r1 @r2:ann@x>", {"<ann@x>"}, {"ann@x"}},
        {"<>, bob", {"bob"}, {"bob"}},
        {"team: a@x b@x; c@y", {"team: a@x, b@x;", "c@y"}, {"a@x", "b@x", "c@y"}},
        {"undisclosed-recipients:;", {"undisclosed-recipients:;"}, {}},
        {"", {}, {}},
        {"  ,  , ", {}, {}},
        // unterminated parts run to the end without harm
        // and are closed, so that they cannot take in what follows them
        {"\"Ann Lee <ann@x>", {"\"Ann Lee <ann@x>\""}, {"\"Ann Lee <ann@x>\""}},
        {"Ann <ann@x", {"Ann <ann@x>"}, {"ann@x"}},
        {"x@y (open comment", {"x@y (open comment)"}, {"x@y"}},
        {"x@y (open (nested) (twice", {"x@y (open (nested) (twice))"}, {"x@y"}},
        {"x@y (ends in \\", {"x@y (ends in \\ )"}, {"x@y"}},
    };
    for (const ListCase& c : cases) {
        const auto items = mailer::ParseAddressList(c.value);
        EXPECT_EQ(Texts(items), c.texts) << "value: " << c.value;
        EXPECT_EQ(Recipients(items), c.recipients) << "value: " << c.value;
    }
}

struct MessageCase {
    const char* name;
    std::string copy;
    // The text expected without the Bcc field, with "\n" line ends whatever the copy had.
    std::string message;
    // The envelope: it includes the Bcc addresses and names each address once, compared without
    // regard to case, so b@x, b@x and B@X leave just b@x.
    std::vector<std::string> recipients;
    // The bare address out of the From field, empty when the copy has none.
    std::string sender;
};

// The rebuilt message has an empty line between header and body even where the copy has none: "not
// a field" ends the header, the empty line goes in before it, and the Cc line after it stays body
// text. A body without a final line end gets one, so "end" becomes "end\n". Repeated address
// fields are merged at the place of the first one.
TEST(SendPrepare, RebuildsTheHeaderAndTheEnvelope) {
    const MessageCase cases[] = {
        {"split lines of To, Cc and Bcc",
         "X-Mailer: Corvane V1.01\nDate: Mon, 06 Jan 1992 14:05:09 EST\n"
         "From: \"Ann Lee\" <alee@pc7.lab>\nTo: \"Ann\n    Lee\"\n    <ann@x>\n    bob@y\n"
         "Cc: carl@z\nBcc: dan@q\n    eve@q\nSubject: Minutes\n\nSee you Tuesday.\n",
         "X-Mailer: Corvane V1.01\nDate: Mon, 06 Jan 1992 14:05:09 EST\n"
         "From: \"Ann Lee\" <alee@pc7.lab>\nTo: \"Ann Lee\" <ann@x>, bob@y\nCc: carl@z\nSubject: Minutes\n\n"
         "See you Tuesday.\n",
         {"ann@x", "bob@y", "carl@z", "dan@q", "eve@q"},
         "alee@pc7.lab"},
        {"a second To line and a lower-case one join the first",
         "From: a@x\nTo: b@x\nSubject: s\nTo: c@x, d@x\nto: e@x\n\nbody\n",
         "From: a@x\nTo: b@x, c@x, d@x, e@x\nSubject: s\n\nbody\n",
         {"b@x", "c@x", "d@x", "e@x"},
         "a@x"},
        {"CR LF line ends, an address given twice",
         "From: a@x\r\nTo: b@x\r\n    b@x\r\nCc: B@X\r\n\r\nline\r\n",
         "From: a@x\nTo: b@x, b@x\nCc: B@X\n\nline\n",
         {"b@x"},
         "a@x"},
        {"address lines in the body are body",
         "From: a@x\nTo: b@x\n\nTo: c@x\nBcc: d@x\n",
         "From: a@x\nTo: b@x\n\nTo: c@x\nBcc: d@x\n",
         {"b@x"},
         "a@x"},
        {"a line that is no field ends the header",
         "From: a@x\nTo: b@x\nnot a field\nCc: c@x\n",
         "From: a@x\nTo: b@x\n\nnot a field\nCc: c@x\n",
         {"b@x"},
         "a@x"},
        {"an empty To is left out, other fields keep their continuation lines",
         "From: \"\" <alee@.>\nTo:\nX-Long: one\n\ttwo\nBcc: z@x\n\nend",
         "From: \"\" <alee@.>\nX-Long: one\n\ttwo\n\nend\n",
         {"z@x"},
         "alee@."},
        // continuation lines belong to their field, whatever they read like;
        // a CR inside a header line is no line end
        {"a continuation that reads like a field",
         "From: a@x\nTo: b@x\nReferences: <r@x>\n    Bcc: spy@evil.org <q@x>\nIn-Reply-To: <q@x>\rCc: spy@evil.org\n\nx\n",
         "From: a@x\nTo: b@x\nReferences: <r@x>\n    Bcc: spy@evil.org <q@x>\nIn-Reply-To: <q@x> Cc: spy@evil.org\n\nx\n",
         {"b@x"},
         "a@x"},
        {"no From, no header end",
         "To: a@x\nSubject: s\n",
         "To: a@x\nSubject: s\n\n",
         {"a@x"},
         ""},
    };
    for (const MessageCase& c : cases) {
        const mailer::Outgoing out = mailer::PrepareMessage(c.copy);
        // With false the Bcc field is left out, so in the first case dan@q and eve@q may appear in
        // the recipients but not in the text.
        EXPECT_EQ(mailer::FormatMessage(out, false), c.message) << c.name;
        EXPECT_EQ(out.recipients, c.recipients) << c.name;
        EXPECT_EQ(out.sender, c.sender) << c.name;
    }
}

// Twelve addresses of 22 or 23 characters come to 266 even without separators, so the To field
// cannot fit on one line of 78.
TEST(SendPrepare, FoldsLongAddressFieldsAfterCommas) {
    std::string copy = "From: a@x\nTo: ";
    std::vector<std::string> expected;
    for (int i = 0; i < 12; ++i) {
        const std::string address = "recipient" + std::to_string(i) + "@example.org";
        // The blanks put the first address on the To line itself and make every later line a
        // continuation of that field.
        copy += "    " + address + "\n";
        expected.push_back(address);
    }
    copy += "\nbody\n";
    const mailer::Outgoing prepared = mailer::PrepareMessage(copy);
    EXPECT_EQ(prepared.recipients, expected);
    const std::string message = mailer::FormatMessage(prepared, false);
    const std::size_t headerEnd = message.find("\n\n");
    // Must stop the test here: with no empty line found, the loop's bound would be npos, and after
    // the last line start would wrap round to 0 and the loop would never end.
    ASSERT_NE(headerEnd, std::string::npos);
    std::string joined;
    std::size_t start = 0;
    while (start < headerEnd) {
        const std::size_t end = message.find('\n', start);
        const std::string line = message.substr(start, end - start);
        EXPECT_LE(line.size(), 78u) << line;
        // The From line and the To line itself do not lie past this position, so the check falls
        // on the lines below them, where a leading blank keeps a line part of the field.
        if (start > message.find("To:")) {
            EXPECT_TRUE(line[0] == ' ' || line.rfind("To:", 0) == 0) << line;
        }
        // The line ends go but the leading blanks stay, so an address cut in two by a fold would
        // not be found in the search below.
        joined += line;
        start = end + 1;
    }
    for (const auto& a : expected) EXPECT_NE(joined.find(a), std::string::npos) << a;
}

// The mailer copy's form of a field: one entry a line, with or without the
// comma kept at the line end.
std::string OneAddressALine(const std::vector<std::string>& entries, bool commas) {
    std::string value;
    for (std::size_t i = 0; i < entries.size(); ++i) {
        // The single blank stands for the one after the field name. The entries bob and carl@y
        // with commas give " bob,\n    carl@y".
        value += (i == 0 ? " " : "\n    ") + entries[i];
        if (commas && i + 1 < entries.size()) value += ",";
    }
    return value;
}

TEST(SendJoin, OneAddressALineComesBackExactly) {
    // The entries must already be in the form the parser writes, since they are compared as they
    // stand; a quoted name before a bare address, for one, would come back with angle brackets
    // added.
    const std::vector<std::vector<std::string>> lists = {
        {"bob", "\"Lee, Ann\" <ann@x.org>", "carl@y"},
        {"bob", "Ann Lee <ann@x.org>"},
        {"\"Lee, Ann\" <ann@x.org>", "bob", "Carl Ray <c@x>"},
        {"jsmith@host (John Smith)", "(Team) <t@x>", "Ann (work) Lee <a@x>"},
        {"team: a@x, \"B, b\" <b@y>;", "c@z"},
        {"bob", "team: a@x, b@y;", "carl", "(Team) <t@x>"},
        {"bob", "carl", "dan@x"},
        {"<ann@x.org>", "\"odd name\"@x.org", "\"Ann \\\"Q\\\" Lee\" <q@x>"},
        {"undisclosed-recipients:;"},
        {"J\xc3\xbcrgen M\xc3\xbcller <jm@x.de>", "=?UTF-8?Q?Ann?= <a@x>"},
    };
    for (const auto& entries : lists) {
        for (const bool commas : {true, false}) {
            const std::string value = OneAddressALine(entries, commas);
            EXPECT_EQ(Texts(mailer::ParseAddressList(mailer::JoinAddressLines(value))), entries)
                << (commas ? "with commas: " : "without commas: ") << value;
        }
    }
}

// The opposite demand to the test above: here a line end may fall inside an entry. An open quote,
// a name still waiting for its angle part or a group not yet closed by its semicolon has to go on
// over the next line, so "Bob", "Smith" and "<bob>" make one address.
TEST(SendJoin, OneWordALineStillReads) {
    const ListCase cases[] = {
        {" bob\n    carl\n    dan", {"bob", "carl", "dan"}, {"bob", "carl", "dan"}},
        {" \"Ann\n    Lee\"\n    <ann@x>\n    bob@y", {"\"Ann Lee\" <ann@x>", "bob@y"}, {"ann@x", "bob@y"}},
        {" Bob\n    Smith\n    <bob>", {"Bob Smith <bob>"}, {"bob"}},
        {" team:\n    a@x\n    b@x;", {"team: a@x, b@x;"}, {"a@x", "b@x"}},
        {"\r\n    a@x\r\n\t b@y \r\n", {"a@x", "b@y"}, {"a@x", "b@y"}},
        {" ", {}, {}},
    };
    for (const ListCase& c : cases) {
        const auto items = mailer::ParseAddressList(mailer::JoinAddressLines(c.value));
        EXPECT_EQ(Texts(items), c.texts) << "value: " << c.value;
        EXPECT_EQ(Recipients(items), c.recipients) << "value: " << c.value;
    }
}

TEST(SendJoin, TheNewFormThroughTheWholeReader) {
    // Neither the comma inside the quoted name nor the one between the group's members ends an
    // entry, though the second stands at a line end. The two Cc fields become one, with e@x after
    // the closed group.
    const std::string copy = "From: a@x\nTo: bob,\n    \"Lee, Ann\" <ann@x.org>\nCc: team: c@x,\n    d@x;\n"
                             "Cc: e@x\nBcc: \"Eve, E.\" <eve@x>\n\nbody\n";
    const mailer::Outgoing out = mailer::PrepareMessage(copy);
    EXPECT_EQ(mailer::FormatMessage(out, false),
              "From: a@x\nTo: bob, \"Lee, Ann\" <ann@x.org>\nCc: team: c@x, d@x;, e@x\n\nbody\n");
    EXPECT_EQ(out.recipients, (std::vector<std::string>{"bob", "ann@x.org", "c@x", "d@x", "e@x", "eve@x"}));
    // With true the Bcc field is written as well, its quoted name unchanged.
    EXPECT_NE(mailer::FormatMessage(out, true).find("\nBcc: \"Eve, E.\" <eve@x>\n"), std::string::npos);
}

TEST(SendPrepare, AnEntryLongerThanALineIsFoldedAtItsBlanks) {
    // 83 characters with the quotes, so this name alone is longer than a line.
    const std::string name = "\"" + std::string(40, 'a') + " " + std::string(40, 'b') + "\"";
    // 71 characters, 77 with its address, and unquoted, so it may be folded at any of its blanks.
    const std::string longName = "Very Long Display Name Of Somebody At A Company With A Long Name Indeed";
    const std::vector<mailer::AddressItem> items = {{name + " <x@y>", {"x@y"}}, {longName + " <z@y>", {"z@y"}}};
    const std::string field = mailer::FormatAddressField("To", items);
    std::string unfolded;
    std::size_t start = 0;
    while (start <= field.size()) {
        std::size_t end = field.find('\n', start);
        // The last line has no line end; taking the field's size instead of npos puts start one
        // past the end, which finishes the loop.
        if (end == std::string::npos) end = field.size();
        const std::string line = field.substr(start, end - start);
        // a quoted string cannot be folded: that line alone may be longer
        if (line.find('"') == std::string::npos) EXPECT_LE(line.size(), 78u) << field;
        unfolded += line;
        start = end + 1;
    }
    // Taking out nothing but the line ends must give back the exact text, so a fold may only go in
    // front of a blank that is already there and may add none.
    EXPECT_EQ(unfolded, "To: " + name + " <x@y>, " + longName + " <z@y>");
    // Needed because an unfolded field would pass the length check above: its one line would
    // contain a quote and be exempt.
    EXPECT_NE(field.find('\n'), std::string::npos) << field;
}

TEST(SendPrepare, MapPhrasesChangesDisplayNamesAndCommentsOnly) {
    // A phrase reaches the callback with its quotes, a comment without its parentheses, hence
    // "({Ann})". A group's name counts as a phrase, while the quoted part before an @ belongs to
    // the address and is left alone.
    const std::pair<const char*, const char*> cases[] = {
        {"\"Ann Lee\" <ann@x>", "[\"Ann Lee\"] <ann@x>"},
        {"Ann Lee <ann@x>", "[Ann Lee] <ann@x>"},
        {"ann@x (Ann)", "ann@x ({Ann})"},
        {"\"odd name\"@x.org", "\"odd name\"@x.org"},
        {"<ann@x>", "<ann@x>"},
        {"team: a@x, B <b@x>;", "[team]: a@x, [B] <b@x>;"},
        {"bob", "bob"},
    };
    for (const auto& [text, expected] : cases) {
        EXPECT_EQ(mailer::MapPhrases(text, [](std::string_view p, bool comment) {
                      return (comment ? "{" : "[") + std::string(p) + (comment ? "}" : "]");
                  }),
                  expected)
            << text;
    }
}

TEST(SendEnvelope, OnlyWellFormedSendersAreTaken) {
    // A name without a host passes, as do an address in square brackets and an underscore in the
    // host. Blanks pass only inside quotes. A host is refused for an empty part, as in "ex..org"
    // or with a dot at either end, and for a part that begins with a hyphen.
    const std::pair<const char*, bool> cases[] = {
        {"ann@example.org", true},     {"alee@pc7.lab", true},      {"alee", true},
        {"a.b+tag@x-y.example", true}, {"\"a b\"@x.org", true},     {"ann@[192.0.2.1]", true},
        {"ann@.example.org", false},   {"ann@example.org.", false}, {"ann@", false},
        {"@example.org", false},       {"ann@ex..org", false},      {"a b@x.org", false},
        {"ann@-x.org", false},         {".ann@x.org", false},       {"ann@x@y.org", false},
        {"", false},                   {"ann@x_y", true},           {"ann@exa mple.org", false},
    };
    for (const auto& [address, valid] : cases) EXPECT_EQ(mailer::IsValidEnvelopeAddress(address), valid) << address;
}

}  // namespace
