// The address routines on any text: no crash, and results within the text.
#include <cstdint>
#include <cstdlib>
#include <string>

#include "mailbox/mailbox.h"

namespace {
// Passes one input through the address, name, keyword and line-break routines and aborts when a
// result breaks its bounds, which the fuzzer reports as a crash.
void Check(bool ok) {
    if (!ok) std::abort();
}
}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, std::size_t size) {
    const std::string s(reinterpret_cast<const char*>(data), size);
    const bool hasAt = s.find('@') != std::string::npos;
    const int first = FirstCharAdr(s);
    const int last = LastCharAdr(s);
    if (!hasAt) {
        Check(first == 0 && last == 0);
    } else {
        // The range must include the last '@': for "a@b" that is 1, so first may be 0 or 1 and
        // last 1 or 2.
        const auto at = static_cast<int>(s.rfind('@'));
        Check(0 <= first && first <= at && at <= last && last < static_cast<int>(s.size()));
    }

    // The old content must be replaced even when nothing is found; left in place, "stale" would
    // fail the size check on empty input.
    std::string address = "stale";
    getaddress(address, s);
    Check(address.size() <= s.size());
    Check(address.empty() || s.find(address) != std::string::npos);
    if (!address.empty()) Check(address.find('@') != std::string::npos);

    std::string name = "stale";
    getname(name, s);
    Check(name.size() <= s.size());

    Check(CheckKeyWord(s) >= -1 && CheckKeyWord(s) <= 8);
    std::string chopped = s;
    strchopCR(chopped);
    Check(chopped.size() == s.size() && chopped.find('\n') == std::string::npos);
    return 0;
}
