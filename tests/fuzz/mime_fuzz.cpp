// The MIME reader on arbitrary input: the decoder's message walk, its
// encoded words and the HTML converter must not crash, and what they give
// back is UTF-8.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "backend.h"
#include "charset.h"
#include "html.h"
#include "text.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view bytes(reinterpret_cast<const char*>(data), size);
    const mime::Backend* decoder = corvane_mime_backend();
    const mime::Message m = decoder->parseMessage(bytes, mime::Content::Bytes);
    for (const std::string* text : {&m.text, &m.from, &m.to, &m.cc, &m.date, &m.subject})
        if (!mime::IsUtf8(*text)) std::abort();
    for (const mime::Attachment& a : m.attachments)
        if (a.size != a.data.size() || !mime::IsUtf8(a.name)) std::abort();
    const std::size_t line = bytes.find('\n');
    if (!mime::IsUtf8(mime::DecodeWords(bytes.substr(0, line)))) std::abort();
    if (!mime::IsUtf8(mime::HtmlToText(mime::RawText(bytes)))) std::abort();
    return 0;
}
