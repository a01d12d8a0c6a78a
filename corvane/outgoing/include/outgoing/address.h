// Address lists and header fields of outgoing mail: lists split at the
// commas between addresses (never inside a quoted name, a comment or angle
// brackets), long fields folded at commas, the sender's address and name.
#pragma once

#include <string>
#include <string_view>
#include <vector>

// The entries of an address list, each trimmed and with its folds undone;
// empty entries (",,") are dropped.  A group ("team: a@x, b@x;") is one entry.
std::vector<std::string> SplitAddressList(std::string_view value);

// The bare addresses (user@host) an entry stands for: the text inside its
// angle brackets, else its word with an at sign; every member of a group.
std::vector<std::string> BareAddresses(std::string_view entry);

// "Key: a, b, c" with a line end, folded after the commas so that lines
// keep within 78 columns where an address allows; an address is never cut.
std::string FoldedAddressField(const std::string& key, const std::vector<std::string>& entries);

// A header field's value with its folds undone: each line end and the
// blanks after it become one blank; the value is trimmed.
std::string Unfold(std::string_view value);

// The real name as a quoted string: '"Ann Lee"', with \ and " escaped.
std::string QuotedName(const std::string& name);

// user@machine.domain; user@domain when the machine name is empty,
// user@machine when the domain is; with both empty, user@ the system's mail
// name (/etc/mailname), else this host's fully qualified name.
constexpr const char* kMailNameFile = "/etc/mailname";
// The first line of a mail-name file as one host name; empty when the file
// is missing or holds no such name.
std::string ReadMailName(const char* path);
std::string SenderAddress(const std::string& user, const std::string& machine, const std::string& domain);

// "Key: w1 w2 ..." with a line end, folded between the words (message ids
// of References) to keep within 78 columns; a word is never cut.
std::string FoldedWords(const std::string& key, const std::string& words);
