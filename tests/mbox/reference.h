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

// The first `width` characters, padded with blanks to `width` (a longer
// text is cut, as "%-*s" after the cut would show it).
inline std::string Column(const std::string& s, std::size_t width) {
    const std::vector<std::string> chars = Characters(s);
    std::string out;
    for (std::size_t i = 0; i < chars.size() && i < width; ++i) out += chars[i];
    return out + std::string(width > chars.size() ? width - chars.size() : 0, ' ');
}

// A shown text with encoded words is decoded, the blanks in front of it
// kept; control characters and those that turn or hide text, raw or
// decoded, are made blanks.
inline std::string Shown(const std::string& s) {
    std::string out = s;
    if (s.find("=?") != std::string::npos) {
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
    std::string name, date, subject;
    const auto finish = [&](bool last) {
        if (last) ++lines;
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
            name.clear();
            date.clear();
            subject.clear();
            replyKind = 0;
        }
        lines = 0;  // this system's choice for a header that never ends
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
        while (Space(in.Peek())) {
            const int c = in.Get();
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
            switch (CheckKeyWord(word)) {
            case 0:
                separator(pos);
                break;
            case 1: {
                const auto w = SplitWords(text);
                date = (w.size() > 1 ? w[1] : "") + " " + (w.size() > 2 ? w[2] : "");
                break;
            }
            case 2:
                cur.from = pos;
                getname(name, text);
                break;
            case 3:
                cur.subject = pos;
                subject = text;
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
