/*
 * Rewrites a prepared message in place so that its header and body can travel as mail.
 * LabelMessage walks the header, sending address lists and address fields through MapPhrases with
 * EncodePhrase as the callback and other text through EncodeText, and then lets LabelsFor decide
 * from the raw body which MIME fields to add. AsUtf8 gives the header encoders their input, so
 * text that is not valid UTF-8 is still encoded. LabelMessage and AddMessageId both start GMime
 * through InitGMime, so neither depends on the other having run. All of this has to happen after
 * PrepareMessage has built the fields and before FormatMessage writes them out.
 */
#include "labels.h"

#include <gmime/gmime.h>
#include <netdb.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <memory>

namespace mailer {
namespace {

// The static is initialised on the first call and never again, so repeated calls cost nothing and
// the shutdown handler is registered once.
void InitGMime() {
    static const bool done = [] {
        g_mime_init();
        std::atexit(g_mime_shutdown);
        return true;
    }();
    (void)done;
}

// A string that GLib allocated, freed when it goes.
std::string Take(char* text) {
    // The text is copied before the buffer is freed, so the caller must not use the pointer
    // afterwards. Null gives an empty string.
    std::string out = text != nullptr ? text : "";
    g_free(text);
    return out;
}

// Where char is signed, a byte such as 0xE9 is negative and would pass as less than 0x80 without
// the cast.
bool IsAscii(std::string_view text) {
    return std::all_of(text.begin(), text.end(), [](char c) { return static_cast<unsigned char>(c) < 0x80; });
}

// The length is passed along because a string_view need not end in a zero byte. A zero byte inside
// the text makes it invalid.
bool IsUtf8(std::string_view text) { return g_utf8_validate(text.data(), static_cast<gssize>(text.size()), nullptr); }

// "=?charset?X?text?=" somewhere in the text: the user wrote it in MIME form.
bool HasEncodedWord(std::string_view text) {
    // The second search starts past the opening mark, so "=?=" does not match by using its one
    // question mark twice.
    const std::size_t start = text.find("=?");
    return start != std::string_view::npos && text.find("?=", start + 2) != std::string_view::npos;
}

// Text as UTF-8 with the charset to encode it in: its own when it is valid
// UTF-8, else it is read as ISO-8859-1.
std::pair<std::string, const char*> AsUtf8(std::string_view text) {
    if (IsUtf8(text)) return {std::string(text), "UTF-8"};
    // ISO-8859-1 gives a meaning to each byte value, so this reading fits whatever failed the
    // UTF-8 test: the byte 0xE9 becomes the two bytes 0xC3 0xA9.
    gsize written = 0;
    char* converted = g_convert(text.data(), static_cast<gssize>(text.size()), "UTF-8", "ISO-8859-1", nullptr,
                                &written, nullptr);
    return {Take(converted), "ISO-8859-1"};
}

// Text of blanks alone gives an empty string; without that early return, substr would be called
// with npos and throw.
std::string Trim(std::string text) {
    const auto first = text.find_first_not_of(" \t\r\n");
    if (first == std::string::npos) return {};
    const auto last = text.find_last_not_of(" \t\r\n");
    return text.substr(first, last - first + 1);
}

// A display name as written (quoted strings and all) as its words.
std::string Unquoted(std::string_view phrase) {
    // A backslash is an escape inside quotes and an ordinary character outside them. The written
    // name "Lee, \"Al\"" comes out as Lee, "Al" without its outer quotes.
    std::string out;
    bool quoted = false;
    for (std::size_t i = 0; i < phrase.size(); ++i) {
        const char c = phrase[i];
        if (c == '"') {
            quoted = !quoted;
        } else if (c == '\\' && quoted && i + 1 < phrase.size()) {
            out += phrase[++i];
        } else {
            out += c;
        }
    }
    return out;
}

// The callback for MapPhrases. Plain ASCII goes back exactly as written, quotes included, because
// it still has to parse as a name. A comment arrives without its parentheses and is encoded as
// text, not as a phrase.
std::string EncodePhrase(std::string_view phrase, bool comment) {
    if (IsAscii(phrase) || HasEncodedWord(phrase)) return std::string(phrase);
    GMimeFormatOptions* options = g_mime_format_options_get_default();
    if (comment) {
        const auto [text, charset] = AsUtf8(phrase);
        return Take(g_mime_utils_header_encode_text(options, text.c_str(), charset));
    }
    // The quotes are taken off first; otherwise they would be encoded as part of the name itself.
    const auto [text, charset] = AsUtf8(Unquoted(phrase));
    return Take(g_mime_utils_header_encode_phrase(options, text.c_str(), charset));
}

// Fields whose value is a list of addresses: their display names and
// comments are encoded, their addresses never.
bool IsAddressFieldName(std::string_view name) {
    static const char* const kNames[] = {"From", "To", "Cc", "Bcc", "Reply-To", "Sender", "Resent-From", "Resent-To",
                                         "Resent-Cc", "Resent-Bcc", "Resent-Sender", "Resent-Reply-To",
                                         "Mail-Followup-To", "Mail-Reply-To", "Disposition-Notification-To",
                                         "Errors-To", "Return-Receipt-To"};
    return std::any_of(std::begin(kNames), std::end(kNames), [&](const char* n) { return EqualNoCase(name, n); });
}

// Structured fields that take no encoded words at all.
bool IsStructuredFieldName(std::string_view name) {
    static const char* const kNames[] = {"Date", "Message-ID", "In-Reply-To", "References", "Resent-Date",
                                         "Resent-Message-ID", "Received", "Return-Path", "MIME-Version",
                                         "Content-ID", "Content-Type", "Content-Transfer-Encoding",
                                         "Content-Disposition", "DKIM-Signature"};
    return std::any_of(std::begin(kNames), std::end(kNames), [&](const char* n) { return EqualNoCase(name, n); });
}

// Changes the text shown in the header and leaves the recipients of the item alone, so the
// envelope addresses stay as they were parsed.
void EncodeItems(std::vector<AddressItem>& items) {
    for (AddressItem& item : items)
        if (!IsAscii(item.text) && !HasEncodedWord(item.text)) item.text = MapPhrases(item.text, EncodePhrase);
}

// An unstructured field's value as encoded words where it needs them,
// folded at its blanks.
std::string EncodeText(const std::string& name, const std::string& value) {
    // Only the line breaks go; the blank that began a continuation line stays, so "one\n two"
    // becomes "one two" and the words do not run together.
    std::string unfolded;
    for (const char c : value)
        if (c != '\n' && c != '\r') unfolded += c;
    const auto [text, charset] = AsUtf8(Trim(unfolded));
    GMimeFormatOptions* options = g_mime_format_options_get_default();
    const std::string encoded = Take(g_mime_utils_header_encode_text(options, text.c_str(), charset));
    const std::string header = name + ": " + encoded;
    // Folding is done on the whole field because the name takes up room on the first line. The
    // line end at the tail is then removed, since FormatMessage writes its own.
    std::string folded = Take(g_mime_utils_unstructured_header_fold(nullptr, options, header.c_str()));
    while (!folded.empty() && folded.back() == '\n') folded.pop_back();
    // For "Subject: x" the name has 7 characters, so the cut at 8 leaves " x", the form in which
    // other values are stored.
    return folded.substr(name.size() + 1);  // the value after the colon, its leading blank kept
}

bool HasField(const Outgoing& message, std::string_view name) {
    return std::any_of(message.header.begin(), message.header.end(),
                       [&](const Field& f) { return EqualNoCase(f.name, name); });
}

// Longest line of the body, line end not counted.
std::size_t LongestLine(const std::string& body) {
    std::size_t longest = 0;
    std::size_t start = 0;
    while (start < body.size()) {
        std::size_t end = body.find('\n', start);
        // A last line without a line end counts too: "ab\ncdef" is measured as 2, then 4.
        if (end == std::string::npos) end = body.size();
        longest = std::max(longest, end - start);
        start = end + 1;
    }
    return longest;
}

std::string QuotedPrintable(const std::string& body) {
    GMimeEncoding state;
    g_mime_encoding_init_encode(&state, GMIME_CONTENT_ENCODING_QUOTEDPRINTABLE);
    // The buffer is sized from GMime's estimate plus some spare room, then cut down to the count
    // that the encoder reports. The flush call takes the whole body at once and also writes out
    // what the encoder still holds.
    std::string out(g_mime_encoding_outlen(&state, body.size()) + 16, '\0');
    const std::size_t n = g_mime_encoding_flush(&state, body.data(), body.size(), out.data());
    out.resize(n);
    return out;
}

}  // namespace

// An ASCII body with a 1200-byte line needs labels and quoted-printable under US-ASCII; a UTF-8
// body of short lines needs labels but stays 8bit. A line of exactly 998 bytes is still within the
// limit.
BodyLabels LabelsFor(const std::string& body) {
    constexpr std::size_t kMaxLine = 998;  // without its line end
    BodyLabels labels;
    const bool ascii = IsAscii(body);
    labels.quotedPrintable = LongestLine(body) > kMaxLine;
    labels.needed = !ascii || labels.quotedPrintable;
    labels.charset = ascii ? "US-ASCII" : IsUtf8(body) ? "UTF-8" : "ISO-8859-1";
    return labels;
}

// A second call does not encode the body again, because the Content-Type added by the first call
// ends the work early.
void LabelMessage(Outgoing& message) {
    InitGMime();
    for (Field& f : message.header) {
        if (f.list) {
            EncodeItems(f.items);
            continue;
        }
        if (IsAscii(f.value) || HasEncodedWord(f.value) || IsStructuredFieldName(f.name)) continue;
        if (IsAddressFieldName(f.name)) {
            // Names and comments encoded in place; the rest as it stands.
            std::string unfolded;
            for (const char c : f.value)
                if (c != '\n' && c != '\r') unfolded += c;
            // The leading blank is put back because Trim removed it and FormatMessage writes
            // nothing between the colon and the value.
            f.value = " " + MapPhrases(Trim(unfolded), EncodePhrase);
        } else {
            f.value = EncodeText(f.name, f.value);
        }
    }

    // Either field already describes the body as it stands, so changing the body or adding a
    // second label would make that description false.
    if (HasField(message, "Content-Type") || HasField(message, "Content-Transfer-Encoding")) return;
    // The labels are worked out from the original body, before quoted-printable replaces it below;
    // afterwards its long lines and its non-ASCII bytes would no longer show.
    const BodyLabels labels = LabelsFor(message.body);
    if (!labels.needed) return;
    GMimeContentType* type = g_mime_content_type_new("text", "plain");
    g_mime_content_type_set_parameter(type, "charset", labels.charset.c_str());
    const std::string typeText = Trim(Take(g_mime_content_type_encode(type, g_mime_format_options_get_default())));
    // The type object is released once its text has been copied out.
    g_object_unref(type);
    const GMimeContentEncoding encoding =
        labels.quotedPrintable ? GMIME_CONTENT_ENCODING_QUOTEDPRINTABLE : GMIME_CONTENT_ENCODING_8BIT;
    if (labels.quotedPrintable) message.body = QuotedPrintable(message.body);
    if (!HasField(message, "MIME-Version")) message.header.push_back({"MIME-Version", " 1.0", false, {}});
    message.header.push_back({"Content-Type", " " + typeText, false, {}});
    message.header.push_back({"Content-Transfer-Encoding", std::string(" ") + g_mime_content_encoding_to_string(encoding), false, {}});
}

// An ID that is already there wins. The ID is put in angle brackets here, around what GMime
// generates.
void AddMessageId(Outgoing& message, const std::string& domain) {
    if (HasField(message, "Message-ID")) return;
    InitGMime();
    const std::string right = domain.empty() ? HostDomain() : domain;
    message.header.push_back({"Message-ID", " <" + Take(g_mime_utils_generate_message_id(right.c_str())) + ">", false, {}});
}

std::string HostDomain() {
    // The array starts zeroed and one byte is held back from gethostname, so the name ends in a
    // zero byte even when it is cut short.
    char name[256] = {};
    if (::gethostname(name, sizeof name - 1) != 0 || name[0] == '\0') return "localhost";
    addrinfo hints{};
    hints.ai_flags = AI_CANONNAME;
    addrinfo* found = nullptr;
    std::string host = name;
    if (::getaddrinfo(name, nullptr, &hints, &found) == 0) {
        // The canonical name replaces the host name when it has a dot: "mail" can become
        // "mail.lan", but a lookup that gives back just "mail" changes nothing. A failed lookup
        // also leaves the plain host name.
        if (found != nullptr && found->ai_canonname != nullptr && std::strchr(found->ai_canonname, '.') != nullptr)
            host = found->ai_canonname;
        ::freeaddrinfo(found);
    }
    return host;
}

}  // namespace mailer
