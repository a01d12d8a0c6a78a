// The decoded view of one message as text: the header fields, the body and
// one line for each attachment.  Shared by the window and --text.
#pragma once

#include <cstddef>
#include <iosfwd>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "mime.h"

namespace view {

// A decoded header value as shown: on one line, its control characters
// replaced.
std::string ShownValue(const std::string& value);

// The header fields shown, in order, as (label, value); empty values are left out.
std::vector<std::pair<std::string, std::string>> ShownFields(const mime::Message&);

// "1040 bytes", "12.5 KB", "3.2 MB".
std::string SizeText(std::size_t bytes);

// "Attachment: NAME (TYPE, SIZE)"
std::string AttachmentLine(const mime::Attachment&);

// The body's text without the empty lines at its end (a message in a
// mailbox ends with the empty line before the next one), ending in one
// line end unless empty; control characters but line ends and tabs
// replaced.
std::string ShownBody(std::string_view text);

// The text with each line longer than `width` characters shown in pieces
// of that many, one a line: laid out whole, a line of megabytes without a
// place to break it takes minutes.
std::string InPieces(std::string text, std::size_t width);

// The whole view: the fields, an empty line, the body, and the attachment
// lines after an empty line.  A file that is not a message is its text.
std::string TextView(const mime::Message&);
// The same written to out, the message's text given up on the way.
void WriteTextView(std::ostream& out, mime::Message&& message);

}  // namespace view
