// The decoder module: GMime reads the message, this file walks its parts.
#include <dlfcn.h>
#include <gmime/gmime.h>

#include <algorithm>
#include <map>
#include <cstring>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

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

// The content with its transfer encoding undone, handed over piece by
// piece, so that its size and first bytes are known without holding it.
// Base64 is decoded here: GMime drops the last bytes of a content that
// lacks its final padding.
// `sizeHint` is told the encoded size, which the decoded one never exceeds.
template <typename Sink, typename SizeHint>
void ContentPieces(GMimePart* part, Sink&& sink, SizeHint&& sizeHint) {
    GMimeDataWrapper* content = g_mime_part_get_content(part);
    GMimeStream* raw = content ? g_mime_data_wrapper_get_stream(content) : nullptr;
    if (!raw) return;
    if (const gint64 length = g_mime_stream_length(raw); length > 0) sizeHint(static_cast<std::size_t>(length));
    const GMimeContentEncoding encoding = g_mime_data_wrapper_get_encoding(content);
    const bool base64 = encoding == GMIME_CONTENT_ENCODING_BASE64;
    g_mime_stream_reset(raw);
    Ref<GMimeStream> decoded(g_mime_stream_filter_new(raw));
    if (encoding == GMIME_CONTENT_ENCODING_QUOTEDPRINTABLE || encoding == GMIME_CONTENT_ENCODING_UUENCODE) {
        Ref<GMimeFilter> filter(g_mime_filter_basic_new(encoding, FALSE));
        g_mime_stream_filter_add(GMIME_STREAM_FILTER(decoded.get()), filter.get());
    }
    Base64Reader reader;
    std::string piece;
    char buffer[65536];
    for (;;) {
        const ssize_t n = g_mime_stream_read(decoded.get(), buffer, sizeof buffer);
        if (n <= 0) break;
        if (base64) {
            piece.clear();
            reader.Read(std::string_view(buffer, static_cast<std::size_t>(n)), piece);
            sink(std::string_view(piece));
        } else {
            sink(std::string_view(buffer, static_cast<std::size_t>(n)));
        }
    }
    g_mime_stream_reset(raw);
}

std::string ContentBytes(GMimePart* part) {
    std::string bytes;
    ContentPieces(part, [&](std::string_view piece) { bytes.append(piece); }, [&](std::size_t n) { bytes.reserve(n); });
    return bytes;
}

// The text of a part in UTF-8, from its charset; a sequence that the
// charset does not define becomes U+FFFD.  Without a charset, or with one
// that is not known, as raw 8-bit text.
std::string PartText(GMimePart* part, bool labelled = true) {
    const char* charset = labelled ? g_mime_object_get_content_type_parameter(GMIME_OBJECT(part), "charset") : nullptr;
    std::optional<std::string> text;
    {
        // Two copies of a large text at a time, not three.
        const std::string bytes = ContentBytes(part);
        if (charset && *charset) text = CharsetText(bytes, charset);
        if (!text) text = RawText(bytes);
    }
    return PlainLineEnds(*text);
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

// The size of an object as written, counted without holding it.
std::size_t WrittenSize(GMimeObject* object) {
    Ref<GMimeStream> counter(g_mime_stream_null_new());
    g_mime_object_write_to_stream(object, nullptr, counter.get());
    return GMIME_STREAM_NULL(counter.get())->written;
}

// An object as written, all its bytes (a NUL among them too).
std::string WrittenBytes(GMimeObject* object) {
    Ref<GMimeStream> out(g_mime_stream_mem_new());
    g_mime_object_write_to_stream(object, nullptr, out.get());
    GByteArray* array = g_mime_stream_mem_get_byte_array(GMIME_STREAM_MEM(out.get()));
    return std::string(reinterpret_cast<const char*>(array->data), array->len);
}

constexpr std::size_t kNoAttachment = static_cast<std::size_t>(-1);

// The enclosed messages of an object that are not inside another enclosed
// message of it.
void EnclosedParts(GMimeObject* object, std::vector<GMimeMessagePart*>& parts) {
    if (GMIME_IS_MESSAGE_PART(object)) {
        parts.push_back(GMIME_MESSAGE_PART(object));
    } else if (GMIME_IS_MULTIPART(object)) {
        GMimeMultipart* multipart = GMIME_MULTIPART(object);
        for (int i = 0; i < g_mime_multipart_get_count(multipart); ++i)
            EnclosedParts(g_mime_multipart_get_part(multipart, i), parts);
    }
}

// The written size of every enclosed message in the message, each counted
// once: a message's size is what it writes without the messages enclosed
// in it, and their sizes.  Writing each level whole would write the levels
// inside it again, once a level.
std::map<GMimeMessage*, std::size_t> EnclosedSizes(GMimeMessage* top) {
    std::vector<GMimeMessage*> order;  // outer before inner
    std::vector<GMimeMessagePart*> pending;
    if (GMimeObject* body = g_mime_message_get_mime_part(top)) EnclosedParts(body, pending);
    for (std::size_t i = 0; i < pending.size(); ++i) {
        GMimeMessage* inner = g_mime_message_part_get_message(pending[i]);
        if (!inner) continue;
        order.push_back(inner);
        if (GMimeObject* body = g_mime_message_get_mime_part(inner)) EnclosedParts(body, pending);
    }
    std::map<GMimeMessage*, std::size_t> sizes;
    for (auto it = order.rbegin(); it != order.rend(); ++it) {
        std::vector<GMimeMessagePart*> parts;
        if (GMimeObject* body = g_mime_message_get_mime_part(*it)) EnclosedParts(body, parts);
        std::vector<Ref<GMimeMessage>> held;
        std::size_t size = 0;
        for (GMimeMessagePart* part : parts) {
            GMimeMessage* inner = g_mime_message_part_get_message(part);
            held.emplace_back(inner ? GMIME_MESSAGE(g_object_ref(inner)) : nullptr);
            if (inner) size += sizes[inner];
            g_mime_message_part_set_message(part, nullptr);
        }
        size += WrittenSize(GMIME_OBJECT(*it));
        for (std::size_t k = 0; k < parts.size(); ++k) g_mime_message_part_set_message(parts[k], held[k].get());
        sizes[*it] = size;
    }
    return sizes;
}

class Walker {
public:
    // `wanted`: the one attachment whose content is taken (into `found`),
    // whatever `content` says.
    Walker(Message& message, Content content, std::size_t wanted, std::map<GMimeMessage*, std::size_t> sizes)
        : message_(message), content_(content), wanted_(wanted), sizes_(std::move(sizes)) {}

    std::string found;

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
        if (message_.text.empty()) {
            message_.text = std::move(text);
            return;
        }
        if (message_.text.back() != '\n') message_.text += '\n';
        message_.text += '\n';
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
        // Nested deeper than is shown, an enclosed message is listed
        // whatever its disposition, so that what it holds can be opened.
        const bool shownHere = depth_ < kShownDepth;
        if (IsAttachment(GMIME_OBJECT(part)) || !shownHere) {
            Attachment attachment;
            attachment.name = Name(GMIME_OBJECT(part));
            attachment.type = TypeOf(GMIME_OBJECT(part));
            // Written out only when its bytes are asked for: each level
            // holds all the levels inside it.
            if (inner) {
                attachment.size = sizes_[inner];
                if (Wants()) {
                    std::string data = WrittenBytes(GMIME_OBJECT(inner));
                    if (content_ == Content::Bytes) {
                        attachment.head = data.substr(0, kHeadBytes);
                        attachment.size = data.size();  // the count level by level is near it, not always it
                    }
                    Keep(attachment, std::move(data));
                }
            }
            message_.attachments.push_back(std::move(attachment));
        }
        if (!inner) return;
        if (Showing()) {
            std::string head;
            if (shownHere) {
                head = "-------- Enclosed message --------\n";
                for (const auto& [label, name] : kShownFields) {
                    const std::string value = Field(GMIME_OBJECT(inner), name);
                    if (!value.empty()) head += std::string(label) + ": " + value + "\n";
                }
            } else {
                head = kTooDeep;
            }
            AddText(head);
        }
        // Its attachments, and those of the messages inside it, are listed
        // at every depth; the text only down to kShownDepth.
        ++depth_;
        if (GMimeObject* body = g_mime_message_get_mime_part(inner)) Object(body);
        --depth_;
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
        if (shown && Showing()) {
            const std::string body = PartText(part, !unreadable);
            AddText(html && !unreadable ? HtmlToText(body) : body);
        }
        // A text with a name of its own can be saved as well; one without
        // is saved with the enclosed message it is in.
        if (shown && name.empty()) return;
        AddAttachment(part);
        message_.attachments.back().inText = shown && Showing();
    }

    void AddAttachment(GMimePart* part) {
        GMimeObject* object = GMIME_OBJECT(part);
        Attachment attachment;
        attachment.name = Name(object);
        attachment.type = ReadableType(object) ? TypeOf(object) : "text/plain";
        if (Wants()) {
            std::string bytes = ContentBytes(part);
            attachment.size = bytes.size();
            attachment.head = bytes.substr(0, kHeadBytes);
            Keep(attachment, std::move(bytes));
        } else {
            // Counted, not held: a listed attachment costs its first bytes.
            ContentPieces(
                part,
                [&](std::string_view piece) {
                    attachment.size += piece.size();
                    if (attachment.head.size() < kHeadBytes)
                        attachment.head.append(piece.substr(0, kHeadBytes - attachment.head.size()));
                },
                [](std::size_t) {});
        }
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

    // Whether the text of what is walked now is shown: not inside an
    // enclosed message nested deeper than kShownDepth.
    bool Showing() const { return depth_ <= kShownDepth; }

    // Whether the attachment about to be listed has its content taken.
    bool Wants() const { return content_ == Content::Bytes || message_.attachments.size() == wanted_; }
    void Keep(Attachment& attachment, std::string data) {
        if (message_.attachments.size() == wanted_)
            found = std::move(data);
        else
            attachment.data = std::move(data);
    }

public:
    static constexpr std::pair<const char*, const char*> kShownFields[] = {
        {"From", "From"}, {"To", "To"}, {"Cc", "Cc"}, {"Date", "Date"}, {"Subject", "Subject"}};

    // Enclosed messages nested deeper than this are listed, not shown:
    // shown, a message of a few hundred levels each holding a page of
    // text makes a window of a hundred megabytes.
    static constexpr int kShownDepth = 8;
    static constexpr const char* kTooDeep =
        "-------- Enclosed message nested too deep to show here: see the attachments --------\n";

private:
    int depth_ = 0;  // enclosed messages around what is walked now
    Message& message_;
    Content content_;
    std::size_t wanted_;
    std::map<GMimeMessage*, std::size_t> sizes_;
};

// The message of a source as a stream: read where its bytes are, in memory
// or in the file, never from a copy.  A body that no empty line parts from
// the header is given one, which the parser would otherwise take for a bad
// field.
// `view` is the array the stream reads bytes in memory through; it lives
// as long as the stream.
Ref<GMimeStream> SourceStream(const Source& source, GByteArray& view) {
    Ref<GMimeStream> base;
    gint64 origin = 0;  // where the message begins in base's terms
    if (source.fd >= 0) {
        base.reset(g_mime_stream_fs_new_with_bounds(source.fd, source.start, -1));
        g_mime_stream_fs_set_owner(GMIME_STREAM_FS(base.get()), FALSE);
        origin = source.start;
    } else {
        // The array only points at the bytes; the stream does not own them.
        view.data = reinterpret_cast<guint8*>(const_cast<char*>(source.bytes.data()));
        view.len = static_cast<guint>(source.bytes.size());
        base.reset(g_mime_stream_mem_new());
        g_mime_stream_mem_set_byte_array(GMIME_STREAM_MEM(base.get()), &view);
        g_mime_stream_mem_set_owner(GMIME_STREAM_MEM(base.get()), FALSE);
    }
    if (source.unparted == std::string_view::npos) return base;
    const gint64 cut = origin + static_cast<gint64>(source.unparted);
    Ref<GMimeStream> joined(g_mime_stream_cat_new());
    Ref<GMimeStream> header(g_mime_stream_substream(base.get(), origin, cut));
    Ref<GMimeStream> gap(g_mime_stream_mem_new_with_buffer("\n", 1));
    Ref<GMimeStream> body(g_mime_stream_substream(base.get(), cut, -1));
    for (GMimeStream* piece : {header.get(), gap.get(), body.get()})
        g_mime_stream_cat_add_source(GMIME_STREAM_CAT(joined.get()), piece);
    return joined;
}

// All a stream holds, from its start.
std::string StreamBytes(GMimeStream* stream) {
    std::string bytes;
    char buffer[65536];
    g_mime_stream_reset(stream);
    for (ssize_t n; (n = g_mime_stream_read(stream, buffer, sizeof buffer)) > 0;)
        bytes.append(buffer, static_cast<std::size_t>(n));
    return bytes;
}

Message Parse(const Source& source, Content content, std::size_t wanted, std::string* found) {
    Init();
    Message message;
    GByteArray view{};
    Ref<GMimeStream> stream = SourceStream(source, view);
    Ref<GMimeParser> parser(g_mime_parser_new_with_stream(stream.get()));
    g_mime_parser_set_format(parser.get(), GMIME_FORMAT_MESSAGE);
    Ref<GMimeMessage> parsed(g_mime_parser_construct_message(parser.get(), options));
    if (!parsed) {
        message.text = PlainLineEnds(RawText(StreamBytes(stream.get())));
        return message;
    }
    message.isMessage = true;
    GMimeObject* object = GMIME_OBJECT(parsed.get());
    message.from = Field(object, "From");
    message.to = Field(object, "To");
    message.cc = Field(object, "Cc");
    message.date = Field(object, "Date");
    message.subject = Field(object, "Subject");
    Walker walker(message, content, wanted, EnclosedSizes(parsed.get()));
    if (GMimeObject* body = g_mime_message_get_mime_part(parsed.get())) walker.Object(body);
    if (found) *found = std::move(walker.found);
    return message;
}

Message ParseMessageImpl(const Source& source, Content content) {
    return Parse(source, content, kNoAttachment, nullptr);
}

std::string AttachmentDataImpl(const Source& source, std::size_t index) {
    std::string data;
    Parse(source, Content::Sizes, index, &data);
    return data;
}

const Backend kBackend{Backend::kVersion, &ParseMessageImpl, &AttachmentDataImpl};

}  // namespace

}  // namespace mime

extern "C" __attribute__((visibility("default"))) const mime::Backend* corvane_mime_backend() { return &mime::kBackend; }
