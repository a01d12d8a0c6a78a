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
#include "charset.h"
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

// GMime once for the life of the program.  Raw 8-bit text that is not
// UTF-8 is read as windows-1252.
void Init() {
    static std::once_flag once;
    std::call_once(once, [] {
        g_mime_init();
        options = g_mime_parser_options_new();
        const char* fallback[] = {"UTF-8", "windows-1252", nullptr};
        g_mime_parser_options_set_fallback_charsets(options, fallback);
        g_mime_parser_options_set_rfc2047_compliance_mode(options, GMIME_RFC_COMPLIANCE_LOOSE);
        g_mime_parser_options_set_address_compliance_mode(options, GMIME_RFC_COMPLIANCE_LOOSE);
        g_mime_parser_options_set_parameter_compliance_mode(options, GMIME_RFC_COMPLIANCE_LOOSE);
    });
}

// A header field as the reader should see it: the raw value, unfolded and
// decoded.  Decoding the raw text, rather than taking GMime's address
// lists apart and writing them again, keeps the sender's own form.
std::string Field(GMimeObject* object, const char* name) {
    GMimeHeaderList* headers = g_mime_object_get_header_list(object);
    GMimeHeader* header = headers ? g_mime_header_list_get_header(headers, name) : nullptr;
    if (!header) return {};
    const char* raw = g_mime_header_get_raw_value(header);
    if (!raw) return {};
    std::string value = DecodeWords(raw);
    // Decoded, a value may hold line ends ("=0D=0A"): it is one line, so
    // that it cannot paint fields of its own below it.
    std::replace_if(value.begin(), value.end(), [](char c) { return c == '\r' || c == '\n'; }, ' ');
    const auto b = value.find_first_not_of(" \t");
    if (b == std::string::npos) return {};
    return value.substr(b, value.find_last_not_of(" \t") - b + 1);
}

// The content with its transfer encoding undone.  Base64 is decoded here:
// GMime drops the last bytes of a content that lacks its final padding.
std::string ContentBytes(GMimePart* part) {
    GMimeDataWrapper* content = g_mime_part_get_content(part);
    if (!content) return {};
    Ref<GMimeStream> out(g_mime_stream_mem_new());
    const bool base64 = g_mime_data_wrapper_get_encoding(content) == GMIME_CONTENT_ENCODING_BASE64;
    GMimeStream* raw = base64 ? g_mime_data_wrapper_get_stream(content) : nullptr;
    if (raw) {
        g_mime_stream_reset(raw);
        g_mime_stream_write_to_stream(raw, out.get());
        g_mime_stream_reset(raw);
    } else {
        g_mime_data_wrapper_write_to_stream(content, out.get());  // undoes the transfer encoding
    }
    GByteArray* array = g_mime_stream_mem_get_byte_array(GMIME_STREAM_MEM(out.get()));
    std::string bytes(reinterpret_cast<const char*>(array->data), array->len);
    if (!raw) return bytes;
    std::string decoded;
    Base64Bytes(bytes, decoded, false);
    return decoded;
}

// The text of a part in UTF-8, from its charset; a sequence that the
// charset does not define becomes U+FFFD.  Without a charset, or with one
// that is not known, as raw 8-bit text.
std::string PartText(GMimePart* part, bool labelled = true) {
    const std::string bytes = ContentBytes(part);
    const char* charset = labelled ? g_mime_object_get_content_type_parameter(GMIME_OBJECT(part), "charset") : nullptr;
    std::optional<std::string> text;
    if (charset && *charset) text = CharsetText(bytes, charset);
    return PlainLineEnds(text ? *text : RawText(bytes));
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
            GMimeObject* preferred = Preferred(multipart);
            Object(preferred);
            // An invitation beside its text is not shown, but can be saved.
            for (int i = 0; i < count; ++i) {
                GMimeObject* part = g_mime_multipart_get_part(multipart, i);
                if (part != preferred && GMIME_IS_PART(part) && IsCalendar(part)) AddAttachment(GMIME_PART(part));
            }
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
        return name ? RawText(name) : std::string();
    }

    void Leaf(GMimePart* part) {
        GMimeObject* object = GMIME_OBJECT(part);
        GMimeContentType* type = g_mime_object_get_content_type(object);
        const bool text = type && g_mime_content_type_is_type(type, "text", "*");
        const bool html = type && g_mime_content_type_is_type(type, "text", "html");
        const std::string name = Name(object);
        const bool plain = type && g_mime_content_type_is_type(type, "text", "plain");
        // RFC 2045 5.2: a Content-Type that cannot be read means text/plain.
        const bool unreadable = !ReadableType(object);
        const bool shown = !IsAttachment(object) && (unreadable || (text && !IsCalendar(object) &&
                                                                    (html || name.empty() || plain)));
        if (shown) {
            const std::string body = PartText(part, !unreadable);
            AddText(html && !unreadable ? HtmlToText(body) : body);
            // A text with a name of its own can be saved as well.
            if (name.empty()) return;
        }
        AddAttachment(part);
        message_.attachments.back().inText = shown;
    }

    void AddAttachment(GMimePart* part) {
        GMimeObject* object = GMIME_OBJECT(part);
        Attachment attachment;
        attachment.name = Name(object);
        attachment.type = ReadableType(object) ? TypeOf(object) : "text/plain";
        std::string bytes = ContentBytes(part);
        attachment.size = bytes.size();
        if (content_ == Content::Bytes) attachment.data = std::move(bytes);
        message_.attachments.push_back(std::move(attachment));
    }

    static bool IsCalendar(GMimeObject* object) {
        GMimeContentType* type = g_mime_object_get_content_type(object);
        return type && g_mime_content_type_is_type(type, "text", "calendar");
    }

    // A Content-Type field that is absent, or reads "type/subtype" with
    // tokens on both sides.
    static bool ReadableType(GMimeObject* object) {
        GMimeHeaderList* headers = g_mime_object_get_header_list(object);
        GMimeHeader* header = headers ? g_mime_header_list_get_header(headers, "Content-Type") : nullptr;
        const char* raw = header ? g_mime_header_get_raw_value(header) : nullptr;
        if (!raw) return true;
        std::string_view value(raw);
        value = value.substr(0, value.find(';'));
        const auto isToken = [](std::string_view t) {
            if (t.empty()) return false;
            for (const char c : t) {
                const auto u = static_cast<unsigned char>(c);
                if (u <= ' ' || u >= 0x7F || std::strchr("()<>@,;:\\\"/[]?=", c)) return false;
            }
            return true;
        };
        const auto trim = [](std::string_view t) {
            const std::size_t b = t.find_first_not_of(" \t\r\n");
            if (b == std::string_view::npos) return std::string_view();
            return t.substr(b, t.find_last_not_of(" \t\r\n") - b + 1);
        };
        value = trim(value);
        const std::size_t slash = value.find('/');
        if (slash == std::string_view::npos) return false;
        return isToken(trim(value.substr(0, slash))) && isToken(trim(value.substr(slash + 1)));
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
        message.text = PlainLineEnds(RawText(bytes));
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

const Backend kBackend{Backend::kVersion, &ParseMessageImpl};

}  // namespace

}  // namespace mime

extern "C" __attribute__((visibility("default"))) const mime::Backend* corvane_mime_backend() { return &mime::kBackend; }
