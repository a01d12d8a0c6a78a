// Reading the mailer copy that the mail program writes: its header fields,
// the address lines it split one word a line, and the body.  Turns it into a
// message fit for the system's mailer and the envelope that goes with it.
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace send {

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

// Splits the text into header fields and body.  CR LF becomes LF.  The
// header ends at the first empty line; a line that is neither a field nor a
// continuation ends it as well and begins the body.
MailerCopy ReadMailerCopy(std::string_view text);

// What is handed to the mailer.
struct Outgoing {
    std::string sender;                   // bare address of From:, may be empty
    std::vector<std::string> recipients;  // bare addresses of To, Cc and Bcc, each once
    std::string message;                  // header without Bcc, empty line, body
};

// The whole step: each of To, Cc and Bcc becomes one field of its addresses
// separated by commas (several fields of one name are joined into the first),
// Bcc is left out of the message, and the envelope is taken from From, To,
// Cc and Bcc.
Outgoing PrepareMessage(std::string_view text);

// "To: a, b" folded after commas so that lines stay within 78 characters.
std::string FormatAddressField(const std::string& name, const std::vector<AddressItem>& items);

}  // namespace send
