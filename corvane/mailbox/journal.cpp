/*
 * Reads and writes a commit journal as text with one "name value" field a line, sealed by a last
 * line holding a checksum of everything before it. WriteJournal turns the struct into text, seals
 * it and swaps it into place through a temporary file. ReadJournal checks the file and its seal
 * before it parses a field, and hands back a Journal only when every line was understood. Checksum
 * is an incremental 64-bit sum whose state lives between calls to Add. The remaining functions
 * build, find and remove files by name.
 */
#include "journal.h"

#include "mailfile/blockio.h"
#include "mailfile/directory.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cinttypes>
#include <cstdio>
#include <cstdlib>
#include <cstring>

using mailfile::SyncDirectoryOf;

namespace {

constexpr std::uint64_t kPrime1 = 0x9e3779b185ebca87ULL;
constexpr std::uint64_t kPrime2 = 0xc2b2ae3d27d4eb4fULL;
constexpr const char* kFirstLine = "corvane commit journal 1\n";

// r must lie between 1 and 63, since a shift by 64 is undefined.
std::uint64_t Rotl(std::uint64_t x, int r) { return (x << r) | (x >> (64 - r)); }

// Copied with memcpy because p may be unaligned. The bytes are taken in the machine's own order,
// so a sum compares only between machines of the same byte order.
std::uint64_t Word(const unsigned char* p) {
    std::uint64_t w = 0;
    std::memcpy(&w, p, sizeof w);
    return w;
}

std::uint64_t Round(std::uint64_t acc, std::uint64_t input) { return Rotl(acc + input * kPrime2, 31) * kPrime1; }

// Names can hold any byte but NUL; the journal is one field a line.
std::string Escape(const std::string& text) {
    std::string out;
    for (const char c : text) {
        // The percent sign is escaped too, or a name that really holds "%0A" would come back with
        // a line end in it: "a%b" is written "a%25b".
        if (c == '\n' || c == '%') {
            char hex[4];
            std::snprintf(hex, sizeof hex, "%%%02X", static_cast<unsigned char>(c));
            out += hex;
        } else {
            out += c;
        }
    }
    return out;
}

std::string Unescape(const std::string& text) {
    std::string out;
    for (std::size_t i = 0; i < text.size(); ++i) {
        // A percent sign with fewer than two characters after it is kept as it stands, so "a%2"
        // stays "a%2".
        if (text[i] == '%' && i + 2 < text.size()) {
            out += static_cast<char>(std::strtol(text.substr(i + 1, 2).c_str(), nullptr, 16));
            i += 2;
        } else {
            out += text[i];
        }
    }
    return out;
}

std::string Field(const char* name, const std::string& value) { return std::string(name) + " " + value + "\n"; }
// Device and inode numbers are cast by the caller to pick one of these two overloads; other
// integer types could be ambiguous between them.
std::string Field(const char* name, long long value) { return Field(name, std::to_string(value)); }
std::string Field(const char* name, unsigned long long value) { return Field(name, std::to_string(value)); }

// Always 16 digits, padded with zeros, which is the length Sum insists on when reading.
std::string SumText(std::uint64_t sum) {
    char text[24];
    std::snprintf(text, sizeof text, "%016" PRIx64, sum);
    return text;
}

const char* StateName(Journal::State state) {
    switch (state) {
    case Journal::kCopying: return "copying";
    case Journal::kPrepared: return "prepared";
    case Journal::kRewriting: return "rewriting";
    case Journal::kUndoing: return "undoing";
    }
    return "copying";
}

// Each name written here must also be known to SetField, because ReadJournal refuses a journal
// with a name it does not know. The seal is not part of this text; WriteJournal adds it.
std::string Text(const Journal& j) {
    std::string t = kFirstLine;
    t += Field("state", StateName(j.state));
    t += Field("mailbox", Escape(j.mailbox));
    t += Field("device", static_cast<unsigned long long>(j.device));
    t += Field("inode", static_cast<unsigned long long>(j.inode));
    t += Field("start", static_cast<long long>(j.start));
    t += Field("last-start", static_cast<long long>(j.lastStart));
    t += Field("indexed-length", static_cast<long long>(j.indexedLength));
    t += Field("last-disposition", static_cast<long long>(j.lastDisposition));
    t += Field("region-sum", SumText(j.regionSum));
    t += Field("copy", Escape(j.copy));
    t += Field("copy-length", static_cast<long long>(j.copyLength));
    t += Field("copy-sum", SumText(j.copySum));
    t += Field("mailread", Escape(j.mailRead));
    t += Field("mailread-device", static_cast<unsigned long long>(j.mailReadDevice));
    t += Field("mailread-inode", static_cast<unsigned long long>(j.mailReadInode));
    t += Field("mailread-before", static_cast<long long>(j.mailReadBefore));
    t += Field("mailread-after", static_cast<long long>(j.mailReadAfter));
    t += Field("locked-length", static_cast<long long>(j.lockedLength));
    t += Field("new-length", static_cast<long long>(j.newLength));
    t += Field("sample-length", static_cast<long long>(j.sampleLength));
    t += Field("sample-sum", SumText(j.sampleSum));
    return t;
}

std::uint64_t SumOf(const std::string& text) {
    Checksum sum;
    sum.Add(text);
    return sum.Value();
}

// The whole text must be a decimal number: empty text, trailing characters and overflow all fail.
// errno is cleared first because strtoll reports overflow through it and never resets it.
bool Number(const std::string& text, long long& value) {
    char* end = nullptr;
    errno = 0;
    value = std::strtoll(text.c_str(), &end, 10);
    return errno == 0 && end != text.c_str() && *end == '\0';
}

bool Unsigned(const std::string& text, unsigned long long& value) {
    char* end = nullptr;
    errno = 0;
    value = std::strtoull(text.c_str(), &end, 10);
    return errno == 0 && end != text.c_str() && *end == '\0';
}

bool Sum(const std::string& text, std::uint64_t& value) {
    char* end = nullptr;
    errno = 0;
    value = std::strtoull(text.c_str(), &end, 16);
    return errno == 0 && text.size() == 16 && *end == '\0';
}

// Stores one parsed field, and returns false for an unknown name or a malformed value. Fields may
// come in any order, and a repeated one overwrites the earlier.
bool SetField(Journal& j, const std::string& name, const std::string& value) {
    long long n = 0;
    unsigned long long u = 0;
    if (name == "state") {
        for (const Journal::State state : {Journal::kCopying, Journal::kPrepared, Journal::kRewriting, Journal::kUndoing}) {
            if (value == StateName(state)) {
                j.state = state;
                return true;
            }
        }
        return false;
    }
    // The comma operator drops the result of the assignment and returns true, as any text is a
    // valid name.
    if (name == "mailbox") return j.mailbox = Unescape(value), true;
    if (name == "copy") return j.copy = Unescape(value), true;
    if (name == "mailread") return j.mailRead = Unescape(value), true;
    if (name == "region-sum") return Sum(value, j.regionSum);
    if (name == "copy-sum") return Sum(value, j.copySum);
    if (name == "sample-sum") return Sum(value, j.sampleSum);
    if (name == "device" || name == "inode" || name == "mailread-device" || name == "mailread-inode") {
        if (!Unsigned(value, u)) return false;
        if (name == "device") j.device = static_cast<dev_t>(u);
        if (name == "inode") j.inode = static_cast<ino_t>(u);
        if (name == "mailread-device") j.mailReadDevice = static_cast<dev_t>(u);
        if (name == "mailread-inode") j.mailReadInode = static_cast<ino_t>(u);
        return true;
    }
    if (!Number(value, n)) return false;
    if (name == "start") j.start = n;
    else if (name == "last-start") j.lastStart = n;
    else if (name == "indexed-length") j.indexedLength = n;
    else if (name == "last-disposition") j.lastDisposition = static_cast<int>(n);
    else if (name == "copy-length") j.copyLength = n;
    else if (name == "mailread-before") j.mailReadBefore = n;
    else if (name == "mailread-after") j.mailReadAfter = n;
    else if (name == "locked-length") j.lockedLength = n;
    else if (name == "new-length") j.newLength = n;
    else if (name == "sample-length") j.sampleLength = n;
    else return false;
    return true;
}

}  // namespace

// Takes 32 bytes, one 8-byte word for each of the four lanes.
void Checksum::Stripe(const unsigned char* p) {
    for (int i = 0; i < 4; ++i) lanes_[i] = Round(lanes_[i], Word(p + 8 * i));
}

// The sum does not depend on how the input is split between calls. Bytes short of a full stripe
// wait in pending_, are topped up first by the next call, and whole stripes are then read straight
// from the caller's buffer. On return pendingSize_ is always less than the size of pending_.
void Checksum::Add(const char* bytes, std::size_t size) {
    auto p = reinterpret_cast<const unsigned char*>(bytes);
    total_ += size;
    if (pendingSize_ > 0) {
        const std::size_t take = std::min(size, sizeof pending_ - pendingSize_);
        std::memcpy(pending_ + pendingSize_, p, take);
        pendingSize_ += take;
        p += take;
        size -= take;
        if (pendingSize_ < sizeof pending_) return;
        Stripe(pending_);
        pendingSize_ = 0;
    }
    for (; size >= sizeof pending_; p += sizeof pending_, size -= sizeof pending_) Stripe(p);
    std::memcpy(pending_, p, size);
    pendingSize_ = size;
}

// Works on a copy of the lanes and folds in the waiting bytes one at a time, so it changes nothing
// and more can be added afterwards. The total length is mixed in as well.
std::uint64_t Checksum::Value() const {
    std::uint64_t h = Rotl(lanes_[0], 1) + Rotl(lanes_[1], 7) + Rotl(lanes_[2], 12) + Rotl(lanes_[3], 18);
    h ^= total_ * kPrime1;
    for (std::size_t i = 0; i < pendingSize_; ++i) h = Rotl(h ^ (pending_[i] * kPrime2), 11) * kPrime1;
    h ^= h >> 33;
    h *= kPrime2;
    h ^= h >> 29;
    return h;
}

// Device 2049 and inode 13 give "commit-2049-13-". The closing hyphen keeps a search by prefix
// from also matching inode 131.
std::string CommitFilePrefix(dev_t device, ino_t inode) {
    return "commit-" + std::to_string(static_cast<unsigned long long>(device)) + "-" +
           std::to_string(static_cast<unsigned long long>(inode)) + "-";
}

// The old journal stays whole until the rename replaces it in one step. When only the final
// directory sync fails, the result is false although the new journal already stands at the path.
bool WriteJournal(const std::string& path, const Journal& journal) {
    std::string text = Text(journal);
    text += Field("sum", SumText(SumOf(text)));
    const std::string temporary = path + ".tmp";
    // A temporary file left by an interrupted write would make the O_EXCL open fail.
    unlink(temporary.c_str());
    const int fd = ::open(temporary.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
    if (fd < 0) return false;
    // The contents must reach the disk before the rename, or a crash could leave the journal's
    // name on an incomplete file.
    bool written = mailfile::WriteAll(fd, text) && fsync(fd) == 0;
    // close comes first in the expression so that the descriptor is closed even when writing
    // failed.
    written = ::close(fd) == 0 && written;
    if (!written || std::rename(temporary.c_str(), path.c_str()) != 0) {
        unlink(temporary.c_str());
        return false;
    }
    return SyncDirectoryOf(path);
}

bool ReadJournal(const std::string& path, Journal& journal) {
    // O_NOFOLLOW refuses a symbolic link as the last part of the path, and O_NONBLOCK keeps the
    // open from waiting on a FIFO, which the S_ISREG test then turns away.
    const int fd = ::open(path.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) return false;
    std::string text;
    char block[4096];
    struct stat st {};
    bool ok = fstat(fd, &st) == 0 && S_ISREG(st.st_mode) && st.st_uid == geteuid();
    // Reading stops at about 1 MiB. A read error also just ends the loop, and a text cut short is
    // then caught by the seal.
    for (ssize_t n = 0; ok && (n = ::read(fd, block, sizeof block)) > 0 && text.size() < 1 << 20;)
        text.append(block, static_cast<std::size_t>(n));
    ::close(fd);
    if (!ok || text.rfind(kFirstLine, 0) != 0) return false;
    // Other names end in "sum" too, so the last match is taken and must begin a line. With the
    // seal line missing, the match would fall inside "sample-sum", after a hyphen, and be refused.
    const auto sumAt = text.rfind("sum ");
    if (sumAt == std::string::npos || (sumAt > 0 && text[sumAt - 1] != '\n')) return false;
    std::uint64_t sum = 0;
    std::string sumText = text.substr(sumAt + 4);
    if (!sumText.empty() && sumText.back() == '\n') sumText.pop_back();
    if (!Sum(sumText, sum) || sum != SumOf(text.substr(0, sumAt))) return false;
    // Filled apart from the caller's journal, which stays untouched on failure. A field absent
    // from the text keeps its default.
    Journal j;
    std::size_t at = std::strlen(kFirstLine);
    while (at < sumAt) {
        // A line end is always found, because the byte before sumAt is one.
        const auto end = text.find('\n', at);
        const std::string line = text.substr(at, end - at);
        at = end + 1;
        // Split at the first blank only, so names containing blanks survive.
        const auto blank = line.find(' ');
        if (blank == std::string::npos || !SetField(j, line.substr(0, blank), line.substr(blank + 1))) return false;
    }
    journal = j;
    return true;
}

void RemoveStateFile(const std::string& path) {
    if (unlink(path.c_str()) == 0) SyncDirectoryOf(path);
}

// Returns full paths in whatever order the directory yields them. A directory that cannot be
// opened looks the same as one without matches.
std::vector<std::string> FilesNamed(const std::string& directory, const std::string& prefix, const char* suffixText) {
    std::vector<std::string> found;
    DIR* dir = opendir(directory.c_str());
    if (dir == nullptr) return found;
    const std::size_t suffix = std::strlen(suffixText);
    while (const dirent* entry = readdir(dir)) {
        const std::string name = entry->d_name;
        // At least one character must stand between prefix and suffix, which also keeps the two
        // from overlapping in a short name.
        if (name.rfind(prefix, 0) == 0 && name.size() > prefix.size() + suffix &&
            name.compare(name.size() - suffix, suffix, suffixText) == 0)
            found.push_back(directory + "/" + name);
    }
    closedir(dir);
    return found;
}
