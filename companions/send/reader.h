// Reading the mailer copy that the mail program writes: its header fields,
// the address lines it split, and the body.  Turns it into a
// message fit for the system's mailer and the envelope that goes with it.
#pragma once

#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "wire.h"

namespace mailer {

// One entry of an address list: a mailbox ('"Ann Lee" <ann@x>') or a group
// ('team: a@x, b@x;').  `recipients` are the bare addresses it stands for.
struct AddressItem {
    std::string text;
    std::vector<std::string> recipients;
};

// Parses an address list.  Commas separate entries, and so do blanks where
// they cannot belong to a display name: the mail program writes "bob carl"
// for "bob, carl" and splits '"Ann Lee" <ann@x>' into words, so words
// without an at sign wait for an angle address that takes them as its
// display name, and stand as addresses of their own when none comes.
std::vector<AddressItem> ParseAddressList(std::string_view value);

// A header field as read: its name ("To") and its value, the continuation
// lines joined to it by their line ends ("\n") with their leading blanks kept.
struct HeaderField {
    std::string name;
    std::string value;
};

struct MailerCopy {
    std::vector<HeaderField> header;
    std::string body;  // LF line ends; ends with a line end unless empty
};

// Splits the text into header fields and body.  CR LF becomes LF, and a
// CR elsewhere in the header a blank.  The
// header ends at the first empty line; a line that is neither a field nor a
// continuation ends it as well and begins the body.
MailerCopy ReadMailerCopy(std::string_view text);

// The value of a To, Cc or Bcc field of the mailer copy, its lines (the
// field's own and its continuation lines, joined by "\n") made one list
// again.  The mail program writes one address a line, split at the commas
// between addresses (a group whole), with or without the comma kept at the
// line end; an older one wrote one word a line, commas dropped.  When a line
// holds a blank or a comma (not one inside quotes or a comment), the lines
// are whole addresses: joined with ", ", or with one blank after a line
// that ends with its comma.  Otherwise each line may be one word: joined
// with one blank, for ParseAddressList to make addresses of again (the same
// entries either way, but for a bare name before an angle address alone,
// which reads as its display name, as the older form meant it).
std::string JoinAddressLines(std::string_view value);

// A header field of the message: its name and its value as it stands after
// the colon, continuation lines joined by "\n" with their leading blanks.
// An address list (`list`) is kept as its entries and written from them.
struct Field {
    std::string name;
    std::string value;
    bool list = false;
    std::vector<AddressItem> items;
};

// What is handed to the mailer.
struct Outgoing {
    std::string sender;                   // bare address of From:, may be empty
    std::vector<std::string> recipients;  // bare addresses of To, Cc and Bcc, each once
    std::vector<Field> header;            // in order; Bcc among them
    std::string body;                     // LF line ends
};

// The whole reading step: each of To, Cc and Bcc becomes one field of its
// addresses (several fields of one name are joined into the first, an
// empty one is left out), and the envelope is taken from From, To, Cc and
// Bcc.
Outgoing PrepareMessage(std::string_view text);

bool EqualNoCase(std::string_view a, std::string_view b);

// The message as text: the header fields, an empty line, the body.  The
// Bcc field is left out unless `keepBcc` (the copy kept for the user).
std::string FormatMessage(const Outgoing& message, bool keepBcc);

// "To: a, b" folded after commas so that lines stay within 78 characters;
// an entry longer than a line is folded at its own blanks.  Never cut.
std::string FormatAddressField(const std::string& name, const std::vector<AddressItem>& items);

// Rewrites the display names and comments of an address entry's text
// (mime/include/wire.h).
using mime::MapPhrases;

// A sender address that sendmail's -f can take: a local part (an atom of
// dots and atext, or a quoted string), optionally "@" and a domain of
// non-empty labels or a literal in brackets.
bool IsValidEnvelopeAddress(std::string_view address);

// The domain of an address ("x.org" of "ann@x.org"), empty when it has none.
std::string DomainOf(std::string_view address);

}  // namespace mailer
