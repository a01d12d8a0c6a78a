/*
 * Makes header fields and message bodies fit to send: header text is encoded where the field
 * allows it and folded into lines, and bodies get a charset and a transfer encoding. WireField
 * takes a header: it chooses the treatment by field name and passes the result to FoldField.
 * Address fields go through Tokenize and MapPhrases, which let EncodePhrase change names and
 * comments but leave addresses as they are; free text goes through EncodeText, and both end in
 * EncodedWords. LabelBody takes a body: it evens out the line ends, measures the lines and
 * rewrites the text only when one is too long. No function keeps state between calls.
 */
#include "wire.h"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <random>

#include "charset.h"
#include "text.h"

namespace mime {

namespace {

constexpr std::size_t kWordMax = 75;     // RFC 2047: an encoded word's length
constexpr std::size_t kLineWidth = 78;   // RFC 5322: SHOULD
constexpr std::size_t kLongWord = 900;   // a word no line could hold within 998 with its field
constexpr std::size_t kMaxLine = 998;    // RFC 5322: MUST, without the line end
constexpr const char* kPrefixQ = "=?UTF-8?Q?";
constexpr const char* kPrefixB = "=?UTF-8?B?";
constexpr std::size_t kOverhead = 12;  // "=?UTF-8?Q?" and "?="
// The first word of a display name, so that it fits the line of its field
// ("Reply-To: ") when it comes first.
constexpr std::size_t kPhraseFirstMax = 66;

bool IsBlank(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\v' || c == '\f'; }

// The cast matters where char is signed: a byte such as 0xC3 would be negative there and pass as
// less than 0x80. Empty text counts as ASCII.
bool IsAscii(std::string_view text) {
    return std::all_of(text.begin(), text.end(), [](char c) { return static_cast<unsigned char>(c) < 0x80; });
}

// Folds only A to Z, so the result does not depend on the locale. The sizes are compared first
// because this form of std::equal reads as many characters from b as a has.
bool EqualNoCase(std::string_view a, std::string_view b) {
    return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
               const auto lx = static_cast<unsigned char>(x >= 'A' && x <= 'Z' ? x - 'A' + 'a' : x);
               const auto ly = static_cast<unsigned char>(y >= 'A' && y <= 'Z' ? y - 'A' + 'a' : y);
               return lx == ly;
           });
}

}  // namespace

// Index just past the piece that opens at text[i], which must exist and be a quote, "(" or "<". A
// piece that never closes runs to the end of the text. Only parentheses nest: in "(a(b)c) d" the
// depth goes 1, 2, 1, 0 and the result is 7.
std::size_t DelimitedEnd(std::string_view text, std::size_t i) {
    const char open = text[i];
    const char close = open == '"' ? '"' : open == '(' ? ')' : '>';
    const bool nests = open == '(';
    const bool escapes = open != '<';
    int depth = 1;
    for (++i; i < text.size(); ++i) {
        const char c = text[i];
        // The character after a backslash is skipped unread, so an escaped quote does not close
        // the string. A backslash at the very end moves i past the text, which ends the loop.
        if (escapes && c == '\\') {
            ++i;
        } else if (c == close) {
            if (--depth == 0) return i + 1;
        } else if (nests && c == open) {
            ++depth;
        }
    }
    return text.size();
}

namespace {

// Bytes of the UTF-8 character at s[i] (1 for a byte that starts none).
std::size_t CharLength(std::string_view s, std::size_t i) {
    const auto c = static_cast<unsigned char>(s[i]);
    // The lead byte alone decides: 0xC3 gives 2, 0xE4 gives 3. The bytes after it are not checked,
    // but a character cut off by the end of the text is counted only as far as it goes.
    const std::size_t n = c < 0xC0 ? 1 : c < 0xE0 ? 2 : c < 0xF0 ? 3 : 4;
    return std::min(n, s.size() - i);
}

// A character in the Q encoding: as itself where that is allowed (in a
// phrase or comment only letters, digits and "!*+-/"), a blank as "_".
std::string QChar(std::string_view ch, bool phrase) {
    static const char* const kHex = "0123456789ABCDEF";
    if (ch.size() == 1) {
        const char c = ch[0];
        const bool alnum = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9');
        if (c == ' ') return "_";
        // Neither list holds "=", "?" or "_", which have a meaning of their own inside an encoded
        // word. They take the hex form below, so a real underscore becomes "=5F" and is not read
        // back as a blank.
        if (alnum || std::string_view(phrase ? "!*+-/" : "!*+-/.,:;'\"()<>@[]#$%&^`{|}~").find(c) != std::string_view::npos)
            return std::string(1, c);
    }
    std::string out;
    for (const char b : ch) {
        const auto u = static_cast<unsigned char>(b);
        out += '=';
        out += kHex[u >> 4];
        out += kHex[u & 15];
    }
    return out;
}


// UTF-8 text as encoded words of at most 75 characters, split between
// characters and separated by blanks (which a reader drops between
// encoded words).  Mostly ASCII text takes the Q encoding, other text
// base64 (CJK text is a third shorter so).
std::string EncodedWords(std::string_view text, bool phrase, std::size_t firstMax = kWordMax) {
    const auto high = static_cast<std::size_t>(
        std::count_if(text.begin(), text.end(), [](char c) { return static_cast<unsigned char>(c) >= 0x80; }));
    // Q writes three characters for a high byte, base64 four for any three bytes, so the choice
    // tips at one high byte in three. "Zoë" has 2 of 4 bytes high (6 > 4) and takes base64; "Café
    // au lait" has 2 of 13 (6 < 13) and takes Q.
    const bool base64 = high * 3 > text.size();
    std::vector<std::string> words;
    std::string payload;  // Q text, or the bytes of a base64 word
    // Length of a payload once encoded. Base64 grows in steps of four: 45 bytes make 60
    // characters, which with the overhead of 12 fit in 75, while 46 bytes make 64 and do not.
    const auto room = [&](std::size_t bytes) { return base64 ? (bytes + 2) / 3 * 4 : bytes; };
    for (std::size_t i = 0; i < text.size();) {
        const std::size_t n = CharLength(text, i);
        const std::string_view ch = text.substr(i, n);
        const std::string piece = base64 ? std::string(ch) : QChar(ch, phrase);
        const std::size_t max = words.empty() ? std::min(firstMax, kWordMax) : kWordMax;
        // A word takes at least one character even when that alone exceeds a small firstMax;
        // without the test for an empty payload, an empty word would be put out first.
        if (!payload.empty() && room(payload.size() + piece.size()) + kOverhead > max) {
            words.push_back(payload);
            payload.clear();
        }
        payload += piece;
        i += n;
    }
    if (!payload.empty() || words.empty()) words.push_back(payload);
    std::string out;
    for (const std::string& w : words) {
        if (!out.empty()) out += ' ';
        out += base64 ? kPrefixB + Base64(w) + "?=" : kPrefixQ + w + "?=";
    }
    return out;
}

// "=?charset?X?text?=" as a whole word.
bool IsEncodedWord(std::string_view word) {
    if (word.size() < 8 || !word.starts_with("=?") || !word.ends_with("?=")) return false;
    const std::size_t q1 = word.find('?', 2);
    return q1 != std::string_view::npos && q1 + 2 < word.size() && word[q1 + 2] == '?' &&
           std::string_view("BbQq").find(word[q1 + 1]) != std::string_view::npos && q1 + 3 <= word.size() - 2;
}

// Drops the quote marks and resolves backslashes, inside quotes and outside them. A backslash with
// nothing after it is kept.
std::string Unquoted(std::string_view phrase) {
    std::string out;
    bool quoted = false;
    for (std::size_t i = 0; i < phrase.size(); ++i) {
        const char c = phrase[i];
        if (c == '"') {
            quoted = !quoted;
        } else if (c == '\\' && i + 1 < phrase.size()) {
            out += phrase[++i];
        } else {
            out += c;
        }
    }
    return out;
}

std::string Trimmed(std::string_view text) {
    const std::size_t first = text.find_first_not_of(" \t\r\n");
    if (first == std::string_view::npos) return {};
    return std::string(text.substr(first, text.find_last_not_of(" \t\r\n") - first + 1));
}

// The text with its line ends removed (the blanks that fold it stay) and
// bare CRs dropped.
std::string Unfolded(std::string_view text) {
    std::string out;
    out.reserve(text.size());
    for (const char c : text)
        if (c != '\n' && c != '\r') out += c;
    return out;
}

// One line folded at its blanks within the width; a line without a blank
// where it is needed stays longer.
void FoldLine(std::string_view line, std::size_t nameLength, std::string& out) {
    while (line.size() > kLineWidth) {
        // The last blank within the width that leaves text on both sides;
        // else the first one after it.
        std::size_t cut = std::string_view::npos;
        // The cut falls before a blank, which then opens the next line and marks it as a
        // continuation. It must be the first blank of its run with text on both sides, so that no
        // line consists of blanks alone. Staying above nameLength spares the blank after the
        // colon: for "Subject:" both its index and nameLength are 8.
        for (std::size_t i = std::min(kLineWidth, line.size() - 1); i > nameLength; --i)
            if ((line[i] == ' ' || line[i] == '\t') && line.find_first_not_of(" \t", i) != std::string_view::npos &&
                line.substr(0, i).find_first_not_of(" \t") < i && line[i - 1] != ' ' && line[i - 1] != '\t') {
                cut = i;
                break;
            }
        if (cut == std::string_view::npos) {
            for (std::size_t i = kLineWidth + 1; i < line.size(); ++i)
                if ((line[i] == ' ' || line[i] == '\t') && line[i - 1] != ' ' && line[i - 1] != '\t' &&
                    line.find_first_not_of(" \t", i) != std::string_view::npos) {
                    cut = i;
                    break;
                }
        }
        if (cut == std::string_view::npos) break;
        out.append(line.substr(0, cut));
        out += '\n';
        // The rest starts with its blank, and a cut needs text before it, so each round removes at
        // least two characters and the loop ends.
        line.remove_prefix(cut);
        nameLength = 0;
    }
    out.append(line);
}

}  // namespace

std::string Base64(std::string_view bytes) {
    static const char* const kAlphabet = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
    std::string out;
    for (std::size_t i = 0; i < bytes.size(); i += 3) {
        // Bytes past the end count as zero, which lets the last group use the same shifts; "="
        // then replaces the characters that carry no data. "M" gives "TQ==".
        const auto b = [&](std::size_t k) { return k < bytes.size() ? static_cast<unsigned char>(bytes[k]) : 0u; };
        const unsigned v = b(i) << 16 | b(i + 1) << 8 | b(i + 2);
        out += kAlphabet[(v >> 18) & 63];
        out += kAlphabet[(v >> 12) & 63];
        out += i + 1 < bytes.size() ? kAlphabet[(v >> 6) & 63] : '=';
        out += i + 2 < bytes.size() ? kAlphabet[v & 63] : '=';
    }
    return out;
}

// Each byte lands in exactly one lexeme, so the texts joined in order give the input back;
// MapPhrases relies on this to copy what it does not change. Atom takes whatever no other kind
// claims, including "@" and a stray ")" or ">".
std::vector<Lexeme> Tokenize(std::string_view text) {
    std::vector<Lexeme> out;
    std::size_t i = 0;
    while (i < text.size()) {
        const char c = text[i];
        std::size_t end = i + 1;
        Token kind = Token::Atom;
        if (IsBlank(c)) {
            while (end < text.size() && IsBlank(text[end])) ++end;
            kind = Token::Space;
        } else if (c == ',') {
            kind = Token::Comma;
        } else if (c == ':') {
            kind = Token::Colon;
        } else if (c == ';') {
            kind = Token::Semicolon;
        } else if (c == '"') {
            end = DelimitedEnd(text, i);
            kind = Token::Quoted;
        } else if (c == '(') {
            end = DelimitedEnd(text, i);
            kind = Token::Comment;
        } else if (c == '<') {
            end = DelimitedEnd(text, i);
            kind = Token::Angle;
        } else {
            while (end < text.size() && !IsBlank(text[end]) &&
                   std::string_view(",:;\"(<").find(text[end]) == std::string_view::npos)
                ++end;
        }
        out.push_back({kind, std::string(text.substr(i, end - i))});
        i = end;
    }
    return out;
}

std::string MapPhrases(std::string_view text, const std::function<std::string(std::string_view, bool)>& change) {
    const std::vector<Lexeme> tokens = Tokenize(text);
    std::string out;
    std::size_t i = 0;
    while (i < tokens.size()) {
        const Lexeme& lex = tokens[i];
        if (lex.kind == Token::Comment) {
            // The parentheses come off before the call and go back on after it, so that they are
            // never encoded. A comment left open stays open.
            std::string inner = lex.text.substr(1);
            const bool closed = !inner.empty() && inner.back() == ')';
            if (closed) inner.pop_back();
            out += "(" + change(inner, true) + (closed ? ")" : "");
            ++i;
            continue;
        }
        if (lex.kind != Token::Atom && lex.kind != Token::Quoted) {
            out += lex.text;
            ++i;
            continue;
        }
        // A run of words: a display name when an angle address or a
        // group's colon follows it, else an address.
        std::size_t end = i;
        while (end < tokens.size() && (tokens[end].kind == Token::Atom || tokens[end].kind == Token::Quoted ||
                                       tokens[end].kind == Token::Space))
            ++end;
        std::size_t last = end;  // blanks after the run stay outside it
        while (last > i && tokens[last - 1].kind == Token::Space) --last;
        std::string run;
        for (std::size_t k = i; k < last; ++k) run += tokens[k].text;
        // What follows the run decides. Before "<" or ":" the words are a name and go to change;
        // before a comma, a semicolon or the end they are an address and are copied.
        const bool phrase = end < tokens.size() && (tokens[end].kind == Token::Angle || tokens[end].kind == Token::Colon);
        const bool hasAt = std::any_of(tokens.begin() + static_cast<std::ptrdiff_t>(i),
                                       tokens.begin() + static_cast<std::ptrdiff_t>(last), [](const Lexeme& l) {
                                           // An "@" in an unquoted word marks the run as an
                                           // address even before "<", and encoding it would make
                                           // it unreadable as one. An "@" inside quotes does not
                                           // count.
                                           return l.kind == Token::Atom && l.text.find('@') != std::string::npos;
                                       });
        out += phrase && !hasAt ? change(run, false) : run;
        for (std::size_t k = last; k < end; ++k) out += tokens[k].text;
        i = end;
    }
    return out;
}

std::string EncodeText(std::string_view raw, std::size_t firstRoom) {
    const std::string text = RawText(raw);
    // Words and the blanks before them.
    struct Word {
        std::string space, text;
        bool encode = false, typed = false;
    };
    std::vector<Word> words;
    // Each word carries the blanks before it. Blanks at the end of the text become a last word
    // with empty text, so none are lost.
    for (std::size_t i = 0; i < text.size();) {
        Word w;
        while (i < text.size() && (text[i] == ' ' || text[i] == '\t')) w.space += text[i++];
        while (i < text.size() && text[i] != ' ' && text[i] != '\t') w.text += text[i++];
        w.typed = IsEncodedWord(w.text);
        // A very long ASCII word is encoded as well, since encoded words can be split over several
        // lines and a plain word cannot.
        w.encode = !w.text.empty() && (!IsAscii(w.text) || w.text.size() > kLongWord);
        words.push_back(std::move(w));
    }
    std::string out;
    for (std::size_t i = 0; i < words.size();) {
        if (!words[i].encode) {
            out += words[i].space + words[i].text;
            ++i;
            continue;
        }
        // A run of words to encode, with the blanks between them; blanks
        // next to a typed encoded word go inside the run, as a reader
        // would drop them between two encoded words.
        std::size_t end = i;
        std::string run;
        // Neighbouring words are encoded as one run because a reader would drop the blanks between
        // separately encoded ones.
        while (end < words.size() && words[end].encode) {
            if (end > i) run += words[end].space;
            run += words[end].text;
            ++end;
        }
        const bool typedBefore = i > 0 && words[i - 1].typed;
        const bool typedAfter = end < words.size() && words[end].typed;
        // The blank that should be seen goes into the run, while a plain one outside only parts
        // the two encoded words and vanishes on reading.
        if (typedBefore) run = words[i].space + run;
        if (typedAfter) run += words[end].space;
        // The first word of the text gets the room left on the field's line.
        out += (typedBefore ? std::string(" ") : words[i].space) +
               EncodedWords(run, false, out.empty() ? firstRoom : kWordMax);
        // The typed word is written here because its blank is already in the run; left to the next
        // round, that blank would appear twice. The next round still finds it at i - 1, so a run
        // right after it is treated as following a typed word.
        if (typedAfter) {
            out += ' ' + words[end].text;
            ++end;
        }
        i = end;
    }
    return out;
}

std::string EncodePhrase(std::string_view phrase, bool comment) {
    // An ASCII phrase keeps its quotes and escapes. Any other loses them first, because encoded
    // words are not recognised inside quotes and the marks would show up as part of the name.
    if (IsAscii(phrase)) return std::string(phrase);
    const std::string text = RawText(comment ? std::string(phrase) : Unquoted(phrase));
    const std::string trimmed = Trimmed(text);
    const std::size_t lead = text.find_first_not_of(" \t");
    const std::string before = comment && lead != std::string::npos ? text.substr(0, lead) : std::string();
    return before + EncodedWords(trimmed, true, kPhraseFirstMax);
}

bool IsAddressFieldName(std::string_view name) {
    static const char* const kNames[] = {"From", "To", "Cc", "Bcc", "Reply-To", "Sender", "Resent-From", "Resent-To",
                                         "Resent-Cc", "Resent-Bcc", "Resent-Sender", "Resent-Reply-To",
                                         "Mail-Followup-To", "Mail-Reply-To", "Disposition-Notification-To",
                                         "Errors-To", "Return-Receipt-To"};
    return std::any_of(std::begin(kNames), std::end(kNames), [&](const char* n) { return EqualNoCase(name, n); });
}

// WireField only folds these fields and never encodes them, since programs read their values by a
// fixed syntax. A name in neither list is treated as free text, so a new field with a syntax of
// its own belongs here.
bool IsStructuredFieldName(std::string_view name) {
    static const char* const kNames[] = {"Date", "Message-ID", "In-Reply-To", "References", "Resent-Date",
                                         "Resent-Message-ID", "Received", "Return-Path", "MIME-Version",
                                         "Content-ID", "Content-Type", "Content-Transfer-Encoding",
                                         "Content-Disposition", "DKIM-Signature"};
    return std::any_of(std::begin(kNames), std::end(kNames), [&](const char* n) { return EqualNoCase(name, n); });
}

// The value brings its own blank after the colon and may already hold line ends. Each of its lines
// is folded separately, so existing folds stay where they are.
std::string FoldField(std::string_view name, std::string_view value) {
    const std::string field = std::string(name) + ":" + std::string(value);
    std::string out;
    std::string_view rest = field;
    bool first = true;
    while (true) {
        const std::size_t nl = rest.find('\n');
        const std::string_view line = rest.substr(0, nl);
        FoldLine(line, first ? name.size() + 1 : 0, out);
        first = false;
        if (nl == std::string_view::npos) break;
        out += '\n';
        rest.remove_prefix(nl + 1);
    }
    return out;
}

std::string WireField(std::string_view name, std::string_view value) {
    std::string text;
    for (const char c : value) text += c == '\r' ? ' ' : c;  // a bare CR would end the line for some
    if (IsAddressFieldName(name)) {
        // ASCII addresses keep the folds they came with. Others are joined into one line first,
        // and the blank that Trimmed took from after the colon is put back, as FoldField adds
        // none.
        if (!IsAscii(text)) text = " " + MapPhrases(Trimmed(Unfolded(text)), EncodePhrase);
    } else if (!IsStructuredFieldName(name)) {
        // An unstructured text: encoded where it needs it, or where a word
        // is too long for any line.
        const std::string unfolded = Unfolded(text);
        std::size_t run = 0, longest = 0;
        for (const char c : unfolded) {
            run = c == ' ' || c == '\t' ? 0 : run + 1;
            longest = std::max(longest, run);
        }
        if (!IsAscii(unfolded) || longest > kLongWord) {
            const std::size_t used = name.size() + 2;  // "Name: "
            // The first encoded word should end within the field's line: "Subject" uses 9 columns
            // and leaves 69. For names of 56 characters or more the room stays at 20, which holds
            // 8 characters of payload beside the overhead.
            text = " " + EncodeText(Trimmed(unfolded), used + 20 < kLineWidth ? kLineWidth - used : 20);
        }
    }
    return FoldField(name, text);
}

BodyLabels LabelsFor(std::string_view body) {
    BodyLabels labels;
    const bool ascii = IsAscii(body);
    std::size_t longest = 0;
    for (std::size_t start = 0; start < body.size();) {
        std::size_t end = body.find('\n', start);
        if (end == std::string_view::npos) end = body.size();
        // Counted in bytes without the line end, so a line of 998 is still sent as it is and one
        // of 999 makes the body quoted-printable.
        longest = std::max(longest, end - start);
        start = end + 1;
    }
    labels.quotedPrintable = longest > kMaxLine;
    labels.needed = !ascii || labels.quotedPrintable;
    // ISO-8859-1 is the fallback because it gives every byte a meaning, so the label can be
    // applied to bytes that are not UTF-8.
    labels.charset = ascii ? "US-ASCII" : IsUtf8(body) ? "UTF-8" : "ISO-8859-1";
    return labels;
}

std::string PlainBody(std::string_view body) { return PlainLineEnds(body); }

std::string QuotedPrintable(std::string_view body) {
    static const char* const kHex = "0123456789ABCDEF";
    std::string out;
    std::size_t column = 0;
    const auto put = [&](const std::string& piece) {
        // One column is kept free for the "=" of the soft break. An escape arrives as one piece
        // and is never split: at column 73, "=3D" would reach 76, so it moves to the next line.
        if (column + piece.size() > 75) {  // a soft line break keeps lines within 76
            out += "=\n";
            column = 0;
        }
        out += piece;
        column += piece.size();
    };
    for (std::size_t i = 0; i < body.size(); ++i) {
        const auto c = static_cast<unsigned char>(body[i]);
        if (c == '\n') {
            out += '\n';
            column = 0;
            continue;
        }
        // A blank at the end of a line is escaped, since trailing blanks may be stripped on the
        // way: "a " before a line end becomes "a=20".
        const bool atLineEnd = i + 1 == body.size() || body[i + 1] == '\n';
        const bool literal = (c >= 33 && c <= 126 && c != '=') || ((c == ' ' || c == '\t') && !atLineEnd);
        if (literal)
            put(std::string(1, static_cast<char>(c)));
        else
            put(std::string{'=', kHex[c >> 4], kHex[c & 15]});
    }
    return out;
}

std::vector<std::pair<std::string, std::string>> LabelBody(std::string& body, bool hasMimeVersion) {
    // The order matters. LabelsFor splits lines at "\n" only, so the line ends must be evened out
    // first, and it must see the text before QuotedPrintable turns it into pure ASCII, or the
    // charset would be lost.
    body = PlainBody(body);
    const BodyLabels labels = LabelsFor(body);
    if (!labels.needed) return {};
    if (labels.quotedPrintable) body = QuotedPrintable(body);
    std::vector<std::pair<std::string, std::string>> fields;
    if (!hasMimeVersion) fields.emplace_back("MIME-Version", " 1.0");
    fields.emplace_back("Content-Type", " text/plain; charset=" + labels.charset);
    fields.emplace_back("Content-Transfer-Encoding", labels.quotedPrintable ? " quoted-printable" : " 8bit");
    return fields;
}

std::string MakeMessageId(const std::string& domain) {
    std::random_device random;
    const auto now = std::chrono::system_clock::now().time_since_epoch();
    const auto micros = std::chrono::duration_cast<std::chrono::microseconds>(now).count();
    char left[96];
    // Time, process id and 64 random bits together keep ids apart, even for two made in the same
    // microsecond. At most 42 characters are written, well within the buffer.
    std::snprintf(left, sizeof left, "%llx.%x.%08x%08x", static_cast<unsigned long long>(micros),
                  static_cast<unsigned>(::getpid()), random(), random());
    return std::string("<") + left + "@" + (domain.empty() ? "localhost" : domain) + ">";
}

}  // namespace mime
