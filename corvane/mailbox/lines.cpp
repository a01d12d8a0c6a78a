// The rules of a mailbox's lines: a rest as the program's texts see it,
// and the columns of the list line.
#include "lines.h"

#include <algorithm>
#include <cctype>
#include <cstdint>
#include <cstring>

namespace {

// The length of the run of ASCII at the start of `s`, eight bytes at a time.
std::size_t AsciiRun(std::string_view s) {
    std::size_t i = 0;
    for (std::uint64_t word; i + 8 <= s.size(); i += 8) {
        std::memcpy(&word, s.data() + i, 8);
        if ((word & 0x8080808080808080ull) != 0) break;
    }
    while (i < s.size() && static_cast<unsigned char>(s[i]) < 0x80) ++i;
    return i;
}

// Texts of valid UTF-8 are cut and padded by characters, so a name with
// accents keeps the columns of the line and is not cut inside a character;
// any other text counts its bytes.
std::size_t Utf8Length(std::string_view s) {
    std::size_t chars = 0;
    for (std::size_t i = 0; i < s.size(); ++chars) {
        if (const std::size_t run = AsciiRun(s.substr(i)); run > 0) {
            i += run;
            chars += run - 1;
            continue;
        }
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
    // The line end lies behind a NUL, if there is one, and is cut off with it: "ab\r\n" gives
    // "ab\n", but "a", NUL, "b\r\n" gives "a".
    if (crlf && nul == std::string_view::npos) text += '\n';
}

// Columns of a character in a fixed-pitch list: East Asian wide and
// full-width characters take two, combining marks and zero-width ones none.
std::size_t ColumnsOf(char32_t c) {
    struct Range {
        char32_t first, last;
    };
    static constexpr Range kZero[] = {{0x0300, 0x036F}, {0x0483, 0x0489}, {0x0591, 0x05BD}, {0x0610, 0x061A},
                                      {0x064B, 0x065F}, {0x0E31, 0x0E31}, {0x0E34, 0x0E3A}, {0x0E47, 0x0E4E},
                                      {0x1AB0, 0x1AFF}, {0x1DC0, 0x1DFF}, {0x200B, 0x200F}, {0x20D0, 0x20FF},
                                      {0xFE00, 0xFE0F}, {0xFE20, 0xFE2F}, {0xFEFF, 0xFEFF}};
    static constexpr Range kWide[] = {{0x1100, 0x115F}, {0x231A, 0x231B}, {0x2329, 0x232A}, {0x2E80, 0x303E},
                                      {0x3041, 0x33FF}, {0x3400, 0x4DBF}, {0x4E00, 0x9FFF}, {0xA000, 0xA4CF},
                                      {0xA960, 0xA97F}, {0xAC00, 0xD7A3}, {0xF900, 0xFAFF}, {0xFE10, 0xFE19},
                                      {0xFE30, 0xFE6F}, {0xFF00, 0xFF60}, {0xFFE0, 0xFFE6}, {0x1F300, 0x1F64F},
                                      {0x1F900, 0x1F9FF}, {0x20000, 0x2FFFD}, {0x30000, 0x3FFFD}};
    if (c < 0x300 || (c >= 0x370 && c < 0x483)) return 1;  // Latin, Greek, Cyrillic
    for (const Range& r : kZero)
        if (c >= r.first && c <= r.last) return 0;
    for (const Range& r : kWide)
        if (c >= r.first && c <= r.last) return 2;
    return 1;
}

Span FirstColumns(std::string_view s, std::size_t width) {
    // An ASCII start is counted at once; only what follows it is read as UTF-8.
    const std::size_t ascii = AsciiRun(s);
    if (ascii == s.size() || Utf8Length(s.substr(ascii)) == std::string_view::npos)
        return {std::min(s.size(), width), std::min(s.size(), width)};
    if (ascii >= width) return {width, width};
    std::size_t i = ascii, columns = ascii;
    while (i < s.size()) {
        const auto c = static_cast<unsigned char>(s[i]);
        const std::size_t n = c < 0x80 ? 1 : (c & 0xE0) == 0xC0 ? 2 : (c & 0xF0) == 0xE0 ? 3 : 4;
        char32_t cp = n == 1 ? c : n == 2 ? c & 0x1F : n == 3 ? c & 0x0F : c & 0x07;
        for (std::size_t k = 1; k < n; ++k) cp = (cp << 6) | (static_cast<unsigned char>(s[i + k]) & 0x3F);
        const std::size_t w = ColumnsOf(cp);
        if (columns + w > width) break;
        columns += w;
        i += n;
    }
    return {i, columns};
}

namespace {

bool AllDigits(std::string_view s) {
    // all_of is true for an empty range, so emptiness is tested apart; IsDayOfMonth relies on
    // this.
    return !s.empty() && std::all_of(s.begin(), s.end(), [](char c) { return c >= '0' && c <= '9'; });
}

bool IsDayOfMonth(std::string_view s) {
    // One digit or two: "7" and "07" pass, "0" and "32" do not.
    if (s.size() > 2 || !AllDigits(s)) return false;
    const int day = s.size() == 1 ? s[0] - '0' : (s[0] - '0') * 10 + (s[1] - '0');
    return day >= 1 && day <= 31;
}

// ASCII letters only, without the locale: this runs once a message.
bool EqualNoCase(std::string_view a, std::string_view b) {
    if (a.size() != b.size()) return false;
    for (std::size_t i = 0; i < a.size(); ++i)
        if ((a[i] | 0x20) != (b[i] | 0x20)) return false;
    return true;
}

constexpr const char* kMonthNames[] = {"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                       "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};

// The month of a name, "Jan" or "January", any case; -1 when none.
int MonthOf(std::string_view s) {
    static constexpr const char* kLong[] = {"January", "February", "March",     "April",   "May",      "June",
                                            "July",    "August",   "September", "October", "November", "December"};
    if (s.size() < 3 || s.size() > 9) return -1;
    for (int m = 0; m < 12; ++m)
        if (s.size() == 3 ? EqualNoCase(s, kMonthNames[m]) : EqualNoCase(s, kLong[m])) return m;
    return -1;
}

bool IsDayName(std::string_view s) {
    static constexpr const char* kDays[] = {"Mon", "Tue", "Wed", "Thu", "Fri", "Sat", "Sun"};
    static constexpr const char* kLong[] = {"Monday", "Tuesday", "Wednesday", "Thursday", "Friday", "Saturday", "Sunday"};
    if (s.size() < 3 || s.size() > 9) return false;
    for (int d = 0; d < 7; ++d)
        if (s.size() == 3 ? EqualNoCase(s, kDays[d]) : EqualNoCase(s, kLong[d])) return true;
    return false;
}

bool IsYearText(std::string_view s) { return s.size() >= 2 && s.size() <= 4 && AllDigits(s); }

bool IsTimeText(std::string_view s) {  // hh:mm or hh:mm:ss
    return (s.size() == 5 || s.size() == 8 || s.size() == 4 || s.size() == 7) && s.find(':') != std::string_view::npos &&
           std::all_of(s.begin(), s.end(), [](char c) { return c == ':' || (c >= '0' && c <= '9'); });
}

}  // namespace

std::string ListDate(std::string_view value) {
    // The words of the value without its comments, split at blanks,
    // commas and a stray ")"; "13-Jan-92" is three words.
    constexpr std::size_t kMaxWords = 8;
    std::array<std::string_view, kMaxWords> words;
    std::size_t n = 0;
    int depth = 0;
    for (std::size_t i = 0; i < value.size() && n < kMaxWords;) {
        const char c = value[i];
        if (c == '(') ++depth;
        if (depth > 0) {
            if (c == ')') --depth;
            if (c == '\\') ++i;
            ++i;
            continue;
        }
        if (IsSpaceChar(c) || c == ',' || c == ')') {
            ++i;
            continue;
        }
        const std::size_t start = i;
        while (i < value.size() && !IsSpaceChar(value[i]) && value[i] != ',' && value[i] != '(' && value[i] != ')') ++i;
        std::string_view word = value.substr(start, i - start);
        const std::size_t dash = word.find('-');
        if (dash != std::string_view::npos && dash > 0 && IsDayOfMonth(word.substr(0, dash)) && n + 3 <= kMaxWords) {
            const std::size_t dash2 = word.find('-', dash + 1);
            if (dash2 != std::string_view::npos && MonthOf(word.substr(dash + 1, dash2 - dash - 1)) >= 0) {
                words[n++] = word.substr(0, dash);
                words[n++] = word.substr(dash + 1, dash2 - dash - 1);
                words[n++] = word.substr(dash2 + 1);
                continue;
            }
        }
        words[n++] = word;
    }
    std::size_t k = 0;
    if (k < n && IsDayName(words[k])) ++k;
    if (k + 2 < n && IsDayOfMonth(words[k]) && MonthOf(words[k + 1]) >= 0 && IsYearText(words[k + 2]))
        return std::string(words[k]) + " " + kMonthNames[MonthOf(words[k + 1])];
    // The asctime form: month, day, time, year.
    if (k + 3 < n && MonthOf(words[k]) >= 0 && IsDayOfMonth(words[k + 1]) && IsTimeText(words[k + 2]) &&
        IsYearText(words[k + 3]))
        return std::string(words[k + 1]) + " " + kMonthNames[MonthOf(words[k])];
    return {};
}
