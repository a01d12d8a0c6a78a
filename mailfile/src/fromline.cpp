#include "mailfile/fromline.h"

#include <algorithm>
#include <cstdio>

#include "mailfile/words.h"

namespace mailfile {

namespace {

const char* const kDayNames[] = {"Sun", "Mon", "Tue", "Wed", "Thu", "Fri", "Sat"};
const char* const kMonthNames[] = {"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                   "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};

bool AllDigits(std::string_view s) {
    return !s.empty() && std::all_of(s.begin(), s.end(), [](char c) { return c >= '0' && c <= '9'; });
}

template <std::size_t N>
bool OneOf(std::string_view s, const char* const (&names)[N]) {
    return std::any_of(std::begin(names), std::end(names), [s](const char* name) { return s == name; });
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
    if (!OneOf(w[i], kDayNames) || !OneOf(w[i + 1], kMonthNames) || !IsDayOfMonth(w[i + 2]) || !IsTime(w[i + 3]))
        return false;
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

// "From" as a line's first word: the rest after it, or nothing.
bool FromWord(std::string_view line, std::string_view& rest) {
    if (line.substr(0, 4) != "From") return false;
    rest = line.substr(4);
    return rest.empty() || IsSpaceChar(rest[0]);
}

}  // namespace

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

bool IsFromLine(std::string_view rest) {
    const WordList words = Words(rest);
    if (words.size == 0 || words.more) return false;
    if (IsDateFrom(words, 1)) return true;
    return words.size > 3 && words[1] == "at" && IsDateFrom(words, 3);
}

bool StartsMessage(std::string_view line, bool afterBlank) {
    std::string_view rest;
    return FromWord(line, rest) && (!afterBlank || IsFromLine(rest));
}

bool IsSeparatorLine(std::string_view line) {
    std::string_view rest;
    return FromWord(line.substr(std::min(line.find_first_not_of(" \t"), line.size())), rest);
}

bool IsBlankLine(std::string_view line) {
    return std::all_of(line.begin(), line.end(), [](char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; });
}

std::string_view WithoutSeparatorLines(std::string_view bytes) {
    std::string_view rest;
    while (FromWord(bytes, rest) || bytes.substr(0, 1) == "\x01") {
        const auto end = bytes.find('\n');
        bytes.remove_prefix(end == std::string_view::npos ? bytes.size() : end + 1);
    }
    return bytes;
}

std::string AscTime(std::time_t when) {
    tzset();
    std::tm tm{};
    localtime_r(&when, &tm);
    char text[64];
    std::snprintf(text, sizeof text, "%s %s %2d %02d:%02d:%02d %d", kDayNames[tm.tm_wday % 7],
                  kMonthNames[tm.tm_mon % 12], tm.tm_mday, tm.tm_hour, tm.tm_min, tm.tm_sec, tm.tm_year + 1900);
    return text;
}

std::string FromLine(std::string_view sender, std::time_t when) {
    std::string word(sender.empty() ? std::string_view("MAILER-DAEMON") : sender);
    for (char& c : word)
        if (IsSpaceChar(c)) c = '_';
    return "From " + word + " " + AscTime(when) + "\n";
}

std::string QuoteFromLines(std::string_view text) {
    std::string out;
    out.reserve(text.size() + 16);
    while (!text.empty()) {
        const auto end = text.find('\n');
        const std::size_t length = end == std::string_view::npos ? text.size() : end + 1;
        if (text.substr(0, 5) == "From ") out += '>';
        out.append(text.substr(0, length));
        text.remove_prefix(length);
    }
    return out;
}

}  // namespace mailfile
