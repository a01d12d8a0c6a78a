// The address lists of outgoing mail, over any header text: split at the
// commas between addresses, the bare addresses of each entry, the field
// folded at its commas.  Checks what must hold whatever the input: no entry
// is empty or padded, the folded field unfolds to the entries joined by
// ", ", its lines keep within 78 columns unless one address is longer, and
// no fold starts a line with what reads like a field name.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "outgoing/address.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string text(reinterpret_cast<const char*>(data), size);
    const auto entries = SplitAddressList(text);
    std::string joined;
    std::size_t longest = 0;
    for (const std::string& entry : entries) {
        if (entry.empty() || entry.front() == ' ' || entry.back() == ' ') std::abort();
        if (entry.find_first_of("\r\n") != std::string::npos) std::abort();
        for (const std::string& address : BareAddresses(entry))
            if (address.empty()) std::abort();
        joined += (joined.empty() ? "" : ", ") + entry;
        longest = std::max(longest, entry.size() + 1);
    }
    if (entries.empty()) return 0;
    const std::string field = FoldedAddressField("Cc:", entries);
    if (field.back() != '\n') std::abort();
    if (Unfold(field) != "Cc: " + joined) std::abort();
    // No fold puts what reads like a field name ("Bcc:") at a line's start;
    // such an entry may make its line longer instead.
    const auto fieldLike = [](std::string_view piece) {
        const std::size_t colon = piece.find(':');
        if (colon == std::string_view::npos || colon == 0) return false;
        for (std::size_t i = 0; i < colon; ++i)
            if (static_cast<unsigned char>(piece[i]) <= 0x20 || static_cast<unsigned char>(piece[i]) >= 0x7F)
                return false;
        return true;
    };
    bool anyFieldLike = false;
    for (const std::string& entry : entries) anyFieldLike = anyFieldLike || fieldLike(entry);
    std::size_t start = 0;
    while (start < field.size()) {
        const std::size_t end = field.find('\n', start);
        if (end - start > 78 && end - start > longest + 4 && !anyFieldLike) std::abort();
        if (start > 0) {
            const std::string_view line = std::string_view(field).substr(start, end - start);
            const std::size_t word = line.find_first_not_of(' ');
            if (word != std::string_view::npos && fieldLike(line.substr(word))) std::abort();
        }
        start = end + 1;
    }
    return 0;
}
