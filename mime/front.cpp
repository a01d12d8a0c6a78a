// The part of the MIME reader that every caller links: the cheap paths, and
// the loading of the decoder module on first need.
#include <dlfcn.h>
#include <unistd.h>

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

// A copy that starts at the mailbox's separator line (the Header view) is
// read from the header after it.
Message ParseMessage(std::string_view bytes, Content content) {
    const std::string_view message = mailfile::WithoutSeparatorLines(bytes);
    const HeaderKind kind = ReadHeaderKind(message);
    if (kind.message) {
        if (const Backend* decoder = Decoder()) {
            if (kind.unparted == std::string_view::npos) return decoder->parseMessage(message, content);
            // The decoder would take the body's first line for a bad field.
            const std::string parted = std::string(message.substr(0, kind.unparted)) + "\n" +
                                       std::string(message.substr(kind.unparted));
            return decoder->parseMessage(parted, content);
        }
    }
    Message plain;
    plain.text = TextAsUtf8(bytes);
    return plain;
}

std::string AttachmentData(std::string_view bytes, std::size_t index) {
    if (!ReadHeaderKind(bytes).message) return {};
    const Backend* decoder = Decoder();
    return decoder ? decoder->attachmentData(bytes, index) : std::string();
}

std::optional<std::string> BodyTextForQuote(std::string_view bytes) {
    bytes = mailfile::WithoutSeparatorLines(bytes);
    if (!IsMime(bytes)) return std::nullopt;
    const Backend* decoder = Decoder();
    if (!decoder) return std::nullopt;
    Message message = decoder->parseMessage(bytes, Content::Sizes);
    return std::move(message.text);
}

std::string TextAsUtf8(std::string_view bytes) { return RawText(bytes); }

std::string DecoderError() {
    return loadError;
}

}  // namespace mime
