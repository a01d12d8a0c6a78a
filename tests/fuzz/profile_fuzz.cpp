// The settings reader on any file: reading cuts to the buffer and never
// writes past it, a key list ends in two NULs within its buffer, and a value
// written reads back whatever the rest of the file holds.
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "platform/platform.h"

namespace {

constexpr const char* kFile = "fuzz.ini";

void Check(bool ok) {
    if (!ok) std::abort();
}

void Setup() {
    static bool done = false;
    if (done) return;
    done = true;
    char templ[] = "/tmp/corvane-fuzz-ini-XXXXXX";
    if (mkdtemp(templ) == nullptr) std::abort();
    static const std::string root = templ;
    setenv("XDG_CONFIG_HOME", root.c_str(), 1);
    std::filesystem::create_directories(root + "/corvane");
    std::atexit([] {
        std::error_code ec;
        std::filesystem::remove_all(root, ec);
    });
}

// Reads into a buffer of `size` bytes with guard bytes after it.
std::string Get(const char* section, const char* key, int size, int* result) {
    std::vector<char> buf(static_cast<std::size_t>(size) + 16, '\x7f');
    *result = GetPrivateProfileString(section, key, "dflt", buf.data(), size, kFile);
    for (std::size_t i = static_cast<std::size_t>(size); i < buf.size(); ++i) Check(buf[i] == '\x7f');
    return std::string(buf.data(), static_cast<std::size_t>(size));
}

std::string Trim(std::string s) {
    while (!s.empty() && (s.back() == ' ' || s.back() == '\t')) s.pop_back();
    std::size_t i = 0;
    while (i < s.size() && (s[i] == ' ' || s[i] == '\t')) ++i;
    return s.substr(i);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, std::size_t size) {
    Setup();
    const std::string text(reinterpret_cast<const char*>(data), size);
    {
        std::FILE* f = std::fopen(ProfileFilePath(kFile).c_str(), "wb");
        if (f == nullptr) std::abort();
        std::fwrite(text.data(), 1, text.size(), f);
        std::fclose(f);
    }
    // Names taken from the input: the text of its first bracketed name and
    // the text before its first '='.
    std::string section = "s", key = "k";
    if (auto open = text.find('['), close = text.find(']'); open != std::string::npos && close != std::string::npos &&
                                                             open < close)
        section = text.substr(open + 1, close - open - 1);
    if (const auto eq = text.find('='); eq != std::string::npos) {
        const auto nl = text.rfind('\n', eq);
        const std::size_t start = nl == std::string::npos ? 0 : nl + 1;
        key = text.substr(start, eq - start);
    }
    section = section.c_str();
    key = key.c_str();

    for (int room : {1, 2, 7, 64}) {
        int n = 0;
        const std::string value = Get(section.c_str(), key.c_str(), room, &n);
        Check(n >= 0 && n < room && value[static_cast<std::size_t>(n)] == '\0');
        const std::string list = Get(section.c_str(), nullptr, room, &n);
        Check(n >= 0 && n < room);
        if (room >= 2) Check(list.find(std::string("\0\0", 2)) != std::string::npos);
    }
    GetPrivateProfileInt(section.c_str(), key.c_str(), 5, kFile);

    // A value written to a plain section and key reads back, trimmed.
    std::string value = text.substr(0, std::min<std::size_t>(text.size(), 40));
    value = value.c_str();
    if (WritePrivateProfileString("Fuzz Section", "Fuzz Key", value.c_str(), kFile)) {
        const std::string want = Trim(value.substr(0, value.find_first_of("\r\n")));
        int n = 0;
        const std::string got = Get("fuzz section", "FUZZ KEY", 64, &n);
        Check(std::string(got.c_str()) == want.substr(0, 63));
    }
    return 0;
}
