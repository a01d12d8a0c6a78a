// White space and the words of a line, as the mailbox's rules see them.
#pragma once

#include <array>
#include <cstddef>
#include <string_view>

namespace mailfile {

// White space: blank, tab, line feed, vertical tab, form feed, carriage return.
constexpr bool IsSpace(unsigned char c) { return c == ' ' || (c >= '\t' && c <= '\r'); }
inline bool IsSpaceChar(char c) { return IsSpace(static_cast<unsigned char>(c)); }

// The first words of a text, split at white space; `more` tells that the
// text holds further words.
struct WordList {
    static constexpr std::size_t kMax = 12;
    std::array<std::string_view, kMax> word;
    std::size_t size = 0;
    bool more = false;
    std::string_view operator[](std::size_t i) const { return i < size ? word[i] : std::string_view(); }
};
WordList Words(std::string_view s);

}  // namespace mailfile
