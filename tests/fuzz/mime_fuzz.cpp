// The MIME reader on arbitrary input: the decoder's message walk, its
// encoded words and the HTML converter must not crash, and what they give
// back is UTF-8.  Read from a file, a message is what it is read from
// memory.
#include <sys/mman.h>
#include <unistd.h>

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
    const std::size_t unparted = mime::ReadHeaderKind(bytes).unparted;
    const mime::Message m = decoder->parseMessage({bytes, -1, 0, unparted}, mime::Content::Bytes);
    for (const std::string* text : {&m.text, &m.from, &m.to, &m.cc, &m.date, &m.subject})
        if (!mime::IsUtf8(*text)) std::abort();
    for (const mime::Attachment& a : m.attachments)
        if (a.size != a.data.size() || !mime::IsUtf8(a.name)) std::abort();

    static const int file = ::memfd_create("mime_fuzz", MFD_CLOEXEC);
    if (file < 0 || ::ftruncate(file, 0) != 0 ||
        ::pwrite(file, data, size, 0) != static_cast<ssize_t>(size))
        std::abort();
    const mime::Message f = decoder->parseMessage({{}, file, 0, unparted}, mime::Content::Bytes);
    if (f.isMessage != m.isMessage || f.text != m.text || f.subject != m.subject ||
        f.attachments.size() != m.attachments.size())
        std::abort();
    for (std::size_t i = 0; i < f.attachments.size(); ++i)
        if (f.attachments[i].data != m.attachments[i].data || f.attachments[i].name != m.attachments[i].name)
            std::abort();
    const std::size_t line = bytes.find('\n');
    if (!mime::IsUtf8(mime::DecodeWords(bytes.substr(0, line)))) std::abort();
    if (!mime::IsUtf8(mime::HtmlToText(mime::RawText(bytes)))) std::abort();
    return 0;
}
