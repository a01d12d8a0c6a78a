// A plain model of the reading passes, written straight from the rules of
// the mailbox index one character at a time, for comparison with the fast
// indexer: the tests and the fuzz target index the same bytes with both.
#pragma once

#include <cstdio>
#include <regex>
#include <string>
#include <vector>

#include "mailbox/mailbox.h"
#include "mime.h"

namespace reference {

struct Message {
    FILEPOS start = 0, from = 0, cc = 0, subject = 0, body = 0, end = 0, reply = 0;
    std::string line;  // the list line, full load
};

// The text stream: a CR LF pair reads as one '\n'; positions are bytes.
class Stream {
public:
    explicit Stream(const std::string& bytes) : b_(bytes) {}
    static constexpr int kEnd = -1;
    int Peek() const {
        if (at_ >= b_.size()) return kEnd;
        if (b_[at_] == '\r' && at_ + 1 < b_.size() && b_[at_ + 1] == '\n') return '\n';
        return static_cast<unsigned char>(b_[at_]);
    }
    int Get() {
        const int c = Peek();
        if (c == kEnd) return c;
        at_ += (b_[at_] == '\r') && c == '\n' ? 2 : 1;
        return c;
    }
    FILEPOS Tell() const { return static_cast<FILEPOS>(at_); }

private:
    const std::string& b_;
    std::size_t at_ = 0;
};

inline bool Space(int c) { return c == ' ' || (c >= '\t' && c <= '\r'); }

inline std::vector<std::string> SplitWords(const std::string& s) {
    std::vector<std::string> words;
    std::string w;
    for (char c : s) {
        if (Space(static_cast<unsigned char>(c))) {
            if (!w.empty()) words.push_back(w);
            w.clear();
        } else {
            w += c;
        }
    }
    if (!w.empty()) words.push_back(w);
    return words;
}

inline bool FromLine(const std::string& rest) {
    static const std::regex form(
        "\\s*(\\S+|\\S+\\s+at\\s+\\S+)\\s+(Mon|Tue|Wed|Thu|Fri|Sat|Sun)\\s+"
        "(Jan|Feb|Mar|Apr|May|Jun|Jul|Aug|Sep|Oct|Nov|Dec)\\s+(0?[1-9]|[12][0-9]|3[01])\\s+"
        "[0-9]{2}:[0-9]{2}:[0-9]{2}\\s+([0-9]{4}(\\s+([A-Za-z]{1,5}|[+-][0-9]{4}))?|([A-Za-z]{1,5}|[+-][0-9]{4})\\s+[0-9]{4})"
        "\\s*");
    return std::regex_match(rest, form);
}

inline std::string CString(const std::string& s) { return std::string(s.c_str()); }

// The characters of a text: of UTF-8 when it is valid UTF-8 (a lead byte,
// not C0 or C1, and its continuation bytes), else one a byte.
inline std::vector<std::string> Characters(const std::string& s) {
    std::vector<std::string> chars;
    for (std::size_t i = 0; i < s.size();) {
        const unsigned char c = static_cast<unsigned char>(s[i]);
        std::size_t n = 0;
        if (c < 0x80) n = 1;
        else if (c >= 0xC2 && c < 0xE0) n = 2;
        else if (c >= 0xE0 && c < 0xF0) n = 3;
        else if (c >= 0xF0 && c < 0xF8) n = 4;
        bool ok = n > 0 && i + n <= s.size();
        for (std::size_t k = 1; ok && k < n; ++k) ok = (static_cast<unsigned char>(s[i + k]) >> 6) == 2;
        if (!ok) {
            chars.clear();
            for (char b : s) chars.emplace_back(1, b);
            return chars;
        }
        chars.push_back(s.substr(i, n));
        i += n;
    }
    return chars;
}

// Columns of a character: two for the CJK ideographs, kana and hangul
// syllables and the full-width forms, none for combining marks.
inline std::size_t Width(const std::string& ch) {
    if (ch.size() == 1) return 1;
    char32_t cp = static_cast<unsigned char>(ch[0]) & (ch.size() == 2 ? 0x1F : ch.size() == 3 ? 0x0F : 0x07);
    for (std::size_t k = 1; k < ch.size(); ++k) cp = (cp << 6) | (static_cast<unsigned char>(ch[k]) & 0x3F);
    if (cp >= 0x0300 && cp <= 0x036F) return 0;
    const bool wide = (cp >= 0x3000 && cp <= 0x303E) || (cp >= 0x3041 && cp <= 0x33FF) || (cp >= 0x4E00 && cp <= 0x9FFF) ||
                      (cp >= 0xAC00 && cp <= 0xD7A3) || (cp >= 0xFF00 && cp <= 0xFF60);
    return wide ? 2 : 1;
}

// The first `width` columns, padded with blanks to `width` (a longer text
// is cut, as "%-*s" after the cut would show it; a wide character that
// would cross the edge is left out).
inline std::string Column(const std::string& s, std::size_t width) {
    std::string out;
    std::size_t used = 0;
    for (const std::string& ch : Characters(s)) {
        if (used + Width(ch) > width) break;
        out += ch;
        used += Width(ch);
    }
    return out + std::string(width - used, ' ');
}

// The date column: "DD Mon" of a date as RFC 5322 reads it, else the
// value's second and third words.
inline std::string DateColumn(const std::string& value) {
    // Comments go (nested, with quoted characters), and so does a stray
    // closing parenthesis; words are split at blanks and commas.
    std::string v;
    int depth = 0;
    for (std::size_t i = 0; i < value.size(); ++i) {
        const char c = value[i];
        if (c == '(') ++depth;
        if (depth > 0) {
            if (c == ')') --depth;
            if (c == '\\') ++i;
            if (depth == 0) v += ' ';
            continue;
        }
        v += c == ')' ? ' ' : c;
    }
    static const char* const kMonths[] = {"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                          "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};
    static const std::string sep = "[\\s,]+";
    static const std::string day = "(?:(?:Monday|Tuesday|Wednesday|Thursday|Friday|Saturday|Sunday|"
                                   "Mon|Tue|Wed|Thu|Fri|Sat|Sun)" + sep + ")?";
    static const std::string month = "(January|February|March|April|May|June|July|August|September|October|"
                                     "November|December|Jan|Feb|Mar|Apr|Jun|Jul|Aug|Sep|Oct|Nov|Dec)";
    static const std::string date = "(0[1-9]|[12][0-9]|3[01]|[1-9])";
    static const std::string year = "[0-9]{2,4}";
    static const std::string rest = "(?:[\\s,][\\s\\S]*)?";
    static const std::regex rfc("[\\s,]*" + day + date + sep + month + sep + year + rest, std::regex::icase);
    static const std::regex dashed("[\\s,]*" + day + date + "-" + month + "-" + year + rest, std::regex::icase);
    static const std::regex asctime("[\\s,]*" + day + month + sep + date + sep +
                                        "(?=[0-9]*:)(?:[0-9:]{4,5}|[0-9:]{7,8})" + sep + year + rest,
                                    std::regex::icase);
    std::smatch m;
    const auto name = [&](std::string mon) {
        mon = mon.substr(0, 3);
        mon[0] = static_cast<char>(std::toupper(static_cast<unsigned char>(mon[0])));
        for (std::size_t i = 1; i < mon.size(); ++i) mon[i] = static_cast<char>(std::tolower(static_cast<unsigned char>(mon[i])));
        for (const char* k : kMonths)
            if (mon == k) return std::string(k);
        return mon;
    };
    if (std::regex_match(v, m, rfc) || std::regex_match(v, m, dashed)) return m[1].str() + " " + name(m[2].str());
    if (std::regex_match(v, m, asctime)) return m[2].str() + " " + name(m[1].str());
    const auto w = SplitWords(value);
    return mime::TextAsUtf8((w.size() > 1 ? w[1] : "") + " " + (w.size() > 2 ? w[2] : ""));
}

// A shown text is UTF-8: encoded words and raw 8-bit text decoded, the
// blanks in front of it kept; control characters and those that turn or
// hide text, raw or decoded, are made blanks.
inline std::string Shown(const std::string& s) {
    bool eightBit = false;
    for (const char c : s) eightBit = eightBit || static_cast<unsigned char>(c) >= 0x80;
    std::string out = s;
    if (eightBit || s.find("=?") != std::string::npos) {
        const std::size_t lead = s.find_first_not_of(" \t");
        out = s.substr(0, lead) + mime::DecodeHeaderText(s.substr(lead));
    }
    return mime::Printable(out, mime::Keep::Nothing, true, " ");
}

inline std::vector<Message> Index(const std::string& bytes) {
    std::vector<Message> out;
    Stream in(bytes);
    bool inHeader = false, first = true, any = false;
    int lines = 0, replyKind = 0;
    Message cur;
    std::string fromText, dateText, subject;
    bool hasDate = false;
    enum { kNone, kFrom, kDate, kSubject } folding = kNone;
    const auto finish = [&](bool last) {
        if (last) ++lines;
        std::string name;
        getname(name, fromText);
        const std::string date = hasDate ? DateColumn(dateText) : "";
        for (auto& c : subject)
            if (c == '\n') c = ' ';
        name = Shown(name);
        subject = Shown(subject);
        if (replyKind == 0) cur.reply = cur.from;
        char head[32];
        std::snprintf(head, sizeof head, "  %c%3ld-", ' ', static_cast<long>(out.size()) + 1);
        char tail[16];
        std::snprintf(tail, sizeof tail, " (%3d)", lines);
        const std::string line = head +
                                 Column(!name.empty() ? name : (last ? "-- NO NAME --" : " -- NO NAME --"), 18) +
                                 " " + Column(!date.empty() ? date : "??????", 6) + " " +
                                 Column(!subject.empty() ? subject : "-- NO SUBJECT --", 35) + tail;
        cur.line = line;
        out.push_back(cur);
    };
    const auto separator = [&](FILEPOS at) {
        any = true;
        inHeader = true;
        if (first) {
            first = false;
        } else {
            cur.end = at;
            finish(false);
            cur = Message();
            fromText.clear();
            dateText.clear();
            subject.clear();
            hasDate = false;
            replyKind = 0;
        }
        lines = 0;  // this system's choice for a header that never ends
        folding = kNone;
        cur.start = at;
    };
    bool midLine = false;  // the last pass cut a long line
    const auto cut = [&](const std::string& rest) { return rest.size() == 255 && rest.back() != '\n'; };
    for (;;) {
        if (midLine) {
            // The rest of a long line: a word and its rest as any pass reads
            // them, a body line in the count, and nothing else.
            midLine = false;
            bool lineEnd = false;
            while (Space(in.Peek()))
                if (in.Get() == '\n') {
                    lineEnd = true;
                    break;
                }
            if (lineEnd) continue;
            if (in.Peek() == Stream::kEnd) break;
            while (in.Peek() != Stream::kEnd && !Space(in.Peek())) in.Get();
            std::string rest;
            for (int n = 0; n < 255; ++n) {
                const int c = in.Get();
                if (c == Stream::kEnd) break;
                rest += static_cast<char>(c);
                if (c == '\n') break;
            }
            if (!inHeader) ++lines;
            midLine = cut(rest);
            continue;
        }
        const FILEPOS pos = in.Tell();
        int lead = 0;
        bool lineEnd = false;
        std::string leadText;
        while (Space(in.Peek())) {
            const int c = in.Get();
            leadText += static_cast<char>(c);
            ++lead;
            if (c == '\n') {
                lineEnd = true;
                break;
            }
        }
        if (lineEnd && inHeader) {
            inHeader = false;
            cur.body = pos;
            lines = 0;
        }
        bool atLineStart = lineEnd;
        while (Space(in.Peek())) atLineStart = in.Get() == '\n';
        if (in.Peek() == Stream::kEnd) break;
        const FILEPOS wordPos = in.Tell();
        std::string word;
        while (in.Peek() != Stream::kEnd && !Space(in.Peek())) word += static_cast<char>(in.Get());
        std::string rest;
        for (int n = 0; n < 255; ++n) {
            const int c = in.Get();
            if (c == Stream::kEnd) break;
            rest += static_cast<char>(c);
            if (c == '\n') break;
        }
        if (!inHeader) ++lines;
        midLine = cut(rest);
        const bool from = word == "From";
        if (from && lead > 0 && atLineStart && !inHeader && FromLine(rest)) {
            separator(wordPos);
        } else if ((from && lead == 0) || inHeader) {
            const std::string text = CString(rest);
            // A folded field's next line joins its value when the line fits
            // a piece, and the value was not cut.
            const std::size_t nl = bytes.find('\n', static_cast<std::size_t>(pos));
            const bool fits = nl != std::string::npos && nl - static_cast<std::size_t>(pos) + 1 <= 256;
            const int keyword = CheckKeyWord(word);
            if (inHeader && lead > 0 && !lineEnd && keyword < 0) {
                std::string* value = folding == kSubject ? &subject : folding == kFrom ? &fromText
                                   : folding == kDate  ? &dateText : nullptr;
                const std::size_t raw = fits ? nl - static_cast<std::size_t>(pos) + 1 : 0;
                if (!fits) folding = kNone;
                if (fits && value != nullptr && !value->empty() && value->back() == '\n' && value->size() + raw <= 1000) {
                    value->pop_back();
                    *value += CString(leadText + word + rest);
                }
                continue;
            }
            folding = kNone;
            switch (keyword) {
            case 0:
                separator(pos);
                break;
            case 1:
                hasDate = true;
                dateText = text;
                folding = kDate;
                break;
            case 2:
                cur.from = pos;
                fromText = text;
                folding = kFrom;
                break;
            case 3:
                cur.subject = pos;
                subject = text;
                folding = kSubject;
                break;
            case 4:
                if (replyKind < 2) replyKind = 2, cur.reply = pos;
                break;
            case 5:
                if (replyKind < 1) replyKind = 1, cur.reply = pos;
                break;
            case 7:
                cur.cc = pos;
                break;
            default:
                break;
            }
        }
    }
    cur.end = in.Tell();
    if (any) finish(true);
    return out;
}

}  // namespace reference
