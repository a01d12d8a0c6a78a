/*
 * Turns the text of a mailto: link into the fields of a message, or into nothing when the link is
 * malformed. ParseMailto cuts the link at its separators first and decodes each piece afterwards,
 * so an encoded "&" or "=" stays part of a value. Decoded addresses and subjects then pass through
 * OneLine, which leaves no line break that could start another header line, while the body goes to
 * mime::PlainBody. One bad percent escape anywhere refuses the whole link.
 */
#include "outgoing/mailto.h"

#include <strings.h>

#include "wire.h"

namespace {

constexpr std::string_view kScheme = "mailto:";

int HexValue(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

// "+" stays "+": in a mailto: link only %20 is a blank.
std::optional<std::string> PercentDecoded(std::string_view text) {
    std::string out;
    out.reserve(text.size());
    for (std::size_t i = 0; i < text.size(); ++i) {
        if (text[i] != '%') {
            out += text[i];
            continue;
        }
        // An escape cut short by the end of the text counts as a bad digit: "%4" gives low = -1,
        // and the whole text is refused.
        const int high = i + 1 < text.size() ? HexValue(text[i + 1]) : -1;
        const int low = i + 2 < text.size() ? HexValue(text[i + 2]) : -1;
        if (high < 0 || low < 0) return std::nullopt;
        // For "%2C" this is 2 * 16 + 12 = 44, a comma.
        out += static_cast<char>(high * 16 + low);
        i += 2;
    }
    return out;
}

std::string OneLine(const std::string& text) {
    std::string out;
    for (char c : text) {
        if (c == '\r' || c == '\n') {
            // A run of line breaks becomes one blank, so "a\r\nb" gives "a b"; breaks at the very
            // start vanish.
            if (!out.empty() && out.back() != ' ') out += ' ';
        } else {
            out += c;
        }
    }
    while (!out.empty() && out.back() == ' ') out.pop_back();
    return out;
}

// Addresses are added to a field as a list.
void AddAddresses(std::string& field, const std::string& addresses) {
    std::string list = OneLine(addresses);
    const std::size_t first = list.find_first_not_of(" \t,");
    // A list of nothing but blanks and commas leaves the field as it was, without a stray ", ".
    if (first == std::string::npos) return;
    list.erase(0, first);
    while (!list.empty() && (list.back() == ',' || list.back() == ' ')) list.pop_back();
    // "a,b" as typed in a link reads better as "a, b" in the field.
    std::string spaced;
    for (std::size_t i = 0; i < list.size(); ++i) {
        spaced += list[i];
        if (list[i] == ',' && i + 1 < list.size() && list[i + 1] != ' ') spaced += ' ';
    }
    if (!field.empty()) field += ", ";
    field += spaced;
}

}  // namespace

bool IsMailtoLink(std::string_view text) {
    // The length is tested first because a string_view need not end in a zero byte for strncasecmp
    // to stop at.
    return text.size() >= kScheme.size() && strncasecmp(text.data(), kScheme.data(), kScheme.size()) == 0;
}

std::optional<MailtoLink> ParseMailto(std::string_view link) {
    if (!IsMailtoLink(link)) return std::nullopt;
    link.remove_prefix(kScheme.size());
    MailtoLink out;
    const std::size_t question = link.find('?');
    const auto to = PercentDecoded(link.substr(0, question));
    if (!to) return std::nullopt;
    AddAddresses(out.to, *to);
    if (question == std::string_view::npos) return out;
    std::string_view fields = link.substr(question + 1);
    while (!fields.empty()) {
        const std::size_t amp = fields.find('&');
        const std::string_view field = fields.substr(0, amp);
        fields = amp == std::string_view::npos ? std::string_view() : fields.substr(amp + 1);
        const std::size_t equals = field.find('=');
        const auto name = PercentDecoded(field.substr(0, equals));
        const auto value = PercentDecoded(equals == std::string_view::npos ? std::string_view() : field.substr(equals + 1));
        if (!name || !value) return std::nullopt;
        // Addresses here join those before the "?", while a repeated subject or body replaces the
        // earlier one. Other names are passed over.
        if (strcasecmp(name->c_str(), "to") == 0) AddAddresses(out.to, *value);
        else if (strcasecmp(name->c_str(), "cc") == 0) AddAddresses(out.cc, *value);
        else if (strcasecmp(name->c_str(), "bcc") == 0) AddAddresses(out.bcc, *value);
        else if (strcasecmp(name->c_str(), "subject") == 0) out.subject = OneLine(*value);
        else if (strcasecmp(name->c_str(), "body") == 0) out.body = mime::PlainBody(*value);
    }
    return out;
}
