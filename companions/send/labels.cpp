#include "labels.h"

#include <netdb.h>
#include <unistd.h>

#include <algorithm>
#include <cstring>

namespace mailer {
namespace {

// Where char is signed, a byte such as 0xE9 is negative and would pass as less than 0x80 without
// the cast.
bool IsAscii(std::string_view text) {
    return std::all_of(text.begin(), text.end(), [](char c) { return static_cast<unsigned char>(c) < 0x80; });
}

bool HasField(const Outgoing& message, std::string_view name) {
    return std::any_of(message.header.begin(), message.header.end(),
                       [&](const Field& f) { return EqualNoCase(f.name, name); });
}

}  // namespace

void LabelMessage(Outgoing& message) {
    for (Field& f : message.header) {
        if (f.list) {
            // Names and comments encoded in place; FormatAddressField folds.
            for (AddressItem& item : f.items)
                if (!IsAscii(item.text)) item.text = mime::MapPhrases(item.text, mime::EncodePhrase);
            continue;
        }
        const std::string field = mime::WireField(f.name, f.value);
        f.value = field.substr(f.name.size() + 1);  // the value after the colon, its leading blank kept
    }
    if (HasField(message, "Content-Type") || HasField(message, "Content-Transfer-Encoding")) {
        message.body = mime::PlainBody(message.body);
        return;
    }
    for (auto& [name, value] : mime::LabelBody(message.body, HasField(message, "MIME-Version")))
        message.header.push_back({name, value, false, {}});
}

void AddMessageId(Outgoing& message, const std::string& domain) {
    if (HasField(message, "Message-ID")) return;
    message.header.push_back({"Message-ID", " " + mime::MakeMessageId(domain.empty() ? HostDomain() : domain), false, {}});
}

std::string HostDomain() {
    // The array starts zeroed and one byte is held back from gethostname, so the name ends in a
    // zero byte even when it is cut short.
    char name[256] = {};
    if (::gethostname(name, sizeof name - 1) != 0 || name[0] == '\0') return "localhost";
    addrinfo hints{};
    hints.ai_flags = AI_CANONNAME;
    addrinfo* found = nullptr;
    std::string host = name;
    if (::getaddrinfo(name, nullptr, &hints, &found) == 0) {
        // The canonical name replaces the host name when it has a dot: "mail" can become
        // "mail.lan", but a lookup that gives back just "mail" changes nothing. A failed lookup
        // also leaves the plain host name.
        if (found != nullptr && found->ai_canonname != nullptr && std::strchr(found->ai_canonname, '.') != nullptr)
            host = found->ai_canonname;
        ::freeaddrinfo(found);
    }
    return host;
}

}  // namespace mailer
