// corvane-send's reader of the mailer copy on arbitrary input: it must not
// crash, and what it hands over must hold up.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "reader.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view text(reinterpret_cast<const char*>(data), size);
    const mailer::Outgoing out = mailer::PrepareMessage(text);
    // The header and the body stay apart by one empty line, and no
    // recipient is empty.
    if (out.message.find("\n\n") == std::string::npos && out.message.front() != '\n') std::abort();
    for (const auto& r : out.recipients)
        if (r.empty()) std::abort();
    // Reading the message handed over again finds no Bcc field in it.
    for (const auto& field : mailer::ReadMailerCopy(out.message).header)
        if (field.name.size() == 3 && (field.name[0] | 0x20) == 'b' && (field.name[1] | 0x20) == 'c' &&
            (field.name[2] | 0x20) == 'c')
            std::abort();
    mailer::ParseAddressList(text);
    return 0;
}
