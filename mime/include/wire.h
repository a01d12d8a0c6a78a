// Writing a message for the wire: encoded words where a header text needs
// them (each at most 75 characters), header fields folded at their blanks
// within 78 characters, MIME labels and a transfer encoding on a body that
// needs them, a Message-ID.  The mailer and the program's sent-mail record
// use the same routines, so the record is the message as sent.
#pragma once

#include <functional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace mime {

// The lexemes of a structured header value (an address list).
enum class Token { Space, Comma, Colon, Semicolon, Quoted, Comment, Angle, Atom };
struct Lexeme {
    Token kind;
    std::string text;  // as written, delimiters included
};
// Quoted strings, comments (nested) and angle addresses are one lexeme each;
// an unterminated one runs to the end.
std::vector<Lexeme> Tokenize(std::string_view text);
// One past the end of the quoted string, comment or angle address that
// opens at text[i] ('"', '(' or '<'); the end of the text when it is not
// closed.  Backslash escapes count in quotes and comments; comments nest.
std::size_t DelimitedEnd(std::string_view text, std::size_t i);

// Rewrites the display names and comments of an address list through
// `change` (given a phrase, quotes and all, or a comment's inner text),
// keeping every address and every other character as it is.
std::string MapPhrases(std::string_view text, const std::function<std::string(std::string_view, bool comment)>& change);

// Unstructured text (a subject) with its words that hold 8-bit text as
// encoded words of UTF-8; text that is not UTF-8 is read as windows-1252.
// Encoded words the user typed stay, and the blanks between them and new
// ones are kept inside the new ones, so the text reads back as written.
// The first encoded word, when it begins the text, is at most `firstRoom`
// characters (what its field's first line leaves), the others at most 75.
std::string EncodeText(std::string_view text, std::size_t firstRoom = 75);

// A display name (quotes undone) or a comment's text as encoded words when
// it holds 8-bit text, else as it stands.
std::string EncodePhrase(std::string_view phrase, bool comment);

// Fields whose value is a list of addresses, and fields that take no
// encoded words at all.
bool IsAddressFieldName(std::string_view name);
bool IsStructuredFieldName(std::string_view name);

// The field "Name:value" folded at blanks so that its lines stay within 78
// characters where it has blanks; lines already short enough stay as they
// are.  Lines are joined by "\n"; no line end at the end.
std::string FoldField(std::string_view name, std::string_view value);

// A header field made fit for the wire: its text encoded as its kind needs
// (the names and comments of an address field, the whole text of an
// unstructured one, nothing of a structured one), bare CRs dropped, folded.
// The value is as read after the colon, continuation lines joined by "\n".
std::string WireField(std::string_view name, std::string_view value);

// What a body needs, as the labels say it.
struct BodyLabels {
    bool needed = false;           // not plain ASCII, or a line over 998 bytes
    std::string charset;           // "UTF-8", "ISO-8859-1" (not valid UTF-8) or "US-ASCII"
    bool quotedPrintable = false;  // a line is longer than 998 bytes: else 8bit
};
BodyLabels LabelsFor(std::string_view body);

// A body's bare CRs made line ends ("\n" line ends throughout).
std::string PlainBody(std::string_view body);

// The body as it goes out, and the fields that label it (MIME-Version
// unless `hasMimeVersion`, Content-Type, Content-Transfer-Encoding), as
// (name, value after the colon); none when the body needs none.
std::vector<std::pair<std::string, std::string>> LabelBody(std::string& body, bool hasMimeVersion);

std::string QuotedPrintable(std::string_view body);

// Bytes as base64, on one line.
std::string Base64(std::string_view bytes);

// "<unique@domain>"
std::string MakeMessageId(const std::string& domain);

}  // namespace mime
