// Files sent with a message.  The edit file names them in "Attach: PATH"
// lines of its header (one file a line); the mailer and the program's
// sent-mail record both turn them into a multipart/mixed message here, with
// a boundary drawn from the Message-ID, so the record is the message as sent.
#pragma once

#include <functional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace mime {

// "Attach" in any case: a line of the edit file, never a field that goes out.
bool IsAttachFieldName(std::string_view name);

// The path an Attach field's value names: blanks around it dropped, a
// leading "~/" made the home directory.
std::string AttachPath(std::string_view value);

struct AttachedFile {
    std::string path;
    std::string type;   // "application/pdf"
    std::string bytes;  // the file's content
};

// Reads the file into `out`; its media type from `typeOf` (the desktop's
// shared MIME database).  False, with errno's value in `error`, when it is
// missing, not a regular file or cannot be read.
bool ReadAttachment(const std::string& path, const std::function<std::string(const std::string&)>& typeOf,
                    AttachedFile& out, int& error);

// The user's words for a file that stops the sending: its path and why.
std::string AttachFailureText(const std::string& path, int error);

// The files that the Attach fields among `fields` (name, value after the
// colon) name, read whole, in order, for the mailer and the sent-mail
// record alike.  False at the first that cannot be read, with
// AttachFailureText's words for it in `reason`.
bool ReadAttachedFiles(const std::vector<std::pair<std::string, std::string>>& fields,
                       const std::function<std::string(const std::string&)>& typeOf, std::vector<AttachedFile>& files,
                       std::string& reason);

// The file name as Content-Disposition carries it: 'filename="a.pdf"', or
// for a name that is not plain ASCII 'filename*=UTF-8''%C3%A9t%C3%A9.txt'
// (RFC 2231), cut into numbered sections when long, so no line grows past
// 78 characters.
std::string FileNameParameters(std::string_view name, std::string_view key);

// Makes the message multipart/mixed: the text first, as `textFields` (its
// Content-Type and Content-Transfer-Encoding, or none for plain ASCII) and
// `body` label it, then each file in base64 (a message/rfc822 file as it
// stands, 7bit or 8bit, so its own parts stay whole).  `body` becomes the multipart
// body; the result is the fields that label the whole message (MIME-Version
// unless `hasMimeVersion`, Content-Type with the boundary), as (name, value
// after the colon).  The boundary comes from `seed` (the Message-ID) and
// is one no part holds.
std::vector<std::pair<std::string, std::string>> MixedBody(
    const std::vector<std::pair<std::string, std::string>>& textFields, std::string& body,
    const std::vector<AttachedFile>& files, bool hasMimeVersion, std::string_view seed);

}  // namespace mime
