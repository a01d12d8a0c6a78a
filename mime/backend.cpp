// The decoder module: GMime reads the message, this file walks its parts.
#include <dlfcn.h>
#include <gmime/gmime.h>

#include <algorithm>
#include <cstring>
#include <memory>
#include <mutex>
#include <optional>
#include <string>

#include "backend.h"
#include "text.h"

namespace mime {

namespace {

template <typename T>
struct Unref {
    void operator()(T* p) const { g_object_unref(p); }
};
template <typename T>
using Ref = std::unique_ptr<T, Unref<T>>;

struct GFree {
    void operator()(char* p) const { g_free(p); }
};
using GString_ = std::unique_ptr<char, GFree>;

GMimeParserOptions* options = nullptr;

// GMime once for the life of the program.  Raw 8-bit header text that is
// not UTF-8 is read as Latin-1, as the program's windows show such text.
void Init() {
    static std::once_flag once;
    std::call_once(once, [] {
        g_mime_init();
        options = g_mime_parser_options_new();
        const char* fallback[] = {"UTF-8", "ISO-8859-1", nullptr};
        g_mime_parser_options_set_fallback_charsets(options, fallback);
        g_mime_parser_options_set_rfc2047_compliance_mode(options, GMIME_RFC_COMPLIANCE_LOOSE);
        g_mime_parser_options_set_address_compliance_mode(options, GMIME_RFC_COMPLIANCE_LOOSE);
        g_mime_parser_options_set_parameter_compliance_mode(options, GMIME_RFC_COMPLIANCE_LOOSE);
    });
}

std::string Unfold(std::string_view text) {
    std::string out;
    out.reserve(text.size());
    for (std::size_t i = 0; i < text.size(); ++i) {
        if (text[i] == '\r' || text[i] == '\n') continue;  // the blank after a fold stays
        out += text[i];
    }
    return out;
}

std::string GMimeDecode(const std::string& text) {
    GString_ decoded(g_mime_utils_header_decode_text(options, text.c_str()));
    return decoded ? Utf8OrLatin1(decoded.get()) : Utf8OrLatin1(text);
}

// The text with every "=?utf-8?" label read as "=?iso-8859-1?".
std::string RelabelUtf8(const std::string& text) {
    std::string out;
    std::size_t start = 0;
    for (std::size_t pos = text.find("=?"); pos != std::string::npos; pos = text.find("=?", pos + 2)) {
        if (g_ascii_strncasecmp(text.c_str() + pos + 2, "utf-8?", 6) != 0) continue;
        out.append(text, start, pos - start);
        out += "=?iso-8859-1?";
        start = pos + 8;
    }
    return out + text.substr(start);
}

// The UTF-8 text as Latin-1 bytes, or nothing when it holds a character above U+00FF.
std::optional<std::string> Latin1Bytes(const std::string& utf8) {
    std::string out;
    for (std::size_t i = 0; i < utf8.size(); ++i) {
        const auto c = static_cast<unsigned char>(utf8[i]);
        if (c < 0x80) {
            out += utf8[i];
        } else if ((c == 0xC2 || c == 0xC3) && i + 1 < utf8.size()) {
            out += static_cast<char>(((c & 0x03) << 6) | (static_cast<unsigned char>(utf8[++i]) & 0x3F));
        } else {
            return std::nullopt;
        }
    }
    return out;
}

// Words labelled UTF-8 whose bytes are not UTF-8 (Latin-1 under the wrong
// label, as some list software writes them) come out of GMime with their
// bad bytes as "?".  Read under a Latin-1 label, the words give back their
// bytes, which are shown as UTF-8 when they are, else as Latin-1.
std::string DecodePiece(const std::string& piece) {
    std::string decoded = GMimeDecode(piece);
    if (decoded.find('?') == std::string::npos && decoded.find("\xef\xbf\xbd") == std::string::npos) return decoded;
    const std::string relabelled = RelabelUtf8(piece);
    if (relabelled == piece) return decoded;
    const std::optional<std::string> bytes = Latin1Bytes(GMimeDecode(relabelled));
    if (!bytes || IsUtf8(*bytes)) return decoded;
    return Utf8OrLatin1(*bytes);
}

// The end of the encoded word "=?charset?X?text?=" at pos, or npos.
std::size_t EncodedWordEnd(std::string_view s, std::size_t pos, bool& paddedBase64) {
    if (s.compare(pos, 2, "=?") != 0) return std::string_view::npos;
    const std::size_t q1 = s.find('?', pos + 2);
    if (q1 == std::string_view::npos || q1 + 2 >= s.size() || s[q1 + 2] != '?') return std::string_view::npos;
    const std::size_t end = s.find("?=", q1 + 3);
    if (end == std::string_view::npos) return std::string_view::npos;
    if (s.substr(pos, end - pos).find_first_of(" \t") != std::string_view::npos) return std::string_view::npos;
    paddedBase64 = (s[q1 + 1] == 'b' || s[q1 + 1] == 'B') && end > q1 + 3 && s[end - 1] == '=';
    return end + 2;
}

// GMime 3.2 joins the text of adjacent base64 words of one charset before
// decoding it, and the padding of the first ends the decoding there: the
// words after it were lost.  A run of words is therefore decoded in pieces
// that end after a padded word, and the blanks between two such pieces
// dropped, as between any two adjacent encoded words.
std::string Decode(std::string_view raw) {
    Init();
    const std::string text = Unfold(raw);
    std::string out;
    std::size_t start = 0;
    for (std::size_t pos = text.find("=?"); pos != std::string::npos; pos = text.find("=?", pos + 1)) {
        bool padded = false;
        const std::size_t end = EncodedWordEnd(text, pos, padded);
        if (end == std::string::npos || !padded) continue;
        std::size_t next = end;
        while (next < text.size() && (text[next] == ' ' || text[next] == '\t')) ++next;
        bool ignored = false;
        if (next == end || EncodedWordEnd(text, next, ignored) == std::string::npos) continue;
        out += DecodePiece(text.substr(start, end - start));
        start = next;
        pos = next - 1;
    }
    out += DecodePiece(text.substr(start));
    return out;
}

std::string DecodeHeaderTextImpl(std::string_view raw) { return Decode(raw); }

// A header field as the reader should see it: the raw value, unfolded and
// decoded.  Decoding the raw text, rather than taking GMime's address
// lists apart and writing them again, keeps the sender's own form.
std::string Field(GMimeObject* object, const char* name) {
    GMimeHeaderList* headers = g_mime_object_get_header_list(object);
    GMimeHeader* header = headers ? g_mime_header_list_get_header(headers, name) : nullptr;
    if (!header) return {};
    const char* raw = g_mime_header_get_raw_value(header);
    if (!raw) return {};
    std::string value = Decode(raw);
    // Decoded, a value may hold line ends ("=0D=0A"): it is one line, so
    // that it cannot paint fields of its own below it.
    std::replace_if(value.begin(), value.end(), [](char c) { return c == '\r' || c == '\n'; }, ' ');
    const auto b = value.find_first_not_of(" \t");
    if (b == std::string::npos) return {};
    return value.substr(b, value.find_last_not_of(" \t") - b + 1);
}

std::string ContentBytes(GMimePart* part) {
    GMimeDataWrapper* content = g_mime_part_get_content(part);
    if (!content) return {};
    Ref<GMimeStream> out(g_mime_stream_mem_new());
    g_mime_data_wrapper_write_to_stream(content, out.get());  // undoes the transfer encoding
    GByteArray* array = g_mime_stream_mem_get_byte_array(GMIME_STREAM_MEM(out.get()));
    return std::string(reinterpret_cast<const char*>(array->data), array->len);
}

// The text of a part in UTF-8: from its charset when it names one that
// converts cleanly, else as UTF-8 when it is, else as Latin-1.
std::string PartText(GMimePart* part) {
    const std::string bytes = ContentBytes(part);
    const char* charset = g_mime_object_get_content_type_parameter(GMIME_OBJECT(part), "charset");
    if (charset && *charset) {
        const char* iconvName = g_mime_charset_iconv_name(charset);
        const bool ascii = g_ascii_strcasecmp(iconvName, "us-ascii") == 0 || g_ascii_strcasecmp(iconvName, "ascii") == 0;
        const bool utf8 = g_ascii_strcasecmp(iconvName, "utf-8") == 0;
        // Mail labelled Latin-1 is often windows-1252 (curly quotes, the
        // euro sign in 0x80-0x9F, which Latin-1 holds only as controls).
        const bool latin1 = g_ascii_strcasecmp(iconvName, "iso-8859-1") == 0;
        if (latin1 && std::any_of(bytes.begin(), bytes.end(), [](char c) {
                const auto b = static_cast<unsigned char>(c);
                return b >= 0x80 && b <= 0x9F;
            }))
            iconvName = "windows-1252";
        if (!ascii && !utf8) {
            gsize written = 0;
            GError* error = nullptr;
            GString_ converted(
                g_convert(bytes.data(), static_cast<gssize>(bytes.size()), "UTF-8", iconvName, nullptr, &written, &error));
            if (error) g_error_free(error);
            if (converted) return PlainLineEnds(std::string_view(converted.get(), written));
        }
    }
    return PlainLineEnds(Utf8OrLatin1(bytes));
}

// The HTML converter (libxml2, with ICU behind it: another megabyte) lies
// beside this module and is loaded on the first HTML part.
std::string HtmlToText(std::string_view html) {
    using Convert = void (*)(const char*, std::size_t, std::string*);
    static Convert convert = [] {
        Dl_info info{};
        if (!dladdr(reinterpret_cast<void*>(&corvane_mime_backend), &info) || !info.dli_fname) return Convert{};
        std::string path = info.dli_fname;
        path = path.substr(0, path.find_last_of('/') + 1) + CORVANE_MIME_HTML_MODULE;
        void* handle = dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
        return handle ? reinterpret_cast<Convert>(dlsym(handle, CORVANE_MIME_HTML_ENTRY)) : Convert{};
    }();
    if (convert) {
        std::string text;
        convert(html.data(), html.size(), &text);
        return text;
    }
    return std::string(html);  // better the markup than nothing
}

std::string TypeOf(GMimeObject* object) {
    GMimeContentType* type = g_mime_object_get_content_type(object);
    if (!type) return "text/plain";
    GString_ mimeType(g_mime_content_type_get_mime_type(type));
    std::string out = mimeType ? mimeType.get() : "application/octet-stream";
    for (char& c : out) c = g_ascii_tolower(c);
    return out;
}

bool IsAttachment(GMimeObject* object) {
    GMimeContentDisposition* disposition = g_mime_object_get_content_disposition(object);
    return disposition && g_mime_content_disposition_is_attachment(disposition);
}

class Walker {
public:
    Walker(Message& message, Content content) : message_(message), content_(content) {}

    void Object(GMimeObject* object) {
        if (GMIME_IS_MULTIPART(object)) {
            Multipart(GMIME_MULTIPART(object));
        } else if (GMIME_IS_MESSAGE_PART(object)) {
            Enclosed(GMIME_MESSAGE_PART(object));
        } else if (GMIME_IS_PART(object)) {
            Leaf(GMIME_PART(object));
        }
    }

private:
    void AddText(std::string text) {
        if (text.empty()) return;
        if (!message_.text.empty()) {
            if (message_.text.back() != '\n') message_.text += '\n';
            message_.text += '\n';
        }
        message_.text += text;
    }

    void Multipart(GMimeMultipart* multipart) {
        const int count = g_mime_multipart_get_count(multipart);
        GMimeContentType* type = g_mime_object_get_content_type(GMIME_OBJECT(multipart));
        if (type && g_mime_content_type_is_type(type, "multipart", "alternative") && count > 0) {
            Object(Preferred(multipart));
            return;
        }
        for (int i = 0; i < count; ++i) Object(g_mime_multipart_get_part(multipart, i));
    }

    // Of the alternatives, the first that holds plain text, else the first
    // that holds HTML, else the last (the sender's best).
    static GMimeObject* Preferred(GMimeMultipart* multipart) {
        const int count = g_mime_multipart_get_count(multipart);
        for (const char* subtype : {"plain", "html"})
            for (int i = 0; i < count; ++i) {
                GMimeObject* part = g_mime_multipart_get_part(multipart, i);
                if (Holds(part, subtype)) return part;
            }
        return g_mime_multipart_get_part(multipart, count - 1);
    }

    static bool Holds(GMimeObject* object, const char* subtype) {
        if (GMIME_IS_MULTIPART(object)) {
            GMimeMultipart* multipart = GMIME_MULTIPART(object);
            for (int i = 0; i < g_mime_multipart_get_count(multipart); ++i)
                if (Holds(g_mime_multipart_get_part(multipart, i), subtype)) return true;
            return false;
        }
        GMimeContentType* type = g_mime_object_get_content_type(object);
        return GMIME_IS_PART(object) && !IsAttachment(object) && type &&
               g_mime_content_type_is_type(type, "text", subtype);
    }

    void Enclosed(GMimeMessagePart* part) {
        GMimeMessage* inner = g_mime_message_part_get_message(part);
        if (IsAttachment(GMIME_OBJECT(part))) {
            Attachment attachment;
            attachment.name = Name(GMIME_OBJECT(part));
            attachment.type = TypeOf(GMIME_OBJECT(part));
            if (inner) {
                GString_ bytes(g_mime_object_to_string(GMIME_OBJECT(inner), nullptr));
                const std::size_t size = bytes ? std::strlen(bytes.get()) : 0;
                attachment.size = size;
                if (content_ == Content::Bytes && bytes) attachment.data.assign(bytes.get(), size);
            }
            message_.attachments.push_back(std::move(attachment));
        }
        if (!inner) return;
        std::string head = "-------- Enclosed message --------\n";
        for (const auto& [label, name] : kShownFields) {
            const std::string value = Field(GMIME_OBJECT(inner), name);
            if (!value.empty()) head += std::string(label) + ": " + value + "\n";
        }
        AddText(head);
        if (GMimeObject* body = g_mime_message_get_mime_part(inner)) Object(body);
    }

    static std::string Name(GMimeObject* object) {
        const char* name = GMIME_IS_PART(object) ? g_mime_part_get_filename(GMIME_PART(object)) : nullptr;
        if (!name) {
            GMimeContentDisposition* disposition = g_mime_object_get_content_disposition(object);
            name = disposition ? g_mime_content_disposition_get_parameter(disposition, "filename") : nullptr;
        }
        if (!name) name = g_mime_object_get_content_type_parameter(object, "name");
        return name ? Utf8OrLatin1(name) : std::string();
    }

    void Leaf(GMimePart* part) {
        GMimeObject* object = GMIME_OBJECT(part);
        GMimeContentType* type = g_mime_object_get_content_type(object);
        const bool text = type && g_mime_content_type_is_type(type, "text", "*");
        const bool html = type && g_mime_content_type_is_type(type, "text", "html");
        const bool named = Name(object).size() > 0;
        if (!IsAttachment(object) && text && (html || !named || g_mime_content_type_is_type(type, "text", "plain"))) {
            AddText(html ? HtmlToText(PartText(part)) : PartText(part));
            return;
        }
        Attachment attachment;
        attachment.name = Name(object);
        attachment.type = TypeOf(object);
        std::string bytes = ContentBytes(part);
        attachment.size = bytes.size();
        if (content_ == Content::Bytes) attachment.data = std::move(bytes);
        message_.attachments.push_back(std::move(attachment));
    }

public:
    static constexpr std::pair<const char*, const char*> kShownFields[] = {
        {"From", "From"}, {"To", "To"}, {"Cc", "Cc"}, {"Date", "Date"}, {"Subject", "Subject"}};

private:
    Message& message_;
    Content content_;
};

Message ParseMessageImpl(std::string_view bytes, Content content) {
    Init();
    Message message;
    Ref<GMimeStream> stream(g_mime_stream_mem_new_with_buffer(bytes.data(), bytes.size()));
    Ref<GMimeParser> parser(g_mime_parser_new_with_stream(stream.get()));
    g_mime_parser_set_format(parser.get(), GMIME_FORMAT_MESSAGE);
    Ref<GMimeMessage> parsed(g_mime_parser_construct_message(parser.get(), options));
    if (!parsed) {
        message.text = PlainLineEnds(Utf8OrLatin1(bytes));
        return message;
    }
    message.isMessage = true;
    GMimeObject* object = GMIME_OBJECT(parsed.get());
    message.from = Field(object, "From");
    message.to = Field(object, "To");
    message.cc = Field(object, "Cc");
    message.date = Field(object, "Date");
    message.subject = Field(object, "Subject");
    Walker walker(message, content);
    if (GMimeObject* body = g_mime_message_get_mime_part(parsed.get())) walker.Object(body);
    return message;
}

const Backend kBackend{Backend::kVersion, &DecodeHeaderTextImpl, &ParseMessageImpl};

}  // namespace

}  // namespace mime

extern "C" __attribute__((visibility("default"))) const mime::Backend* corvane_mime_backend() { return &mime::kBackend; }
