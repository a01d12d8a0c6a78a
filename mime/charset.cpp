/*
 * Turns bytes under a mail charset label into UTF-8, and finds and decodes encoded words in header
 * text. CharsetText sorts a label with KindOf, then reads the bytes with a small built-in routine
 * or hands them to iconv. DecodeWords gathers the bytes of neighbouring words through ReadWord and
 * converts each run with CharsetText, while plain stretches go through RawText. Bad input shows up
 * as U+FFFD, as an empty optional or as source text kept as it was. The one state that outlives a
 * call here is a per-thread set of open iconv converters, apart from what a Base64Reader carries
 * between pieces.
 */
#include "charset.h"

#include <iconv.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <cstring>

#include "text.h"

namespace mime {

namespace {

constexpr char32_t kReplacement = 0xFFFD;

// Does not check for surrogates or values above U+10FFFF, so callers must pass a real code point.
// The callers here pass bytes, table entries or U+FFFD. U+20AC takes the three-byte branch and
// becomes E2 82 AC.
void PutUtf8(std::string& out, char32_t cp) {
    if (cp < 0x80) {
        out += static_cast<char>(cp);
    } else if (cp < 0x800) {
        out += static_cast<char>(0xC0 | (cp >> 6));
        out += static_cast<char>(0x80 | (cp & 0x3F));
    } else if (cp < 0x10000) {
        out += static_cast<char>(0xE0 | (cp >> 12));
        out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (cp & 0x3F));
    } else {
        out += static_cast<char>(0xF0 | (cp >> 18));
        out += static_cast<char>(0x80 | ((cp >> 12) & 0x3F));
        out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (cp & 0x3F));
    }
}

// windows-1252's 0x80-0x9F; 0 where the byte is undefined.
constexpr char16_t kHigh1252[32] = {
    0x20AC, 0,      0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021, 0x02C6, 0x2030, 0x0160,
    0x2039, 0x0152, 0,      0x017D, 0,      0,      0x2018, 0x2019, 0x201C, 0x201D, 0x2022,
    0x2013, 0x2014, 0x02DC, 0x2122, 0x0161, 0x203A, 0x0153, 0,      0x017E, 0x0178};

// The length of the UTF-8 sequence at s[i], or 0 when none starts there.
std::size_t Utf8SequenceAt(std::string_view s, std::size_t i) {
    // Plain char may be signed; without the cast a byte from 0x80 up could compare as negative and
    // pass for ASCII.
    const auto c = static_cast<unsigned char>(s[i]);
    if (c < 0x80) return 1;
    std::size_t n;
    char32_t cp;
    // C0 and C1 are left out because they could only begin overlong forms of ASCII. Lead bytes
    // above F4 would go past U+10FFFF.
    if (c >= 0xC2 && c <= 0xDF) {
        n = 2, cp = c & 0x1F;
    } else if (c >= 0xE0 && c <= 0xEF) {
        n = 3, cp = c & 0x0F;
    } else if (c >= 0xF0 && c <= 0xF4) {
        n = 4, cp = c & 0x07;
    } else {
        return 0;
    }
    // The subtraction cannot wrap as long as the caller keeps i below s.size().
    if (s.size() - i < n) return 0;
    for (std::size_t k = 1; k < n; ++k) {
        const auto cc = static_cast<unsigned char>(s[i + k]);
        if ((cc & 0xC0) != 0x80) return 0;
        cp = (cp << 6) | (cc & 0x3F);
    }
    // The bit patterns alone still admit overlong forms, surrogates and values past the end of
    // Unicode. E0 80 80 gives cp 0 and ED A0 80 gives 0xD800; both are refused here.
    if ((n == 3 && (cp < 0x800 || (cp >= 0xD800 && cp <= 0xDFFF))) || (n == 4 && (cp < 0x10000 || cp > 0x10FFFF)))
        return 0;
    return n;
}

// Folds ASCII letters only and ignores the locale, so a label compares the same way whatever
// locale the program runs in.
std::string Lower(std::string_view s) {
    std::string out(s);
    for (char& c : out)
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    return out;
}

bool OneOf(const std::string& name, std::initializer_list<const char*> names) {
    for (const char* n : names)
        if (name == n) return true;
    return false;
}

// ISO-8859-15 is ISO-8859-1 but for eight bytes.
constexpr struct {
    unsigned char byte;
    char16_t cp;
} kLatin9[] = {{0xA4, 0x20AC}, {0xA6, 0x0160}, {0xA8, 0x0161}, {0xB4, 0x017D},
               {0xB8, 0x017E}, {0xBC, 0x0152}, {0xBD, 0x0153}, {0xBE, 0x0178}};

// Bytes 0x80 to 0x9F become the control characters U+0080 to U+009F here, unlike in Windows1252,
// which gives them printable characters.
std::string Latin9(std::string_view bytes) {
    std::string out;
    out.reserve(bytes.size() + bytes.size() / 4);
    for (const char ch : bytes) {
        const auto c = static_cast<unsigned char>(ch);
        if (c < 0x80) {
            out += ch;
            continue;
        }
        char32_t cp = c;
        // The bounds are the first and last bytes of kLatin9, so most letters skip the scan; widen
        // them if the table grows. 0xE9 stays U+00E9, while 0xA4 becomes U+20AC.
        if (c >= 0xA4 && c <= 0xBE)
            for (const auto& change : kLatin9)
                if (change.byte == c) cp = change.cp;
        PutUtf8(out, cp);
    }
    return out;
}

enum class Kind { Ascii, Utf8, Cp1252, Latin9, Iconv, Unknown };

// Only `label` is folded, so `lower` must already be in lower case. It allocates nothing, which
// keeps the common labels in KindOf cheap.
bool EqualsNoCase(std::string_view label, std::string_view lower) {
    if (label.size() != lower.size()) return false;
    for (std::size_t i = 0; i < label.size(); ++i) {
        const char c = label[i] >= 'A' && label[i] <= 'Z' ? static_cast<char>(label[i] - 'A' + 'a') : label[i];
        if (c != lower[i]) return false;
    }
    return true;
}

// How text of a charset label is read, and under which iconv name.
Kind KindOf(std::string_view label, std::string& iconvName) {
    // The labels of nearly all mail first, as they are written.
    if (EqualsNoCase(label, "utf-8")) return Kind::Utf8;
    if (EqualsNoCase(label, "us-ascii")) return Kind::Ascii;
    if (EqualsNoCase(label, "iso-8859-1") || EqualsNoCase(label, "windows-1252")) return Kind::Cp1252;
    if (EqualsNoCase(label, "iso-8859-15")) return Kind::Latin9;
    // The slower path: the label is copied and cleaned before the alias lists are tried, so
    // "ISO-8859-1*en" is looked up as "iso-8859-1".
    std::string name = Lower(label);
    if (const std::size_t star = name.find('*'); star != std::string::npos) name.resize(star);  // RFC 2231 language
    while (!name.empty() && (name.back() == ' ' || name.back() == '\t')) name.pop_back();
    while (!name.empty() && (name.front() == ' ' || name.front() == '\t')) name.erase(0, 1);
    // A slash is refused because iconv implementations such as glibc's read a "//" suffix as
    // conversion options, and a label from a message must not set those.
    if (name.empty() || name.find('/') != std::string::npos ||
        OneOf(name, {"unknown-8bit", "x-unknown", "unknown", "x-user-defined"})) return Kind::Unknown;
    if (OneOf(name, {"us-ascii", "ascii", "ansi_x3.4-1968", "iso646-us", "646", "us"})) return Kind::Ascii;
    if (OneOf(name, {"utf-8", "utf8", "x-utf8", "unicode-1-1-utf-8"})) return Kind::Utf8;
    if (OneOf(name, {"iso-8859-1", "iso8859-1", "iso_8859-1", "latin1", "latin-1", "l1", "windows-1252", "cp1252",
                     "x-cp1252", "cp819", "ibm819", "iso-ir-100", "csisolatin1"}))
        return Kind::Cp1252;
    if (OneOf(name, {"iso-8859-15", "iso8859-15", "iso_8859-15", "latin-9", "latin9", "l9", "csisolatin9"}))
        return Kind::Latin9;
    // From here on iconvName is set; the earlier returns leave it untouched, so callers may read
    // it only for Kind::Iconv.
    if (OneOf(name, {"shift_jis", "shift-jis", "sjis", "x-sjis", "ms_kanji", "csshiftjis", "windows-31j", "cp932",
                     "ms932", "x-ms-cp932"}))
        iconvName = "CP932";
    else if (OneOf(name, {"gb2312", "gbk", "x-gbk", "cp936", "ms936", "windows-936", "euc-cn", "euccn", "x-euc-cn",
                          "csgb2312", "gb_2312-80", "chinese", "gb18030"}))
        iconvName = "GB18030";
    else if (OneOf(name, {"euc-kr", "euckr", "ks_c_5601-1987", "ks_c_5601", "ksc5601", "ksc_5601", "cp949",
                          "windows-949", "x-windows-949", "uhc", "cseuckr"}))
        iconvName = "CP949";
    else
        iconvName = name;
    // This does not promise that iconv knows the name. That shows only when Converters::Get tries
    // to open it.
    return Kind::Iconv;
}

// The converters opened last on this thread, kept open: a list of a
// mailbox meets the same few charsets in word after word, and opening a
// converter costs far more than a word's conversion.
class Converters {
public:
    ~Converters() {
        for (Slot& slot : slots_)
            if (slot.cd != kNone) iconv_close(slot.cd);
    }
    // A converter from `from` to UTF-8 in its initial state; kNone when
    // iconv does not know the charset (remembered too).
    iconv_t Get(const std::string& from) {
        for (Slot& slot : slots_)
            if (slot.used && slot.name == from) {
                slot.age = ++clock_;
                // The previous text may have ended in a shifted state, as ISO-2022 charsets allow;
                // without this reset the next text would start in it.
                if (slot.cd != kNone) iconv(slot.cd, nullptr, nullptr, nullptr, nullptr);
                return slot.cd;
            }
        // Unused slots have age 0 and the clock hands out 1 and up, so free slots fill first.
        // After that the least recently used one is replaced, which happens when a ninth charset
        // arrives.
        Slot* oldest = &slots_[0];
        for (Slot& slot : slots_)
            if (slot.age < oldest->age) oldest = &slot;
        if (oldest->cd != kNone) iconv_close(oldest->cd);
        oldest->name = from;
        oldest->cd = iconv_open("UTF-8", from.c_str());
        oldest->used = true;
        oldest->age = ++clock_;
        return oldest->cd;
    }
    static inline const iconv_t kNone = reinterpret_cast<iconv_t>(-1);

private:
    // `used` is needed beside `cd`, since an empty slot and a charset that iconv refused both hold
    // kNone.
    struct Slot {
        std::string name;
        iconv_t cd = kNone;
        bool used = false;
        unsigned long age = 0;
    };
    Slot slots_[8];
    unsigned long clock_ = 0;
};

// Through iconv, a bad byte at a time replaced; nothing when iconv does not
// know the charset.
std::optional<std::string> ThroughIconv(std::string_view bytes, const std::string& from) {
    // A converter carries conversion state and must not be used by two threads at once, so each
    // thread has its own set, closed when the thread ends.
    thread_local Converters converters;
    iconv_t cd = converters.Get(from);
    if (cd == Converters::kNone) return std::nullopt;
    std::string out;
    out.reserve(bytes.size() * 3 / 2 + 16);
    // iconv's signature wants a non-const pointer, but it only moves the pointer and does not
    // write to the input.
    char* in = const_cast<char*>(bytes.data());
    std::size_t inLeft = bytes.size();
    char buffer[4096];
    for (;;) {
        char* o = buffer;
        std::size_t oLeft = sizeof buffer;
        const std::size_t r = inLeft > 0 ? iconv(cd, &in, &inLeft, &o, &oLeft) : iconv(cd, nullptr, nullptr, &o, &oLeft);
        // Saved at once, because the append below may allocate and change errno.
        const int error = errno;
        out.append(buffer, static_cast<std::size_t>(o - buffer));
        if (r != static_cast<std::size_t>(-1)) {
            if (inLeft == 0) break;  // the shift state was written out too
            continue;
        }
        // The buffer was full. iconv has already moved `in` and `inLeft` past what it converted,
        // so the next turn goes on from there.
        if (error == E2BIG) continue;
        if (inLeft == 0) break;
        // A sequence the charset does not define, or cut at the end: one
        // byte goes, and reading starts afresh after it.
        PutUtf8(out, kReplacement);
        // Each error turn uses up one byte, so the loop ends even on input that is bad throughout.
        ++in;
        --inLeft;
        iconv(cd, nullptr, nullptr, nullptr, nullptr);
    }
    return out;
}

// The element type is signed char because plain char may be unsigned, and the -1 that marks a byte
// outside the alphabet would then read as 255.
constexpr std::array<signed char, 256> kBase64Values = [] {
    std::array<signed char, 256> values{};
    for (auto& v : values) v = -1;
    for (int i = 0; i < 26; ++i) values['A' + i] = static_cast<signed char>(i), values['a' + i] = static_cast<signed char>(26 + i);
    for (int i = 0; i < 10; ++i) values['0' + i] = static_cast<signed char>(52 + i);
    values['+'] = 62;
    values['/'] = 63;
    return values;
}();

int Base64Value(char c) { return kBase64Values[static_cast<unsigned char>(c)]; }

int HexValue(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    return -1;
}

// The Q encoding: "_" a blank, "=XX" a byte; a "=" without two hex digits
// after it stands for itself.  Appended to `out`.
void QBytes(std::string_view text, std::string& out) {
    for (std::size_t i = 0; i < text.size(); ++i) {
        const char c = text[i];
        if (c == '_') {
            out += ' ';
        } else if (c == '=' && i + 2 < text.size() && HexValue(text[i + 1]) >= 0 && HexValue(text[i + 2]) >= 0) {
            // "a=E9_b" gives the bytes 61 E9 20 62, E9 being 14 * 16 + 9. The bytes are still in
            // the word's charset, not UTF-8.
            out += static_cast<char>(HexValue(text[i + 1]) * 16 + HexValue(text[i + 2]));
            i += 2;
        } else {
            out += c;
        }
    }
}

// An encoded word "=?charset?X?text?=" at s[pos].
struct Word {
    std::size_t end = 0;  // after its "?="
    // A view into the text given to ReadWord, so that text must outlive the Word.
    std::string_view charset;
    std::string bytes;
};

// `pos` must lie within `s`. The word is to be used only after a true result, since a failed call
// may already have cleared its bytes. In "=?utf-8?Q?a=C3=A9?=" at 0, q1 is 7, close is 17 and
// word.end becomes 19.
bool ReadWord(std::string_view s, std::size_t pos, Word& word) {
    if (s.compare(pos, 2, "=?") != 0) return false;
    // One pass to the word's end: a word holds no blank, and none of real
    // mail is near this long, so a text of many "=?" is read in linear time.
    constexpr std::size_t kWordLimit = 200;
    const std::string_view span = s.substr(pos, kWordLimit);
    std::size_t q1 = std::string_view::npos, close = std::string_view::npos;
    for (std::size_t i = 2; i < span.size() && span[i] != ' ' && span[i] != '\t'; ++i) {
        if (span[i] != '?') continue;
        if (q1 == std::string_view::npos) {
            q1 = i;
            // Refuses an empty charset and an encoding that is not exactly one character long.
            if (q1 == 2 || q1 + 2 >= span.size() || span[q1 + 2] != '?') return false;
            // Jumps to the "?" before the text. Otherwise, in "?Q?=E9", that "?" and the "=" after
            // it would be taken for the end of the word.
            i = q1 + 2;
        } else if (i + 1 < span.size() && span[i + 1] == '=') {
            close = i;
            break;
        }
    }
    if (close == std::string_view::npos) return false;
    const std::size_t end = pos + close;
    const std::string_view charset = span.substr(2, q1 - 2);
    const std::string_view text = span.substr(q1 + 3, close - q1 - 3);
    // Blanks already stopped the scan above; this turns away control characters and 8-bit bytes.
    for (const std::string_view part : {charset, text})
        for (const char c : part)
            if (static_cast<unsigned char>(c) <= ' ' || static_cast<unsigned char>(c) >= 0x7F) return false;
    const char encoding = span[q1 + 1];
    word.bytes.clear();
    if (encoding == 'B' || encoding == 'b') {
        if (!Base64Bytes(text, word.bytes, true)) return false;
    } else if (encoding == 'Q' || encoding == 'q') {
        QBytes(text, word.bytes);
    } else {
        return false;
    }
    word.charset = charset;
    word.end = end + 2;
    return true;
}

// Compares spellings, not meanings: "UTF-8" matches "utf-8", but "utf8" does not and starts a new
// run.
bool SameCharset(std::string_view a, std::string_view b) { return Lower(a) == Lower(b); }

// True for an empty text too, so words that touch without a blank also count as adjacent.
bool IsLinearSpace(std::string_view s) { return s.find_first_not_of(" \t") == std::string_view::npos; }

}  // namespace

std::string Windows1252(std::string_view bytes) {
    std::string out;
    out.reserve(bytes.size() + bytes.size() / 4);
    for (const char ch : bytes) {
        const auto c = static_cast<unsigned char>(ch);
        if (c < 0x80) {
            out += ch;
        } else if (c < 0xA0) {
            // 0x93 finds 0x201C, a curly quote; 0x81 finds 0 and becomes U+FFFD.
            PutUtf8(out, kHigh1252[c - 0x80] != 0 ? kHigh1252[c - 0x80] : kReplacement);
        } else {
            PutUtf8(out, c);
        }
    }
    return out;
}

std::string RawText(std::string_view bytes) { return IsUtf8(bytes) ? std::string(bytes) : Windows1252(bytes); }

std::string RepairedUtf8(std::string_view bytes, bool mislabelled) {
    if (IsUtf8(bytes)) return std::string(bytes);
    std::string out;
    out.reserve(bytes.size() + 16);
    bool anyMultibyte = false;
    for (std::size_t i = 0; i < bytes.size();) {
        const std::size_t n = Utf8SequenceAt(bytes, i);
        if (n > 0) {
            anyMultibyte = anyMultibyte || n > 1;
            out.append(bytes.substr(i, n));
            i += n;
            continue;
        }
        // One U+FFFD for a cut sequence: its lead byte and the continuation
        // bytes it got.
        const auto c = static_cast<unsigned char>(bytes[i]);
        // The length the lead byte promises caps the skip. In E2 82 41 it is 3, but 41 is no
        // continuation byte, so E2 82 becomes one U+FFFD and "A" is kept.
        const std::size_t want = c >= 0xC2 && c <= 0xDF ? 2 : c >= 0xE0 && c <= 0xEF ? 3 : c >= 0xF0 && c <= 0xF4 ? 4 : 1;
        std::size_t k = 1;
        while (k < want && i + k < bytes.size() && (static_cast<unsigned char>(bytes[i + k]) & 0xC0) == 0x80) ++k;
        PutUtf8(out, kReplacement);
        i += k;
    }
    // For "caf" followed by E9, no multibyte sequence was seen: mislabelled text is read again
    // from its first byte and gives "café", other text keeps the U+FFFD.
    return anyMultibyte || !mislabelled ? out : Windows1252(bytes);
}

std::optional<std::string> CharsetText(std::string_view bytes, std::string_view label, bool words) {
    std::string iconvName;
    switch (KindOf(label, iconvName)) {
    case Kind::Unknown:
        return std::nullopt;
    case Kind::Ascii:
        return RawText(bytes);  // 8-bit bytes under an ASCII label: unlabelled 8-bit text
    case Kind::Utf8:
        return RepairedUtf8(bytes, words);
    case Kind::Cp1252:
        return Windows1252(bytes);
    case Kind::Latin9:
        return Latin9(bytes);
    case Kind::Iconv:
        break;
    }
    // iconv's UTF-8 is not always the strict one (sequences beyond U+10FFFF
    // pass some converters): what it gives is checked like any other text.
    std::optional<std::string> text = ThroughIconv(bytes, iconvName);
    // The default argument matters here: this text is already meant to be UTF-8, so it is repaired
    // and not read again as windows-1252.
    if (text && !IsUtf8(*text)) text = RepairedUtf8(*text);
    return text;
}

void Base64Reader::Read(std::string_view piece, std::string& bytes) {
    for (const char c : piece) {
        // `ended_` stays set across calls, so pieces that come after the padding add nothing.
        if (ended_ || c == '=') {
            ended_ = true;
            return;
        }
        const int v = Base64Value(c);
        if (v < 0) continue;
        // Old bits run off the top of the unsigned buffer harmlessly, as only the lowest `bits_`
        // bits still count. For "TWE=", 19 and 22 make 1238, and 1238 >> 4 is 77, "M"; the 4 then
        // completes 97, "a", and two bits are left over and dropped.
        buffer_ = (buffer_ << 6) | static_cast<unsigned>(v);
        bits_ += 6;
        if (bits_ >= 8) {
            bits_ -= 8;
            bytes += static_cast<char>((buffer_ >> bits_) & 0xFF);
        }
    }
}

bool Base64Bytes(std::string_view text, std::string& bytes, bool strict) {
    if (strict) {
        // Only the alphabet, then only padding, and a group cannot hold one
        // digit alone.
        const std::size_t pad = std::min(text.find('='), text.size());
        for (std::size_t k = 0; k < text.size(); ++k)
            if (k < pad ? Base64Value(text[k]) < 0 : text[k] != '=') return false;
        // One digit carries 6 bits, too few for a byte. The number of "=" is not checked, so "TWE"
        // passes as "TWE=" does. A refusal leaves `bytes` untouched.
        if (pad % 4 == 1) return false;
    }
    bytes.reserve(bytes.size() + text.size() * 3 / 4 + 3);
    Base64Reader reader;
    reader.Read(text, bytes);
    return true;
}

std::string DecodeWords(std::string_view raw) {
    // The text unfolded: its line ends go, a run at a time.
    const auto lineEnd = [&raw](std::size_t from) {
        while (from < raw.size() && raw[from] != '\r' && raw[from] != '\n') ++from;
        return from;
    };
    std::string unfolded;
    std::string_view text = raw;
    // Text without line ends, the usual case for short headers, is used in place and not copied.
    if (lineEnd(0) < raw.size()) {
        unfolded.reserve(raw.size());
        for (std::size_t at = 0; at < raw.size();) {
            const std::size_t end = lineEnd(at);
            unfolded.append(raw.substr(at, end - at));
            // Steps over one character; between CR and LF the next run is simply empty.
            at = end + 1;
        }
        // `text` now points into `unfolded`, which must not change from here on.
        text = unfolded;
    }

    std::string out;
    out.reserve(text.size());
    // The run of adjacent encoded words of one charset not yet converted.
    std::string runCharset;
    std::string runBytes;
    std::size_t runStart = 0;
    bool inRun = false;
    // `runEnd` serves the fallback: when the run cannot be converted, the source from runStart to
    // there is written instead, with the blanks between its words.
    const auto flush = [&](std::size_t runEnd) {
        if (!inRun) return;
        inRun = false;
        std::optional<std::string> converted = CharsetText(runBytes, runCharset, true);
        if (!converted && IsUtf8(runBytes)) converted = runBytes;
        out += converted ? *converted : RawText(text.substr(runStart, runEnd - runStart));
    };

    std::size_t plainStart = 0;  // the text not yet written
    std::size_t lastWordEnd = 0;
    bool afterWord = false;
    Word word;
    for (std::size_t pos = text.find("=?"); pos != std::string_view::npos; pos = text.find("=?", pos + 1)) {
        if (pos < plainStart || !ReadWord(text, pos, word)) continue;
        const std::string_view between = text.substr(plainStart, pos - plainStart);
        const bool joins = afterWord && IsLinearSpace(between);
        // A change of charset also ends the run, but the blanks between the two words are still
        // dropped. The flush must come before `between` is written, or the output would be out of
        // order.
        if (!joins || !SameCharset(word.charset, runCharset)) {
            flush(lastWordEnd);
            if (!joins) out += RawText(between);
            inRun = true;
            runStart = pos;
            runCharset.assign(word.charset);
            runBytes.clear();
        }
        // "=?utf-8?Q?=E2=82?= =?utf-8?Q?=AC?=" collects E2 82 AC here, and flush converts it as
        // one U+20AC.
        runBytes += word.bytes;
        lastWordEnd = word.end;
        plainStart = word.end;
        afterWord = true;
        // The loop searches from pos + 1, so the next search begins right after this word.
        pos = word.end - 1;
    }
    // The last run is still pending and has to be written before the plain text that follows it.
    flush(lastWordEnd);
    out += RawText(text.substr(plainStart));
    return out;
}

}  // namespace mime
