// The address routines: the address word of a header line and the name
// beside it, and the look-up of the header keywords.
#include <algorithm>
#include <array>
#include <iterator>

#include "lines.h"
#include "mailbox/mailbox.h"

namespace {

// KeyWords as views, so that a look-up measures no string: it runs for
// every header line that indexing reads.
constexpr auto kKeyWordViews = [] {
    std::array<std::string_view, std::size(KeyWords) - 1> views{};
    for (std::size_t i = 0; i < views.size(); ++i) views[i] = KeyWords[i];
    return views;
}();

}  // namespace

int CheckKeyWord(std::string_view word) {
    for (std::size_t i = 0; i < kKeyWordViews.size(); ++i)
        if (word == kKeyWordViews[i]) return static_cast<int>(i);
    return -1;
}

int FirstCharAdr(const std::string& s) {
    const auto at = s.rfind('@');
    if (at == std::string::npos) return 0;
    for (auto i = static_cast<long>(at) - 1; i >= 0; --i)
        if (IsSpaceChar(s[static_cast<std::size_t>(i)])) return static_cast<int>(i + 1);
    return 0;
}

int LastCharAdr(const std::string& s) {
    const auto at = s.rfind('@');
    if (at == std::string::npos) return 0;
    std::size_t i = at;
    while (i < s.size() && !IsSpaceChar(s[i])) ++i;
    return static_cast<int>(i - 1);
}

std::string& getaddress(std::string& dst, const std::string& s) {
    int a = FirstCharAdr(s);
    int b = LastCharAdr(s);
    if (a == b) {
        dst.clear();
        return dst;
    }
    if (s[static_cast<std::size_t>(a)] == '(' || s[static_cast<std::size_t>(a)] == '<') ++a;
    if (s[static_cast<std::size_t>(b)] == ')' || s[static_cast<std::size_t>(b)] == '>') --b;
    dst = s.substr(static_cast<std::size_t>(a), static_cast<std::size_t>(b - a + 1));  // s may be dst
    return dst;
}

std::string& getname(std::string& dst, const std::string& s) {
    if (&dst == &s) {
        const std::string copy = s;
        return getname(dst, copy);
    }
    // The address word and one character on each side of it are left out.
    long skipFrom = 1;
    long skipTo = 0;
    if (s.find('@') != std::string::npos) {
        skipFrom = FirstCharAdr(s) - 1;
        skipTo = LastCharAdr(s) + 1;
    }
    // Copied from the first character that is not white space, around the
    // positions left out.
    std::size_t first = 0;
    while (first < s.size() && IsSpaceChar(s[first])) ++first;
    const auto size = static_cast<long>(s.size());
    const long from = static_cast<long>(first);
    dst.clear();
    if (from < skipFrom) dst.append(s, first, static_cast<std::size_t>(std::min(skipFrom, size) - from));
    const long after = std::max(from, skipTo + 1);
    if (after < size) dst.append(s, static_cast<std::size_t>(after), std::string::npos);
    while (!dst.empty() && IsSpaceChar(dst.back())) dst.pop_back();
    if (!dst.empty() && (dst[0] == '"' || dst[0] == '(' || dst[0] == '<' || dst[0] == '{')) {
        dst.erase(0, 1);
        if (!dst.empty()) dst.pop_back();
    }
    return dst;
}

std::string& strchopCR(std::string& s) {
    std::replace(s.begin(), s.end(), '\n', ' ');
    return s;
}
