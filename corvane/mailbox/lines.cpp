// The rules of a mailbox's lines: the words of a line, the well-formed
// From_ line that starts a message, and the columns of the list line.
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

bool AllDigits(std::string_view s) {
    return !s.empty() && std::all_of(s.begin(), s.end(), [](char c) { return c >= '0' && c <= '9'; });
}

bool OneOf(std::string_view s, const char* const* names) {
    for (; *names != nullptr; ++names)
        if (s == *names) return true;
    return false;
}

bool IsWeekday(std::string_view s) {
    static const char* const kDays[] = {"Mon", "Tue", "Wed", "Thu", "Fri", "Sat", "Sun", nullptr};
    return OneOf(s, kDays);
}

bool IsMonth(std::string_view s) {
    static const char* const kMonths[] = {"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                          "Jul", "Aug", "Sep", "Oct", "Nov", "Dec", nullptr};
    return OneOf(s, kMonths);
}

bool IsDayOfMonth(std::string_view s) {
    if (s.size() > 2 || !AllDigits(s)) return false;
    const int day = s.size() == 1 ? s[0] - '0' : (s[0] - '0') * 10 + (s[1] - '0');
    return day >= 1 && day <= 31;
}

bool IsTime(std::string_view s) {  // hh:mm:ss
    return s.size() == 8 && AllDigits(s.substr(0, 2)) && s[2] == ':' && AllDigits(s.substr(3, 2)) && s[5] == ':' &&
           AllDigits(s.substr(6, 2));
}

bool IsYear(std::string_view s) { return s.size() == 4 && AllDigits(s); }

bool IsZone(std::string_view s) {  // "EST", "UTC", "+0100"
    if (s.size() == 5 && (s[0] == '+' || s[0] == '-')) return AllDigits(s.substr(1));
    return !s.empty() && s.size() <= 5 &&
           std::all_of(s.begin(), s.end(), [](char c) { return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z'); });
}

// weekday month day hh:mm:ss [zone] year [zone], and nothing after it.
bool IsDateFrom(const WordList& w, std::size_t i) {
    if (w.size < i + 5) return false;
    if (!IsWeekday(w[i]) || !IsMonth(w[i + 1]) || !IsDayOfMonth(w[i + 2]) || !IsTime(w[i + 3])) return false;
    std::size_t j = i + 4;
    if (IsYear(w[j])) {
        ++j;
        if (j < w.size && IsZone(w[j])) ++j;
    } else {
        if (!IsZone(w[j]) || j + 1 >= w.size || !IsYear(w[j + 1])) return false;
        j += 2;
    }
    return j == w.size;
}

}  // namespace

void AssignRestText(std::string& text, std::string_view rest) {
    const bool crlf = rest.size() >= 2 && rest.substr(rest.size() - 2) == "\r\n";
    if (crlf) rest.remove_suffix(2);
    const auto nul = rest.find('\0');
    text.assign(rest.substr(0, nul));
    if (crlf && nul == std::string_view::npos) text += '\n';
}

WordList Words(std::string_view s) {
    WordList words;
    std::size_t i = 0;
    for (;;) {
        while (i < s.size() && IsSpaceChar(s[i])) ++i;
        if (i == s.size()) break;
        if (words.size == WordList::kMax) {
            words.more = true;
            break;
        }
        const std::size_t start = i;
        while (i < s.size() && !IsSpaceChar(s[i])) ++i;
        words.word[words.size++] = s.substr(start, i - start);
    }
    return words;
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

bool IsFromLine(std::string_view rest) {
    const WordList words = Words(rest);
    if (words.size == 0 || words.more) return false;
    if (IsDateFrom(words, 1)) return true;
    return words.size > 3 && words[1] == "at" && IsDateFrom(words, 3);
}
