// corvane-send's reader of the mailer copy and its MIME step on arbitrary
// input: they must not crash, and what they hand over must hold up.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "labels.h"
#include "reader.h"

namespace {

bool IsBcc(std::string_view name) {
    return name.size() == 3 && (name[0] | 0x20) == 'b' && (name[1] | 0x20) == 'c' && (name[2] | 0x20) == 'c';
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view text(reinterpret_cast<const char*>(data), size);
    mailer::Outgoing out = mailer::PrepareMessage(text);
    const std::string message = mailer::FormatMessage(out, false);
    // The header and the body stay apart by one empty line, and no
    // recipient is empty.
    if (message.find("\n\n") == std::string::npos && message.front() != '\n') std::abort();
    for (const auto& r : out.recipients)
        if (r.empty()) std::abort();
    // Reading the message handed over again finds no Bcc field in it.
    for (const auto& field : mailer::ReadMailerCopy(message).header)
        if (IsBcc(field.name)) std::abort();
    // The MIME step keeps the envelope and adds no Bcc either.
    const auto recipients = out.recipients;
    mailer::LabelMessage(out);
    mailer::AddMessageId(out, "fuzz.example");
    if (out.recipients != recipients) std::abort();
    for (const auto& field : mailer::ReadMailerCopy(mailer::FormatMessage(out, false)).header)
        if (IsBcc(field.name)) std::abort();
    mailer::ParseAddressList(mailer::JoinAddressLines(text));
    return 0;
}
