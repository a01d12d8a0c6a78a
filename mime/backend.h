// The table of routines that the decoder module hands to the front.  Both
// sides are built from one tree with one compiler, so the table passes
// standard library types; kVersion changes whenever the table does.
#pragma once

#include <string>
#include <string_view>

#include "mime.h"

namespace mime {

struct Backend {
    static constexpr int kVersion = 4;  // the text decoders moved to the front; attachment data on demand
    int version;
    Message (*parseMessage)(std::string_view bytes, Content content);
    std::string (*attachmentData)(std::string_view bytes, std::size_t index);
};

}  // namespace mime

#define CORVANE_MIME_MODULE "libcorvane-mime-gmime.so"
#define CORVANE_MIME_ENTRY "corvane_mime_backend"
#define CORVANE_MIME_HTML_MODULE "libcorvane-mime-html.so"
#define CORVANE_MIME_HTML_ENTRY "corvane_mime_html_to_text"

extern "C" const mime::Backend* corvane_mime_backend();
