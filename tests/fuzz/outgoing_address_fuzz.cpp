// The address lists of outgoing mail, over any header text: split at the
// commas between addresses, the bare addresses of each entry, the field
// folded at its commas.  Checks what must hold whatever the input: no entry
// is empty or padded, the folded field unfolds to the entries joined by
// ", ", and its lines keep within 78 columns unless one address is longer.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>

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
    std::size_t start = 0;
    while (start < field.size()) {
        const std::size_t end = field.find('\n', start);
        if (end - start > 78 && end - start > longest + 4) std::abort();
        start = end + 1;
    }
    return 0;
}
