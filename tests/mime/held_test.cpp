// What the MIME reader holds while it reads a message of messages nested in
// one another: the text of the first levels, a line for each attachment,
// and no copy of a level or of a large content.  The C++ heap in use is
// counted by the operator new of this program.
#include <gtest/gtest.h>
#include <fcntl.h>
#include <malloc.h>
#include <unistd.h>

#include <atomic>
#include <cstdlib>
#include <fstream>
#include <new>
#include <string>

#include "mime.h"

namespace {

std::atomic<long long> live{0};
std::atomic<long long> peak{0};

void* Counted(std::size_t n) {
    void* p = std::malloc(n ? n : 1);
    if (!p) throw std::bad_alloc();
    const long long now = live += static_cast<long long>(malloc_usable_size(p));
    for (long long seen = peak; now > seen && !peak.compare_exchange_weak(seen, now);) {
    }
    return p;
}

void Uncounted(void* p) {
    if (!p) return;
    live -= static_cast<long long>(malloc_usable_size(p));
    std::free(p);
}

// The most the heap held above what it held at the start of f.
template <typename F>
long long PeakDuring(F&& f) {
    const long long before = live;
    peak = before;
    f();
    return peak - before;
}

std::string Base64(const std::string& bytes) {
    static const char* digits = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
    std::string out;
    for (std::size_t i = 0; i < bytes.size(); i += 3) {
        unsigned v = static_cast<unsigned char>(bytes[i]) << 16;
        if (i + 1 < bytes.size()) v |= static_cast<unsigned char>(bytes[i + 1]) << 8;
        if (i + 2 < bytes.size()) v |= static_cast<unsigned char>(bytes[i + 2]);
        for (int k = 0; k < 4; ++k)
            out += (k < 2 || i + k <= bytes.size()) ? digits[(v >> (18 - 6 * k)) & 63] : '=';
        if (i % 57 == 54) out += '\n';
    }
    return out + "\n";
}

// `depth` messages nested one in another, each with a page of text; the
// innermost carries a binary attachment.
std::string Nested(int depth, std::size_t page, const std::string& binary) {
    std::string inner = "From: level" + std::to_string(depth) + "@example.org\nSubject: level " +
                        std::to_string(depth) +
                        "\nMIME-Version: 1.0\nContent-Type: multipart/mixed; boundary=\"z\"\n\n--z\n"
                        "Content-Type: text/plain\n\ninnermost\n--z\nContent-Type: application/octet-stream\n"
                        "Content-Disposition: attachment; filename=\"data.bin\"\nContent-Transfer-Encoding: base64\n\n" +
                        Base64(binary) + "--z--\n";
    std::string text;
    while (text.size() < page) text += std::string(75, 'x') + "\n";
    for (int level = depth - 1; level >= 0; --level) {
        const std::string b = "b" + std::to_string(level);
        inner = "From: level" + std::to_string(level) + "@example.org\nSubject: level " + std::to_string(level) +
                "\nMIME-Version: 1.0\nContent-Type: multipart/mixed; boundary=\"" + b + "\"\n\n--" + b +
                "\nContent-Type: text/plain\n\n" + text + "--" + b +
                "\nContent-Type: message/rfc822\nContent-Disposition: attachment\n\n" + inner + "\n--" + b + "--\n";
    }
    return inner;
}

std::size_t Count(const std::string& text, const std::string& what) {
    std::size_t n = 0;
    for (std::size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + 1)) ++n;
    return n;
}

TEST(MimeHeld, NestedMessagesAreShownToADepthListedAtEveryOneAndNeverCopied) {
    std::string binary;
    for (std::size_t i = 0; i < 2 * 1024 * 1024; ++i) binary += static_cast<char>((i * 7919) >> 5);
    constexpr int kDepth = 30;
    const std::string bytes = Nested(kDepth, 8 * 1024, binary);

    mime::Message m;
    const long long held = PeakDuring([&] { m = mime::ParseMessage(bytes); });
    // The first levels are shown, then one line says that the rest is not.
    EXPECT_NE(m.text.find("Subject: level 8\n"), std::string::npos);
    EXPECT_EQ(m.text.find("Subject: level 9\n"), std::string::npos);
    EXPECT_EQ(Count(m.text, "nested too deep to show here"), 1u);
    EXPECT_EQ(m.text.find("innermost"), std::string::npos);
    // Every enclosed message is listed, and the attachment inside them all.
    ASSERT_EQ(m.attachments.size(), static_cast<std::size_t>(kDepth) + 1);
    for (std::size_t i = 0; i < kDepth; ++i) EXPECT_EQ(m.attachments[i].type, "message/rfc822") << i;
    const mime::Attachment& data = m.attachments.back();
    EXPECT_EQ(data.name, "data.bin");
    EXPECT_EQ(data.size, binary.size());
    EXPECT_EQ(data.head, binary.substr(0, mime::kHeadBytes));
    // Neither a copy of each level nor the content of the attachment was
    // held to list them: the reading held less than a tenth of the file.
    EXPECT_LT(held, static_cast<long long>(bytes.size() / 10)) << "of " << bytes.size() << " bytes";

    // Read on demand, from any depth.
    EXPECT_EQ(mime::AttachmentData(bytes, kDepth), binary);
    const std::string deep = mime::AttachmentData(bytes, 20);
    EXPECT_EQ(deep.rfind("From: level21@example.org\n", 0), 0u) << deep.substr(0, 80);
    EXPECT_EQ(Count(deep, "Content-Type: message/rfc822"), kDepth - 21u);

    // From a file the same, and the file's bytes are not held either.
    const std::string path = ::testing::TempDir() + "/held-nested.eml";
    { std::ofstream(path, std::ios::binary) << bytes; }
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    ASSERT_GE(fd, 0);
    mime::Message fromFile;
    const long long heldFromFile = PeakDuring([&] { EXPECT_EQ(mime::ParseMessageAt(fd, fromFile), ""); });
    EXPECT_EQ(fromFile.text, m.text);
    EXPECT_EQ(fromFile.attachments.size(), m.attachments.size());
    EXPECT_LT(heldFromFile, static_cast<long long>(bytes.size() / 10)) << "of " << bytes.size() << " bytes";
    std::string fromFileData;
    EXPECT_EQ(mime::AttachmentDataAt(fd, 20, fromFileData), "");
    EXPECT_EQ(fromFileData, deep);
    ::close(fd);
}

}  // namespace

void* operator new(std::size_t n) { return Counted(n); }
void* operator new[](std::size_t n) { return Counted(n); }
void* operator new(std::size_t n, const std::nothrow_t&) noexcept {
    try {
        return Counted(n);
    } catch (...) {
        return nullptr;
    }
}
void* operator new[](std::size_t n, const std::nothrow_t& t) noexcept { return operator new(n, t); }
void operator delete(void* p) noexcept { Uncounted(p); }
void operator delete[](void* p) noexcept { Uncounted(p); }
void operator delete(void* p, std::size_t) noexcept { Uncounted(p); }
void operator delete[](void* p, std::size_t) noexcept { Uncounted(p); }
void operator delete(void* p, const std::nothrow_t&) noexcept { Uncounted(p); }
void operator delete[](void* p, const std::nothrow_t&) noexcept { Uncounted(p); }
