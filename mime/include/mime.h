// Reading MIME messages: encoded words in header texts, the text of a
// message's body and its attachments, all as UTF-8.
//
// The decoder itself (GMime) is a module of its own, loaded on the first
// call that needs it, so that a program which only meets plain texts never
// pays for it in memory or start-up time.
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace mime {

// The RFC 2047 encoded words of a header text decoded to UTF-8; adjacent
// encoded words are joined (their bytes too, when of one charset), folded
// lines unfolded, a word that cannot be decoded kept as it stands, and raw
// 8-bit text read as UTF-8 when it is, else as windows-1252.  Needs no
// decoder module.
std::string DecodeHeaderText(std::string_view raw);

struct Attachment {
    std::string name;  // the file name the sender gave, decoded; may be empty
    std::string type;  // "type/subtype", lower case
    std::size_t size = 0;  // of the decoded content
    std::string data;      // the decoded content (empty unless asked for)
    bool inText = false;   // a named text part whose text is in the body as well
    std::string head;      // a part's first bytes (up to kHeadBytes), to tell what it really is;
                           // empty for an enclosed message unless its data is taken
};
constexpr std::size_t kHeadBytes = 4096;

struct Message {
    // False when the file is not a message (no header of mail fields at its
    // start, after a separator line and control lines of a mailbox): then
    // text is the file itself, as UTF-8 (windows-1252 where it is not valid
    // UTF-8), and the header fields are empty.  A message without MIME
    // fields is read as one text part.
    bool isMessage = false;
    std::string from, to, cc, date, subject;  // decoded; empty when absent
    std::string text;  // the body's text, UTF-8, "\n" line ends
    std::vector<Attachment> attachments;  // in the order of the message
};

// True when the bytes begin with a header whose fields mark a MIME message
// (MIME-Version or Content-Type).  A file that starts with anything but a
// header field, such as a mailbox separator line, is not.
bool IsMime(std::string_view bytes);

enum class Content { Sizes, Bytes };

// The message in bytes, decoded; see Message::isMessage.  With Content::Bytes each attachment holds
// its decoded content.
Message ParseMessage(std::string_view bytes, Content content = Content::Sizes);

// The decoded content of attachment `index` (in the order of
// Message::attachments) of the message in bytes; read on demand, so that
// a message of attachments nested in attachments is never held once a
// level.  Empty when there is no such attachment.
std::string AttachmentData(std::string_view bytes, std::size_t index);

// The same for the message in a regular file (from its start), read from
// the file as the parse needs it: the file's bytes are never held whole,
// except the text of a file that is not a message.  Empty on success, else
// why the file could not be read.
std::string ParseMessageAt(int fd, Message& message, Content content = Content::Sizes);
std::string AttachmentDataAt(int fd, std::size_t index, std::string& data);

// The decoded text of a message's text parts, for quoting or forwarding:
// plain text lines without MIME header lines, boundaries or transfer
// encoding.  The bytes are one message as it stands in a mailbox: a leading
// separator line ("From ...") and control lines are passed over.  Nothing
// when the message is not MIME, so the caller quotes its lines as they are.
std::optional<std::string> BodyTextForQuote(std::string_view bytes);

// The bytes as text: as they are when valid UTF-8, else read as windows-1252.
std::string TextAsUtf8(std::string_view bytes);

// What Printable leaves of the control characters.
enum class Keep { Nothing, LineEnds };  // LineEnds: "\n", "\r\n" and tabs stay

// The text as it may be shown: C0 and C1 control characters and DEL (the
// escape sequences of a terminal, a CR that would paint over a line)
// become `with`, and so, when `formatting`, do the characters that turn
// or hide text (bidirectional embeddings, overrides and isolates,
// zero-width characters).  Text that is not valid UTF-8 is taken as
// Latin-1 byte by byte and keeps its bytes otherwise.
std::string Printable(std::string_view text, Keep keep, bool formatting, std::string_view with);

// Why the decoder could not be loaded; empty when it was, or was not needed yet.
std::string DecoderError();

}  // namespace mime
