/*
 * Checks and cleans mail text at the level of bytes: it validates UTF-8, judges from the first
 * lines whether bytes start with a mail or MIME header, brings line ends to "\n" and replaces
 * control and text-hiding characters for display. The functions keep no state between calls and
 * leave their input unchanged. IsUtf8 carries the display path: once it has passed, Printable
 * decodes without further checks, and when it fails, Printable goes byte by byte instead.
 */
#include "text.h"

#include "mime.h"

#include <algorithm>
#include <cctype>

namespace mime {

bool IsUtf8(std::string_view s) {
    std::size_t i = 0;
    while (i < s.size()) {
        const auto c = static_cast<unsigned char>(s[i]);
        if (c < 0x80) {
            ++i;
            continue;
        }
        std::size_t n;
        char32_t cp;
        // n is the number of bytes that follow the lead byte. Leads C0 and C1 could begin only
        // overlong forms, and those above F4 only values past U+10FFFF, so they fail along with
        // stray continuation bytes.
        if (c >= 0xC2 && c <= 0xDF) {
            n = 1;
            cp = c & 0x1F;
        } else if (c >= 0xE0 && c <= 0xEF) {
            n = 2;
            cp = c & 0x0F;
        } else if (c >= 0xF0 && c <= 0xF4) {
            n = 3;
            cp = c & 0x07;
        } else {
            return false;
        }
        if (s.size() - i <= n) return false;
        for (std::size_t k = 1; k <= n; ++k) {
            const auto cc = static_cast<unsigned char>(s[i + k]);
            if ((cc & 0xC0) != 0x80) return false;
            cp = (cp << 6) | (cc & 0x3F);
        }
        // The lead byte alone does not rule out every bad value: E0 80 80 decodes to 0 (overlong),
        // ED A0 80 to D800 (a surrogate) and F4 90 80 80 to 110000 (too large).
        if ((n == 2 && (cp < 0x800 || (cp >= 0xD800 && cp <= 0xDFFF))) || (n == 3 && (cp < 0x10000 || cp > 0x10FFFF)))
            return false;
        i += n + 1;
    }
    return true;
}

namespace {

// The colon must follow the name directly, so "To" does not match "Topic:".
bool NameIs(std::string_view line, std::string_view name) {
    if (line.size() <= name.size() || line[name.size()] != ':') return false;
    return std::equal(name.begin(), name.end(), line.begin(),
                      [](char a, char b) { return std::tolower((unsigned char)a) == std::tolower((unsigned char)b); });
}

// "Name:" with a name of printable characters other than blanks and colons.
bool IsFieldLine(std::string_view line) {
    // A mailbox separator such as "From x 10:00" fails although it has a colon, because blanks
    // come before it.
    const std::size_t colon = line.find(':');
    if (colon == 0 || colon == std::string_view::npos) return false;
    for (std::size_t i = 0; i < colon; ++i) {
        const auto c = static_cast<unsigned char>(line[i]);
        if (c <= ' ' || c >= 0x7F) return false;
    }
    return true;
}

}  // namespace

// The first line decides: unless it is a field, the result is a default HeaderKind. After that the
// scan runs to an empty line, a line that cannot belong to a header, or the end of the bytes.
HeaderKind ReadHeaderKind(std::string_view bytes) {
    HeaderKind kind;
    const std::size_t size = bytes.size();
    bool first = true;
    while (!bytes.empty()) {
        std::size_t end = bytes.find('\n');
        std::string_view line = bytes.substr(0, end);
        if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
        if (line.empty()) break;  // the end of the header
        const bool continuation = line[0] == ' ' || line[0] == '\t';
        if (first && (continuation || !IsFieldLine(line))) return {};
        if (!continuation && !IsFieldLine(line)) {  // a body with no empty line before it
            // The offset where the body starts: in "Subject: a\nhello" 16 bytes less the 5 still
            // unread give 11.
            kind.unparted = size - bytes.size();
            break;
        }
        if (NameIs(line, "MIME-Version") || NameIs(line, "Content-Type")) kind.mime = true;
        for (const char* name : {"From", "To", "Cc", "Date", "Subject"})
            if (NameIs(line, name)) kind.message = true;
        first = false;
        if (end == std::string_view::npos) break;
        bytes.remove_prefix(end + 1);
    }
    kind.message = kind.message || kind.mime;
    return kind;
}

// A CR LF pair gives one line end and a lone CR one as well: "a\r\nb\rc" becomes "a\nb\nc".
std::string PlainLineEnds(std::string_view text) {
    std::string out;
    out.reserve(text.size());
    for (std::size_t i = 0; i < text.size(); ++i) {
        if (text[i] == '\r') {
            out += '\n';
            if (i + 1 < text.size() && text[i + 1] == '\n') ++i;
        } else {
            out += text[i];
        }
    }
    return out;
}

}  // namespace mime

namespace mime {

namespace {

// Characters that reorder or hide the text around them.
bool IsFormatting(char32_t cp) {
    return cp == 0x061C || cp == 0x180E || (cp >= 0x200B && cp <= 0x200F) || (cp >= 0x202A && cp <= 0x202E) ||
           (cp >= 0x2060 && cp <= 0x2069) || cp == 0xFEFF;
}

// A CR counts as a control even with LineEnds; Printable itself spares the one in a CR LF.
bool IsControl(char32_t cp, Keep keep) {
    if (keep == Keep::LineEnds && (cp == '\n' || cp == '\t')) return false;
    return cp < 0x20 || (cp >= 0x7F && cp <= 0x9F);
}

// Whether valid UTF-8 holds a control character, or (`formatting`) one of
// the characters that turn or hide text, told by their bytes: the text of
// most names and subjects holds none, and is kept as it is.
bool HoldsHidden(std::string_view s, bool formatting) {
    // Reads beyond the end give 0, which matches none of the sequences below. These must cover the
    // same characters as IsFormatting: one listed there alone would be kept whenever Printable
    // returns early.
    const auto at = [&s](std::size_t i) { return i < s.size() ? static_cast<unsigned char>(s[i]) : 0u; };
    for (std::size_t i = 0; i < s.size(); ++i) {
        const unsigned c = at(i);
        if (c < 0x20 || c == 0x7F) return true;
        if (c < 0xC2) continue;
        const unsigned c1 = at(i + 1), c2 = at(i + 2);
        if (c == 0xC2 && c1 >= 0x80 && c1 <= 0x9F) return true;  // C1 controls
        if (!formatting) continue;
        if ((c == 0xD8 && c1 == 0x9C) ||                                              // U+061C
            (c == 0xE1 && c1 == 0xA0 && c2 == 0x8E) ||                                // U+180E
            (c == 0xE2 && c1 == 0x80 && ((c2 >= 0x8B && c2 <= 0x8F) || (c2 >= 0xAA && c2 <= 0xAE))) ||
            (c == 0xE2 && c1 == 0x81 && c2 >= 0xA0 && c2 <= 0xA9) ||                  // U+2060-2069
            (c == 0xEF && c1 == 0xBB && c2 == 0xBF))                                  // U+FEFF
            return true;
    }
    return false;
}

}  // namespace

std::string Printable(std::string_view text, Keep keep, bool formatting, std::string_view with) {
    // Printable ASCII, most header texts, stays as it is; so does other text
    // with nothing to replace.
    if (std::all_of(text.begin(), text.end(), [](char c) { return c >= 0x20 && c < 0x7F; })) return std::string(text);
    // HoldsHidden knows nothing of `keep`, so a text with line ends takes the slower path even
    // when they stay.
    if (IsUtf8(text) && !HoldsHidden(text, formatting)) return std::string(text);
    std::string out;
    out.reserve(text.size());
    // A CR of a CR LF line end is a line end too.
    const auto crlf = [&](std::size_t i) { return keep == Keep::LineEnds && text[i] == '\r' && i + 1 < text.size() && text[i + 1] == '\n'; };
    if (!IsUtf8(text)) {
        for (std::size_t i = 0; i < text.size(); ++i) {
            const char c = text[i];
            // Formatting characters are not looked for here, since a single byte taken as Latin-1
            // cannot reach their values.
            if (IsControl(static_cast<unsigned char>(c), keep) && !crlf(i))
                out += with;
            else
                out += c;
        }
        return out;
    }
    for (std::size_t i = 0; i < text.size();) {
        const auto c = static_cast<unsigned char>(text[i]);
        // The length comes from the lead byte alone, which relies on IsUtf8 having passed. A whole
        // character gives one `with`: C2 85 decodes to U+0085, a C1 control, and both bytes are
        // replaced together.
        const std::size_t n = c < 0x80 ? 1 : c < 0xE0 ? 2 : c < 0xF0 ? 3 : 4;
        char32_t cp = n == 1 ? c : n == 2 ? (c & 0x1F) : n == 3 ? (c & 0x0F) : (c & 0x07);
        for (std::size_t k = 1; k < n; ++k) cp = (cp << 6) | (static_cast<unsigned char>(text[i + k]) & 0x3F);
        if ((IsControl(cp, keep) && !crlf(i)) || (formatting && IsFormatting(cp)))
            out += with;
        else
            out.append(text.substr(i, n));
        i += n;
    }
    return out;
}

}  // namespace mime
