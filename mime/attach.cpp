/*
 * Reads the files that attach fields name and builds a multipart/mixed body from a text and those
 * files. ReadAttachedFiles picks out the fields, tidies each path and loads each file with its
 * type; its list is then what MixedBody needs. MixedBody writes the text as the first part and
 * each file as a further one, replaces the body in place and returns the header fields that
 * describe it. The functions share no state: all passes through arguments and results.
 */
#include "attach.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cstdint>
#include <cstdlib>
#include <cstring>

#include "wire.h"

namespace mime {
namespace {

constexpr std::size_t kBase64Line = 76;   // RFC 2045's limit
constexpr std::size_t kSectionMax = 60;   // characters of a file name section, so its line fits 78

bool IsAscii(std::string_view text) {
    for (const char c : text)
        if (static_cast<unsigned char>(c) >= 0x80) return false;
    return true;
}

bool IsUtf8Text(std::string_view text) {
    for (std::size_t i = 0; i < text.size();) {
        const auto c = static_cast<unsigned char>(text[i]);
        const std::size_t more = c < 0x80 ? 0 : (c & 0xE0) == 0xC0 ? 1 : (c & 0xF0) == 0xE0 ? 2 : (c & 0xF8) == 0xF0 ? 3 : 4;
        // 4 marks a byte that cannot lead a sequence. The rest asks that all followers lie inside
        // the text: a lone C3 gives 0 + 1 >= 1 and fails, C3 A9 gives 1 >= 2 and goes on. For
        // ASCII the right side is one larger, so it never fails here.
        if (more == 4 || i + more >= text.size() + (more == 0)) return false;
        for (std::size_t k = 1; k <= more; ++k)
            if ((static_cast<unsigned char>(text[i + k]) & 0xC0) != 0x80) return false;
        i += more + 1;
    }
    return true;
}

// A name that can stand quoted as it is: printable ASCII without the quote
// and backslash, short enough for one line.
bool PlainName(std::string_view name) {
    if (name.empty() || name.size() > kSectionMax) return false;
    for (const char c : name) {
        const auto u = static_cast<unsigned char>(c);
        if (u < 32 || u >= 127 || c == '"' || c == '\\') return false;
    }
    return true;
}

// RFC 2231's attribute-char: what may stand unescaped in an extended value.
bool AttrChar(unsigned char c) {
    // The zero test must come before strchr, which would find the string's own terminator and let
    // NUL through. The percent sign is not in the list, so in encoded text it only ever begins an
    // escape; FileNameParameters relies on that.
    return c != 0 && c < 0x80 && (std::isalnum(c) != 0 || std::strchr("!#$&+-.^_`|~", c) != nullptr);
}

std::string PercentEncoded(std::string_view bytes) {
    static const char* const kHex = "0123456789ABCDEF";
    std::string out;
    for (const char c : bytes) {
        const auto u = static_cast<unsigned char>(c);
        if (AttrChar(u)) {
            out += c;
        } else {
            out += '%';
            out += kHex[u >> 4];
            out += kHex[u & 15];
        }
    }
    return out;
}

std::string Base64Lines(std::string_view bytes) {
    const std::string flat = Base64(bytes);
    std::string out;
    // The last line gets its newline too, and empty input gives no lines: 80 characters become
    // lines of 76 and 4.
    for (std::size_t i = 0; i < flat.size(); i += kBase64Line) out += flat.substr(i, kBase64Line) + "\n";
    return out;
}

constexpr std::size_t kMaxLine = 998;  // RFC 5322's limit, line end not counted

std::size_t LongestLine(std::string_view text) {
    std::size_t longest = 0;
    for (std::size_t start = 0; start < text.size();) {
        std::size_t end = text.find('\n', start);
        if (end == std::string_view::npos) end = text.size();
        // The last line counts even without a newline: "ab\nabcd" gives 4.
        longest = std::max(longest, end - start);
        start = end + 1;
    }
    return longest;
}

std::string BaseName(const std::string& path) {
    const std::size_t slash = path.rfind('/');
    return slash == std::string::npos ? path : path.substr(slash + 1);
}

// The salt changes the starting value, and each step can be undone modulo 2^64, so two salts never
// give one text the same hash. MixedBody needs this to get a new boundary on each try.
std::uint64_t Hash(std::string_view text, std::uint64_t salt) {
    std::uint64_t h = 1469598103934665603ull ^ salt;
    for (const char c : text) h = (h ^ static_cast<unsigned char>(c)) * 1099511628211ull;
    return h;
}

std::string Hex(std::uint64_t v) {
    static const char* const kHex = "0123456789abcdef";
    std::string out(16, '0');
    // Filled from the right, so leading zeros stay and the width is 16 digits for any value.
    for (int i = 15; i >= 0; --i, v >>= 4) out[static_cast<std::size_t>(i)] = kHex[v & 15];
    return out;
}

}  // namespace

bool IsAttachFieldName(std::string_view name) {
    // Also keeps the index below within both strings.
    if (name.size() != 6) return false;
    for (std::size_t i = 0; i < 6; ++i)
        if (std::tolower(static_cast<unsigned char>(name[i])) != "attach"[i]) return false;
    return true;
}

std::string AttachPath(std::string_view value) {
    const std::size_t first = value.find_first_not_of(" \t\r\n");
    if (first == std::string_view::npos) return {};
    const std::size_t last = value.find_last_not_of(" \t\r\n");
    std::string path(value.substr(first, last - first + 1));
    // Only the caller's own home is expanded; "~name/x" stays as it is. With HOME=/home/u, "~/a"
    // becomes "/home/u/a"; with HOME unset or empty the tilde stays.
    if (path == "~" || path.compare(0, 2, "~/") == 0) {
        const char* home = std::getenv("HOME");
        if (home != nullptr && *home != '\0') path = home + path.substr(1);
    }
    return path;
}

// On failure `error` holds an errno value and `out` is untouched, since it is filled only after
// the whole file has been read.
bool ReadAttachment(const std::string& path, const std::function<std::string(const std::string&)>& typeOf,
                    AttachedFile& out, int& error) {
    error = 0;
    // O_NONBLOCK keeps the open from waiting on a FIFO that has no writer, and O_NOCTTY keeps a
    // terminal from becoming the controlling one; neither gets past the regular file test below.
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK);
    if (fd < 0) {
        error = errno;
        return false;
    }
    struct stat st {};
    // Asked of the open descriptor, not the path, so the file tested is the file read.
    if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
        error = S_ISDIR(st.st_mode) ? EISDIR : errno != 0 ? errno : EINVAL;
        ::close(fd);
        return false;
    }
    std::string bytes;
    char buffer[65536];
    for (;;) {
        const ssize_t n = ::read(fd, buffer, sizeof buffer);
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) {
            error = errno;
            ::close(fd);
            return false;
        }
        if (n == 0) break;
        bytes.append(buffer, static_cast<std::size_t>(n));
    }
    ::close(fd);
    out.path = path;
    out.bytes = std::move(bytes);
    out.type = typeOf ? typeOf(path) : std::string();
    // The type goes unquoted into a header line, where a blank, line end, semicolon or quote would
    // break the field or add to it. An empty `typeOf` ends here too.
    if (out.type.empty() || out.type.find_first_of(" \t\r\n;\"") != std::string::npos)
        out.type = "application/octet-stream";
    return true;
}

std::string AttachFailureText(const std::string& path, int error) {
    return "Could not attach the file " + path + ":\n" + std::strerror(error) + ".";
}

// Stops at the first file that fails and sets `reason`; files read before it stay in `files`.
// Attach fields with a blank value are passed over.
bool ReadAttachedFiles(const std::vector<std::pair<std::string, std::string>>& fields,
                       const std::function<std::string(const std::string&)>& typeOf, std::vector<AttachedFile>& files,
                       std::string& reason) {
    for (const auto& [name, value] : fields) {
        if (!IsAttachFieldName(name)) continue;
        const std::string path = AttachPath(value);
        if (path.empty()) continue;
        AttachedFile file;
        int error = 0;
        if (!ReadAttachment(path, typeOf, file, error)) {
            reason = AttachFailureText(path, error);
            return false;
        }
        files.push_back(std::move(file));
    }
    return true;
}

// Three forms, the simplest that fits: quoted, one extended value, or numbered sections. A UTF-8
// "é.txt" under the key "filename" becomes filename*=UTF-8''%C3%A9.txt.
std::string FileNameParameters(std::string_view name, std::string_view key) {
    const std::string k(key);
    if (PlainName(name)) return k + "=\"" + std::string(name) + "\"";
    const std::string charset = IsAscii(name) || IsUtf8Text(name) ? "UTF-8" : "ISO-8859-1";
    const std::string encoded = charset + "''" + PercentEncoded(name);
    if (encoded.size() <= kSectionMax) return k + "*=" + encoded;
    // Sections never split a %XX escape.
    std::string out;
    std::size_t start = 0;
    for (int n = 0; start < encoded.size(); ++n) {
        std::size_t end = std::min(encoded.size(), start + kSectionMax);
        if (end < encoded.size()) {
            // A cut may fall after the percent sign or after its first digit; stepping back one or
            // two characters moves the whole escape to the next section. A section thus keeps at
            // least 58 characters, and the loop always advances.
            if (encoded[end - 1] == '%') end -= 1;
            else if (end >= 2 && encoded[end - 2] == '%') end -= 2;
        }
        if (!out.empty()) out += ";\n ";
        // The charset prefix is part of `encoded`, so it stands in section 0 only, as RFC 2231
        // wants.
        out += k + "*" + std::to_string(n) + "*=" + encoded.substr(start, end - start);
        start = end;
    }
    return out;
}

std::vector<std::pair<std::string, std::string>> MixedBody(
    const std::vector<std::pair<std::string, std::string>>& textFields, std::string& body,
    const std::vector<AttachedFile>& files, bool hasMimeVersion, std::string_view seed) {
    std::string text = body;
    if (!text.empty() && text.back() != '\n') text += '\n';
    std::vector<std::string> parts;
    std::string head;
    // Nothing is put after the colon, so a value brings its own leading space, as the returned
    // fields do.
    for (const auto& [name, value] : textFields) head += name + ":" + value + "\n";
    if (textFields.empty()) head = "Content-Type: text/plain; charset=US-ASCII\nContent-Transfer-Encoding: 7bit\n";
    parts.push_back(head + "\n" + text);
    for (const AttachedFile& file : files) {
        const std::string name = BaseName(file.path);
        // A whole message goes as it is (RFC 2046 allows it no base64), so
        // its own parts reach the receiver whole; one with a line too long
        // for mail goes as a file.
        const std::string message = PlainBody(file.bytes);
        if (file.type == "message/rfc822" && LongestLine(message) <= kMaxLine) {
            parts.push_back("Content-Type: message/rfc822\nContent-Disposition: attachment\n"
                            "Content-Transfer-Encoding: " + std::string(IsAscii(message) ? "7bit" : "8bit") + "\n\n" +
                            message + (message.empty() || message.back() != '\n' ? "\n" : ""));
            continue;
        }
        std::string type = file.type == "message/rfc822" ? "application/octet-stream" : file.type;
        // Text without a charset is read as US-ASCII (RFC 2046): a UTF-8
        // file says so, or its receiver sees mojibake.  Other 8-bit text
        // keeps no label: its charset is not known here.
        if (type.rfind("text/", 0) == 0 && type.find(';') == std::string::npos) {
            // ASCII is asked first because it passes the UTF-8 test as well.
            if (IsAscii(file.bytes)) type += "; charset=US-ASCII";
            else if (IsUtf8Text(file.bytes)) type += "; charset=UTF-8";
        }
        parts.push_back("Content-Type: " + type + ";\n " + FileNameParameters(name, "name") + "\n" +
                        "Content-Disposition: attachment;\n " + FileNameParameters(name, "filename") + "\n" +
                        "Content-Transfer-Encoding: base64\n\n" + Base64Lines(file.bytes));
    }
    // "=_" cannot begin a base64 or quoted-printable line; text is looked at.
    std::string boundary;
    // The boundary depends only on the seed and the parts, so equal input gives an equal body. A
    // salt is passed over if its boundary occurs anywhere in a part, headers included.
    for (std::uint64_t salt = 0;; ++salt) {
        boundary = "=_" + Hex(Hash(seed, salt));
        bool held = false;
        for (const std::string& part : parts) held = held || part.find(boundary) != std::string::npos;
        if (!held) break;
    }
    body.clear();
    // The newline added after a part belongs to the next delimiter (RFC 2046), so the part keeps
    // its own final one.
    for (const std::string& part : parts) body += "--" + boundary + "\n" + part + "\n";
    body += "--" + boundary + "--\n";
    std::vector<std::pair<std::string, std::string>> fields;
    // A message that has the field already must not get a second one.
    if (!hasMimeVersion) fields.emplace_back("MIME-Version", " 1.0");
    fields.emplace_back("Content-Type", " multipart/mixed; boundary=\"" + boundary + "\"");
    return fields;
}

}  // namespace mime
