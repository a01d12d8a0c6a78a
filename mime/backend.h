// The table of routines that the decoder module hands to the front.  Both
// sides are built from one tree with one compiler, so the table passes
// standard library types; kVersion changes whenever the table does.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "mime.h"

namespace mime {

// Where a message is read from: bytes in memory, or a regular file.
struct Source {
    std::string_view bytes;  // when fd is -1
    int fd = -1;
    std::int64_t start = 0;  // in the file: where the message begins, after a mailbox's framing lines
    // Where a body begins that no empty line parts from the header (from
    // the message's start); npos when the header ends as it should.
    std::size_t unparted = std::string_view::npos;
};

struct Backend {
    static constexpr int kVersion = 5;  // messages read from a file as well as from memory
    int version;
    Message (*parseMessage)(const Source& source, Content content);
    std::string (*attachmentData)(const Source& source, std::size_t index);
};

}  // namespace mime

#define CORVANE_MIME_MODULE "libcorvane-mime-gmime.so"
#define CORVANE_MIME_ENTRY "corvane_mime_backend"
#define CORVANE_MIME_HTML_MODULE "libcorvane-mime-html.so"
#define CORVANE_MIME_HTML_ENTRY "corvane_mime_html_to_text"

extern "C" const mime::Backend* corvane_mime_backend();
