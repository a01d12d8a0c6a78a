// The rules of a mailbox's lines: a rest as the program's texts see it,
// and the columns of the list line.
#include "lines.h"

#include <algorithm>

namespace {

// Texts of valid UTF-8 are cut and padded by characters, so a name with
// accents keeps the columns of the line and is not cut inside a character;
// any other text counts its bytes.
std::size_t Utf8Length(std::string_view s) {
    std::size_t chars = 0;
    for (std::size_t i = 0; i < s.size(); ++chars) {
        const auto c = static_cast<unsigned char>(s[i]);
        const std::size_t n = c < 0x80 ? 1 : (c & 0xE0) == 0xC0 ? 2 : (c & 0xF0) == 0xE0 ? 3 : (c & 0xF8) == 0xF0 ? 4 : 0;
        if (n == 0 || (n > 1 && c < 0xC2) || i + n > s.size()) return std::string_view::npos;
        for (std::size_t k = 1; k < n; ++k)
            if ((static_cast<unsigned char>(s[i + k]) & 0xC0) != 0x80) return std::string_view::npos;
        i += n;
    }
    return chars;
}

}  // namespace

void AssignRestText(std::string& text, std::string_view rest) {
    const bool crlf = rest.size() >= 2 && rest.substr(rest.size() - 2) == "\r\n";
    if (crlf) rest.remove_suffix(2);
    const auto nul = rest.find('\0');
    text.assign(rest.substr(0, nul));
    if (crlf && nul == std::string_view::npos) text += '\n';
}

Span FirstColumns(std::string_view s, std::size_t width) {
    const bool ascii = std::all_of(s.begin(), s.end(), [](char c) { return static_cast<unsigned char>(c) < 0x80; });
    if (ascii || Utf8Length(s) == std::string_view::npos) return {std::min(s.size(), width), std::min(s.size(), width)};
    std::size_t i = 0, chars = 0;
    for (; i < s.size() && chars < width; ++chars) {
        const auto c = static_cast<unsigned char>(s[i]);
        i += c < 0x80 ? 1 : (c & 0xE0) == 0xC0 ? 2 : (c & 0xF0) == 0xE0 ? 3 : 4;
    }
    return {i, chars};
}
