// The part of the MIME reader that every caller links: the cheap paths, and
// the loading of the decoder module on first need.
#include <dlfcn.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>

#include <mutex>
#include <string>
#include <vector>

#include "backend.h"
#include "charset.h"
#include "mailfile/fromline.h"
#include "mime.h"
#include "text.h"

namespace mime {

namespace {

std::once_flag loadOnce;
const Backend* backend = nullptr;
std::string loadError;

std::string DirectoryOf(const std::string& path) {
    const std::size_t slash = path.find_last_of('/');
    return slash == std::string::npos ? std::string() : path.substr(0, slash + 1);
}

// The module lies in the library directory of the program (build/lib, or
// the private lib/ARCH/corvane/ of the installed tree), which the program's run
// path names.  A dlopen through a sanitizer's interceptor searches its own
// run path, not ours, so the library directories beside the program's own
// directory, and beside the object holding this code, are tried next.
void* OpenModule() {
    if (void* handle = dlopen(CORVANE_MIME_MODULE, RTLD_NOW | RTLD_LOCAL)) return handle;
    const std::string firstError = dlerror();
    std::vector<std::string> dirs;
    char self[4096];
    const ssize_t n = readlink("/proc/self/exe", self, sizeof self - 1);
    if (n > 0) dirs.push_back(DirectoryOf(std::string(self, static_cast<std::size_t>(n))));
    Dl_info info{};
    if (dladdr(reinterpret_cast<void*>(&OpenModule), &info) && info.dli_fname)
        dirs.push_back(DirectoryOf(info.dli_fname));
    for (const std::string& dir : dirs) {
        if (dir.empty()) continue;
        for (const char* rel : {"", CORVANE_MIME_LIBDIR_FROM_BIN "/", "../lib/"}) {
            const std::string path = dir + rel + CORVANE_MIME_MODULE;
            if (void* handle = dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL)) return handle;
        }
    }
    loadError = firstError;
    return nullptr;
}

void Load() {
    void* handle = OpenModule();
    if (!handle) return;
    using Entry = const Backend* (*)();
    auto entry = reinterpret_cast<Entry>(dlsym(handle, CORVANE_MIME_ENTRY));
    const Backend* table = entry ? entry() : nullptr;
    if (!table || table->version != Backend::kVersion) {
        loadError = std::string(CORVANE_MIME_MODULE) + ": not the module of this program";
        return;
    }
    backend = table;  // never unloaded: its library state lives to the end
}

const Backend* Decoder() {
    std::call_once(loadOnce, Load);
    return backend;
}

}  // namespace

std::string DecodeHeaderText(std::string_view raw) { return DecodeWords(raw); }

bool IsMime(std::string_view bytes) { return ReadHeaderKind(bytes).mime; }

// The message in bytes that start with a mailbox's framing lines or not
// (a copy from the separator line, the Header view), and what its header
// says.
namespace {

struct Framed {
    std::string_view message;
    std::size_t start;  // of the message in the bytes
    HeaderKind kind;
};

Framed Frame(std::string_view bytes) {
    const std::string_view message = mailfile::WithoutSeparatorLines(bytes);
    return {message, bytes.size() - message.size(), ReadHeaderKind(message)};
}

}  // namespace

Message ParseMessage(std::string_view bytes, Content content) {
    const Framed framed = Frame(bytes);
    if (framed.kind.message)
        if (const Backend* decoder = Decoder())
            return decoder->parseMessage({framed.message, -1, 0, framed.kind.unparted}, content);
    Message plain;
    plain.text = TextAsUtf8(bytes);
    return plain;
}

std::string AttachmentData(std::string_view bytes, std::size_t index) {
    const Framed framed = Frame(bytes);
    if (!framed.kind.message) return {};
    const Backend* decoder = Decoder();
    return decoder ? decoder->attachmentData({framed.message, -1, 0, framed.kind.unparted}, index) : std::string();
}

namespace {

// Bytes of the file from offset on, appended; up to `most` of them, all
// that are left when most is npos.  Empty on success, else why not.
std::string ReadAt(int fd, off_t offset, std::size_t most, std::string& bytes) {
    char buffer[65536];
    while (most > 0) {
        const ssize_t n = ::pread(fd, buffer, std::min(sizeof buffer, most), offset);
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) return std::strerror(errno);
        if (n == 0) break;
        bytes.append(buffer, static_cast<std::size_t>(n));
        offset += n;
        if (most != std::string::npos) most -= static_cast<std::size_t>(n);
    }
    return {};
}

// The start of the file up to its first empty line (the end of a header),
// or all of it.  `whole` tells which.
std::string ReadHead(int fd, std::string& head, bool& whole) {
    head.clear();
    whole = false;
    for (;;) {
        const std::size_t before = head.size();
        if (std::string why = ReadAt(fd, static_cast<off_t>(before), 65536, head); !why.empty()) return why;
        if (head.size() == before) {
            whole = true;
            return {};
        }
        const std::size_t from = before < 2 ? 0 : before - 2;  // an empty line across the pieces
        if (head.find("\n\n", from) != std::string::npos || head.find("\n\r\n", from) != std::string::npos)
            return {};
    }
}

// The message in a file, as Frame for bytes: only its header is read.
std::string FrameFile(int fd, std::string& head, Framed& framed, bool& whole) {
    if (std::string why = ReadHead(fd, head, whole); !why.empty()) return why;
    framed = Frame(head);
    return {};
}

}  // namespace

std::string ParseMessageAt(int fd, Message& message, Content content) {
    std::string head;
    Framed framed{};
    bool whole = false;
    if (std::string why = FrameFile(fd, head, framed, whole); !why.empty()) return why;
    if (framed.kind.message)
        if (const Backend* decoder = Decoder()) {
            message = decoder->parseMessage({{}, fd, static_cast<std::int64_t>(framed.start), framed.kind.unparted}, content);
            return {};
        }
    // Not a message: its text, all of it.
    if (!whole)
        if (std::string why = ReadAt(fd, static_cast<off_t>(head.size()), std::string::npos, head); !why.empty())
            return why;
    message = Message();
    message.text = TextAsUtf8(head);
    return {};
}

std::string AttachmentDataAt(int fd, std::size_t index, std::string& data) {
    std::string head;
    Framed framed{};
    bool whole = false;
    data.clear();
    if (std::string why = FrameFile(fd, head, framed, whole); !why.empty()) return why;
    if (!framed.kind.message) return {};
    if (const Backend* decoder = Decoder())
        data = decoder->attachmentData({{}, fd, static_cast<std::int64_t>(framed.start), framed.kind.unparted}, index);
    return {};
}

std::optional<std::string> BodyTextForQuote(std::string_view bytes) {
    bytes = mailfile::WithoutSeparatorLines(bytes);
    if (!IsMime(bytes)) return std::nullopt;
    const Backend* decoder = Decoder();
    if (!decoder) return std::nullopt;
    Message message = decoder->parseMessage({bytes, -1, 0, std::string_view::npos}, Content::Sizes);
    return std::move(message.text);
}

std::string TextAsUtf8(std::string_view bytes) { return RawText(bytes); }

std::string DecoderError() {
    return loadError;
}

}  // namespace mime
