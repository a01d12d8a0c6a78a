// MBOX: indexing the mailbox.  One sequential read of the file finds where
// each message begins and ends and where a few of its header lines stand;
// the positions go into Messages and the panel's list gets one line a
// message.  No message text is kept: later operations seek and read again.
//
// The file is read in large blocks and scanned byte by byte, with the reading
// rules of a DOS text stream: a CR LF pair is one line end (one character
// against the 255-character limit of a line's rest), a lone LF ends a line
// too, and every position is a byte offset on disk.
#include "mailbox/mbox.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <climits>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <string_view>

#include "shell/globals.h"

std::vector<MsgRecord> Messages;
int MsgCount = 0;
int MsgRead = 0;
int MsgDeleted = 0;
FILEPOS CurrentMailboxLength = 0;
const char* const KeyWords[] = {"From", "Date:", "From:", "Subject:", "Reply-To:", "Return-Path:", "To:", "Cc:", "Bcc:", nullptr};

namespace {

constexpr std::size_t kNameWidth = 18;
constexpr std::size_t kDateWidth = 6;
constexpr std::size_t kSubjectWidth = 35;
constexpr std::size_t kRestChars = 255;     // a line's rest is read in pieces of this many characters
constexpr std::size_t kKeyWordMax = 12;     // "Return-Path:", the longest keyword
constexpr std::size_t kBlock = 1u << 17;    // bytes a read asks for
constexpr std::size_t kWindow = 4096;      // bytes a pass is read from when it fits
constexpr std::size_t kMinBlock = kWindow;
constexpr std::size_t kLookAhead = kRestChars + 2;  // a whole rest, with a CR LF at its end

// The list line: "  %c%3ld-%-18s %-6s %-35s (%3d)" (mark, number, name,
// date, subject, line count), 74 characters while the numbers fit.
constexpr const char* kNoName = " -- NO NAME --";
constexpr const char* kNoNameLast = "-- NO NAME --";
constexpr const char* kNoDate = "??????";
constexpr const char* kNoSubject = "-- NO SUBJECT --";

// White space: blank, tab, line feed, vertical tab, form feed, carriage return.
constexpr bool IsSpace(unsigned char c) { return c == ' ' || (c >= '\t' && c <= '\r'); }
bool IsSpaceChar(char c) { return IsSpace(static_cast<unsigned char>(c)); }

// KeyWords as views, for the look-ups of indexing, which measure no string.
constexpr std::array<std::string_view, 9> kKeyWordViews = {"From", "Date:", "From:", "Subject:", "Reply-To:",
                                                           "Return-Path:", "To:", "Cc:", "Bcc:"};

int KeyWordIndex(std::string_view word) {
    for (std::size_t i = 0; i < kKeyWordViews.size(); ++i)
        if (word == kKeyWordViews[i]) return static_cast<int>(i);
    return -1;
}

// ------------------------------------------------------------ the file

// A regular file read forward in large blocks.  Only regular files count as
// mailboxes: a directory, a device or a pipe "cannot be opened" (a pipe would
// otherwise block the program for good).
class MboxFile {
public:
    MboxFile() = default;
    ~MboxFile() {
        if (fd_ >= 0) close(fd_);
    }
    MboxFile(const MboxFile&) = delete;
    MboxFile& operator=(const MboxFile&) = delete;

    bool Open(const std::string& path) {
        fd_ = open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
        if (fd_ < 0) return false;
        struct stat st {};
        if (fstat(fd_, &st) != 0 || !S_ISREG(st.st_mode)) {
            close(fd_);
            fd_ = -1;
            return false;
        }
        posix_fadvise(fd_, 0, 0, POSIX_FADV_SEQUENTIAL);
        // A small mailbox needs no large block; one that grows while it is
        // read is still read to its end, in more reads.
        const auto size = static_cast<std::size_t>(std::max<off_t>(st.st_size, 0));
        buf_.resize(std::clamp(size + 1, kMinBlock, kBlock) + kLookAhead);
        return true;
    }

    // The bytes available from the reading position: at least `want` unless
    // the file ends first.
    std::size_t Avail(std::size_t want) {
        if (tail_ - head_ < want && !eof_) Fill(want);
        return tail_ - head_;
    }
    const char* Data() const { return buf_.data() + head_; }
    void Skip(std::size_t n) { head_ += n; }
    FILEPOS Tell() const { return base_ + static_cast<FILEPOS>(head_); }

private:
    void Fill(std::size_t want) {
        const std::size_t left = tail_ - head_;
        std::memmove(buf_.data(), buf_.data() + head_, left);
        base_ += static_cast<FILEPOS>(head_);
        head_ = 0;
        tail_ = left;
        while (tail_ < want && !eof_) {
            const ssize_t n = read(fd_, buf_.data() + tail_, buf_.size() - tail_);
            if (n < 0 && errno == EINTR) continue;
            if (n <= 0) {
                eof_ = true;  // a read error ends the reading like the end of the file
                break;
            }
            tail_ += static_cast<std::size_t>(n);
        }
    }

    int fd_ = -1;
    std::vector<char> buf_;
    std::size_t head_ = 0;
    std::size_t tail_ = 0;
    FILEPOS base_ = 0;  // file position of buf_[0]
    bool eof_ = false;
};

// ------------------------------------------------------------ texts

// A rest as the program's texts see it: the line end is one '\n', and the
// text stops at a NUL byte as a C string would.  Written into `text`, whose
// room is used again from one message to the next.
void AssignRestText(std::string& text, std::string_view rest) {
    const bool crlf = rest.size() >= 2 && rest.substr(rest.size() - 2) == "\r\n";
    if (crlf) rest.remove_suffix(2);
    const auto nul = rest.find('\0');
    text.assign(rest.substr(0, nul));
    if (crlf && nul == std::string_view::npos) text += '\n';
}

// The first words of a text, split at white space; `more` tells that the
// text holds further words.
struct WordList {
    static constexpr std::size_t kMax = 12;
    std::array<std::string_view, kMax> word;
    std::size_t size = 0;
    bool more = false;
    std::string_view operator[](std::size_t i) const { return i < size ? word[i] : std::string_view(); }
};

WordList Words(std::string_view s) {
    WordList words;
    std::size_t i = 0;
    for (;;) {
        while (i < s.size() && IsSpaceChar(s[i])) ++i;
        if (i == s.size()) break;
        if (words.size == WordList::kMax) {
            words.more = true;
            break;
        }
        const std::size_t start = i;
        while (i < s.size() && !IsSpaceChar(s[i])) ++i;
        words.word[words.size++] = s.substr(start, i - start);
    }
    return words;
}

// Texts of valid UTF-8 are cut and padded by characters, so a name with
// accents keeps the columns of the line and is not cut inside a character;
// any other text counts its bytes.
std::size_t Utf8Length(std::string_view s) {
    std::size_t chars = 0;
    for (std::size_t i = 0; i < s.size(); ++chars) {
        const auto c = static_cast<unsigned char>(s[i]);
        const std::size_t n = c < 0x80 ? 1 : (c & 0xE0) == 0xC0 ? 2 : (c & 0xF0) == 0xE0 ? 3 : (c & 0xF8) == 0xF0 ? 4 : 0;
        if (n == 0 || (n > 1 && c < 0xC2) || i + n > s.size()) return std::string_view::npos;
        for (std::size_t k = 1; k < n; ++k)
            if ((static_cast<unsigned char>(s[i + k]) & 0xC0) != 0x80) return std::string_view::npos;
        i += n;
    }
    return chars;
}

// How many bytes of `s` its first `width` columns take, and how many
// columns they fill: characters when `s` is valid UTF-8, else bytes.
struct Span {
    std::size_t bytes;
    std::size_t columns;
};

Span FirstColumns(std::string_view s, std::size_t width) {
    const bool ascii = std::all_of(s.begin(), s.end(), [](char c) { return static_cast<unsigned char>(c) < 0x80; });
    if (ascii || Utf8Length(s) == std::string_view::npos) return {std::min(s.size(), width), std::min(s.size(), width)};
    std::size_t i = 0, chars = 0;
    for (; i < s.size() && chars < width; ++chars) {
        const auto c = static_cast<unsigned char>(s[i]);
        i += c < 0x80 ? 1 : (c & 0xE0) == 0xC0 ? 2 : (c & 0xF0) == 0xE0 ? 3 : 4;
    }
    return {i, chars};
}

// The list line and the count field are built by hand rather than with
// snprintf: they are made once a message, and this is the hot path of
// indexing a large mailbox.  The result is that of the format.
class LineBuilder {
public:
    // The first `width` columns of `s`, padded with blanks to `width`.
    void Text(std::string_view s, std::size_t width) {
        const Span span = FirstColumns(s, width);
        Text(s.substr(0, span.bytes));
        if (span.columns < width) Put(' ', width - span.columns);
    }
    void Text(std::string_view s) {
        const std::size_t n = std::min(s.size(), sizeof line_ - 1 - size_);
        std::memcpy(line_ + size_, s.data(), n);
        size_ += n;
    }
    void Char(char c) { Put(c, 1); }
    void Number(long value, std::size_t width) {  // right-aligned, value >= 0
        char digits[24];
        std::size_t n = 0;
        do {
            digits[n++] = static_cast<char>('0' + value % 10);
            value /= 10;
        } while (value > 0);
        if (n < width) Put(' ', width - n);
        while (n > 0) Char(digits[--n]);
    }
    const char* Done() {
        line_[size_] = '\0';
        return line_;
    }
    void Clear() { size_ = 0; }

private:
    void Put(char c, std::size_t n) {
        n = std::min(n, sizeof line_ - 1 - size_);
        std::memset(line_ + size_, c, n);
        size_ += n;
    }
    char line_[320];  // a line is 74 characters, up to 4 bytes each in its texts; they are cut before
    std::size_t size_ = 0;
};



// --------------------------------------------------- well-formed From_ line

bool AllDigits(std::string_view s) {
    return !s.empty() && std::all_of(s.begin(), s.end(), [](char c) { return c >= '0' && c <= '9'; });
}

bool OneOf(std::string_view s, const char* const* names) {
    for (; *names != nullptr; ++names)
        if (s == *names) return true;
    return false;
}

bool IsWeekday(std::string_view s) {
    static const char* const kDays[] = {"Mon", "Tue", "Wed", "Thu", "Fri", "Sat", "Sun", nullptr};
    return OneOf(s, kDays);
}

bool IsMonth(std::string_view s) {
    static const char* const kMonths[] = {"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                          "Jul", "Aug", "Sep", "Oct", "Nov", "Dec", nullptr};
    return OneOf(s, kMonths);
}

bool IsDayOfMonth(std::string_view s) {
    if (s.size() > 2 || !AllDigits(s)) return false;
    const int day = s.size() == 1 ? s[0] - '0' : (s[0] - '0') * 10 + (s[1] - '0');
    return day >= 1 && day <= 31;
}

bool IsTime(std::string_view s) {  // hh:mm:ss
    return s.size() == 8 && AllDigits(s.substr(0, 2)) && s[2] == ':' && AllDigits(s.substr(3, 2)) && s[5] == ':' &&
           AllDigits(s.substr(6, 2));
}

bool IsYear(std::string_view s) { return s.size() == 4 && AllDigits(s); }

bool IsZone(std::string_view s) {  // "EST", "UTC", "+0100"
    if (s.size() == 5 && (s[0] == '+' || s[0] == '-')) return AllDigits(s.substr(1));
    return !s.empty() && s.size() <= 5 &&
           std::all_of(s.begin(), s.end(), [](char c) { return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z'); });
}

// weekday month day hh:mm:ss [zone] year [zone], and nothing after it.
bool IsDateFrom(const WordList& w, std::size_t i) {
    if (w.size < i + 5) return false;
    if (!IsWeekday(w[i]) || !IsMonth(w[i + 1]) || !IsDayOfMonth(w[i + 2]) || !IsTime(w[i + 3])) return false;
    std::size_t j = i + 4;
    if (IsYear(w[j])) {
        ++j;
        if (j < w.size && IsZone(w[j])) ++j;
    } else {
        if (!IsZone(w[j]) || j + 1 >= w.size || !IsYear(w[j + 1])) return false;
        j += 2;
    }
    return j == w.size;
}

// The rest of a "From" line as delivery agents and list archives write it:
// an envelope sender (one word, or "user at host") and an asctime date.
bool IsFromLine(std::string_view rest) {
    const WordList words = Words(rest);
    if (words.size == 0 || words.more) return false;
    if (IsDateFrom(words, 1)) return true;
    return words.size > 3 && words[1] == "at" && IsDateFrom(words, 3);
}

// ------------------------------------------------------------ indexing

class Indexer {
public:
    Indexer(MboxView& view, bool refresh) : view_(view), refresh_(refresh) {}

    bool Open(const std::string& path) { return file_.Open(path); }
    void SetListed(int lines) { listed_ = std::max(lines, 0); }
    bool Pass();
    void End();

private:
    struct Start {
        bool lead = false;         // the pass began with white space
        bool lineEnd = false;      // ... and that ended with a line end
        bool atLineStart = false;  // the word begins a line
        FILEPOS wordPos = 0;
    };
    void PlainBodyLines();
    bool OneLine();
    int StartInWindow(Start& start);
    bool ReadLeadingSpace(bool& lineEnd);
    bool SkipSpace(bool& atLineStart);
    void ReadWord();
    std::string_view PeekRest();
    bool WordIs(std::string_view s) const { return wordLen_ == s.size() && std::string_view(word_, wordLen_) == s; }
    void HeaderLine(FILEPOS pos, int keyword, std::string_view rest);
    void Separator(FILEPOS at);
    void Finish(bool last);
    void SetCount();

    MboxView& view_;
    const bool refresh_;
    MboxFile file_;
    int listed_ = 0;  // lines the list holds (a refresh adds lines only beyond them)

    bool inHeader_ = false;
    bool firstSeparator_ = true;
    bool anyMessage_ = false;
    int lines_ = 0;
    int replyKind_ = 0;  // 0 none, 1 from "Return-Path:", 2 from "Reply-To:"
    FILEPOS replyPos_ = 0;
    MsgRecord current_;
    std::string name_;
    std::string date_;
    std::string subject_;
    LineBuilder text_;
    std::string scratch_;  // the rest of a header line being looked at

    char word_[kKeyWordMax + 1] = {};  // the first characters of the word: enough to tell a keyword
    std::size_t wordLen_ = 0;
};

// Step 2: white space up to and including the first line end.  True when
// any was read (the pass's leading white space).
bool Indexer::ReadLeadingSpace(bool& lineEnd) {
    bool lead = false;
    lineEnd = false;
    for (;;) {
        const std::size_t avail = file_.Avail(2);
        if (avail == 0) return lead;
        const char* p = file_.Data();
        const auto c = static_cast<unsigned char>(p[0]);
        if (!IsSpace(c)) return lead;
        lead = true;
        if (c == '\n' || (c == '\r' && avail >= 2 && p[1] == '\n')) {
            file_.Skip(c == '\n' ? 1 : 2);
            lineEnd = true;
            return lead;
        }
        file_.Skip(1);
    }
}

// Step 3, first half: white space, line ends included.  False when the file
// ends first.  `atLineStart` tells whether the word begins a line (a CR LF
// pair split between two blocks reads as CR, then LF: the same outcome).
bool Indexer::SkipSpace(bool& atLineStart) {
    for (;;) {
        const std::size_t avail = file_.Avail(2);
        if (avail == 0) return false;
        const char* p = file_.Data();
        std::size_t i = 0;
        while (i < avail) {
            const auto c = static_cast<unsigned char>(p[i]);
            if (!IsSpace(c)) {
                file_.Skip(i);
                return true;
            }
            atLineStart = c == '\n';
            ++i;
        }
        file_.Skip(i);
    }
}

// Step 3, second half: the word, to the next white space (left unread).
void Indexer::ReadWord() {
    wordLen_ = 0;
    for (;;) {
        const std::size_t avail = file_.Avail(1);
        if (avail == 0) return;
        const char* p = file_.Data();
        std::size_t i = 0;
        while (i < avail && !IsSpace(static_cast<unsigned char>(p[i]))) ++i;
        const std::size_t have = std::min(wordLen_, sizeof word_);
        std::memcpy(word_ + have, p, std::min(i, sizeof word_ - have));
        wordLen_ += i;
        file_.Skip(i);
        if (i < avail) return;
    }
}

// Step 4: the rest of the line, up to and including its line end, at most
// 255 characters.  Left unread; the caller skips it once it is used.
std::string_view Indexer::PeekRest() {
    const std::size_t avail = file_.Avail(kLookAhead);
    const char* p = file_.Data();
    const std::size_t window = std::min(avail, kRestChars + 1);
    const void* nl = std::memchr(p, '\n', window);
    if (nl != nullptr) {
        const auto i = static_cast<std::size_t>(static_cast<const char*>(nl) - p);
        if (i < kRestChars || (i == kRestChars && p[i - 1] == '\r')) return {p, i + 1};
    }
    return {p, std::min(avail, kRestChars)};
}

// Body lines that hold a word and end within 256 bytes, one after another,
// while nothing but their count matters: the most common passes by far.
// Stops at an empty line, a "From" in the first column, a long line or the
// end of the bytes at hand, which the passes below take.
void Indexer::PlainBodyLines() {
    const std::size_t avail = file_.Avail(kWindow);
    const char* const begin = file_.Data();
    const char* const end = begin + avail;
    const bool atEnd = avail < kWindow;
    const char* p = begin;
    while (p < end && (atEnd || static_cast<std::size_t>(end - p) >= kLookAhead)) {
        const auto* nl = static_cast<const char*>(
            std::memchr(p, '\n', std::min(static_cast<std::size_t>(end - p), kRestChars + 1)));
        if (nl == nullptr) break;
        if (IsSpace(static_cast<unsigned char>(p[0]))) {
            const char* q = p;
            while (q < nl && (*q == ' ' || *q == '\t' || *q == '\v' || *q == '\f' || (*q == '\r' && q + 1 < nl))) ++q;
            if (q == nl || *q == '\r') break;  // an empty line
        } else if (p[0] == 'F' && nl - p >= 4 && std::memcmp(p, "From", 4) == 0 &&
                   IsSpace(static_cast<unsigned char>(p[4]))) {
            break;
        }
        view_.Yield();
        if (lines_ < INT_MAX && ++lines_ % 10 == 0) view_.Yield();
        p = nl + 1;
    }
    file_.Skip(static_cast<std::size_t>(p - begin));
}

// A pass over a line that holds a word and ends within 256 bytes: the
// common case, done with one search for the line end.  Such a rest is one
// piece (at most 255 bytes follow the word), and the pass cannot cross a
// line end before its word.  Other passes (those that begin with empty
// lines, long lines, a last line without a line end) take the general way.
bool Indexer::OneLine() {
    const std::size_t avail = file_.Avail(kLookAhead);
    const char* p = file_.Data();
    const auto* nl = static_cast<const char*>(std::memchr(p, '\n', std::min(avail, kRestChars + 1)));
    if (nl == nullptr) return false;
    const auto length = static_cast<std::size_t>(nl - p) + 1;
    std::size_t i = 0;  // the leading white space: no line end among it
    while (IsSpace(static_cast<unsigned char>(p[i])) && p[i] != '\n' && !(p[i] == '\r' && p[i + 1] == '\n')) ++i;
    if (p[i] == '\n' || p[i] == '\r') return false;  // an empty line

    view_.Yield();
    if (!inHeader_) {
        // A body line counts; only a "From" in its first column matters.
        if (lines_ < INT_MAX && ++lines_ % 10 == 0) view_.Yield();
        if (i == 0 && length >= 5 && std::memcmp(p, "From", 4) == 0 && IsSpace(static_cast<unsigned char>(p[4])))
            HeaderLine(file_.Tell(), kKeyFrom, std::string_view(p + 4, length - 4));
    } else {
        std::size_t j = i;
        while (!IsSpace(static_cast<unsigned char>(p[j])) && j - i <= kKeyWordMax) ++j;
        if (IsSpace(static_cast<unsigned char>(p[j])))  // a word of keyword length
            HeaderLine(file_.Tell(), KeyWordIndex(std::string_view(p + i, j - i)), std::string_view(p + j, length - j));
    }
    file_.Skip(length);
    return true;
}

// Steps 2 and 3 of a pass within the bytes at hand: the leading white
// space, the empty lines in front of the word, and the word.  Returns 1 with
// the word read, 0 when the file ended first, and -1, having read nothing,
// when the bytes at hand do not hold it all (a run of white space or a word
// of kilobytes), so that the streaming steps take it.
int Indexer::StartInWindow(Start& start) {
    const std::size_t avail = file_.Avail(kWindow);
    const bool atEnd = avail < kWindow;
    const char* p = file_.Data();
    std::size_t i = 0;
    // Is there a line end at i?  0: no; 1 or 2: its bytes; -1: cannot tell yet.
    const auto lineEndAt = [&](std::size_t k) -> int {
        if (p[k] == '\n') return 1;
        if (p[k] != '\r') return 0;
        if (k + 1 < avail) return p[k + 1] == '\n' ? 2 : 0;
        return atEnd ? 0 : -1;
    };
    start.lineEnd = false;
    while (i < avail && IsSpace(static_cast<unsigned char>(p[i]))) {
        const int end = lineEndAt(i);
        if (end < 0) return -1;
        i += end > 0 ? static_cast<std::size_t>(end) : 1;
        if (end > 0) {
            start.lineEnd = true;
            break;
        }
    }
    start.lead = i > 0;
    start.atLineStart = start.lineEnd;
    while (i < avail && IsSpace(static_cast<unsigned char>(p[i]))) {
        const int end = lineEndAt(i);
        if (end < 0) return -1;
        start.atLineStart = end > 0;
        i += end > 0 ? static_cast<std::size_t>(end) : 1;
    }
    if (i == avail) {
        if (!atEnd) return -1;
        file_.Skip(i);
        return 0;
    }
    std::size_t j = i;
    while (j < avail && !IsSpace(static_cast<unsigned char>(p[j]))) ++j;
    if (j == avail && !atEnd) return -1;
    start.wordPos = file_.Tell() + static_cast<FILEPOS>(i);
    wordLen_ = j - i;
    std::memcpy(word_, p + i, std::min(wordLen_, sizeof word_));
    file_.Skip(j);
    return 1;
}

bool Indexer::Pass() {
    if (!inHeader_) PlainBodyLines();
    if (OneLine()) return true;
    const FILEPOS pos = file_.Tell();
    Start start;
    const int found = StartInWindow(start);
    if (found < 0) {
        start.lead = ReadLeadingSpace(start.lineEnd);
        start.atLineStart = start.lineEnd;
    }
    if (start.lineEnd && inHeader_) {  // the header end
        inHeader_ = false;
        current_.BodyPos = pos;
        lines_ = 0;
    }
    if (found == 0) return false;
    if (found < 0) {
        if (!SkipSpace(start.atLineStart)) return false;
        start.wordPos = file_.Tell();
        ReadWord();
    }
    const std::string_view rest = PeekRest();

    view_.Yield();
    if (!inHeader_ && lines_ < INT_MAX && ++lines_ % 10 == 0) view_.Yield();

    const bool from = WordIs(KeyWords[kKeyFrom]);
    if (from && start.lead && start.atLineStart && !inHeader_ && IsFromLine(rest))
        Separator(start.wordPos);  // a From_ line after an empty line
    else if (((from && !start.lead) || inHeader_) && wordLen_ <= kKeyWordMax)
        HeaderLine(pos, KeyWordIndex(std::string_view(word_, wordLen_)), rest);
    file_.Skip(rest.size());
    return true;
}

void Indexer::HeaderLine(FILEPOS pos, int keyword, std::string_view rest) {
    switch (keyword) {
    case kKeyFrom:
        Separator(pos);
        break;
    case kKeyDate: {
        AssignRestText(scratch_, rest);
        const WordList words = Words(scratch_);
        date_.assign(words[1]);
        date_ += ' ';
        date_.append(words[2]);
        break;
    }
    case kKeyFromColon:
        current_.FromPos = pos;
        AssignRestText(scratch_, rest);
        getname(name_, scratch_);
        break;
    case kKeySubject:
        current_.SubjectPos = pos;
        AssignRestText(subject_, rest);
        break;
    case kKeyReplyTo:
        if (replyKind_ < 2) replyKind_ = 2, replyPos_ = pos;
        break;
    case kKeyReturnPath:
        if (replyKind_ < 1) replyKind_ = 1, replyPos_ = pos;
        break;
    case kKeyCc:
        current_.CcPos = pos;
        break;
    default:
        break;
    }
}

void Indexer::Separator(FILEPOS at) {
    anyMessage_ = true;
    inHeader_ = true;
    if (firstSeparator_) {
        firstSeparator_ = false;
    } else {
        current_.MsgEnd = at;
        Finish(false);
        current_ = MsgRecord{};
        name_.clear();
        date_.clear();
        subject_.clear();
        replyKind_ = 0;
        replyPos_ = 0;
    }
    // A message whose header never ends shows its own count, not one carried
    // over from the message before.
    lines_ = 0;
    current_.MsgStart = at;
}

void Indexer::SetCount() {
    text_.Clear();
    text_.Number(MsgCount, 3);
    text_.Text(" Messages");
    view_.SetField(IDC_MSGCOUNT, text_.Done());
}

void Indexer::Finish(bool last) {
    strchopCR(subject_);

    // "  %c%3ld-%-18s %-6s %-35s (%3d)"
    text_.Clear();
    text_.Text("  ");
    text_.Char(refresh_ ? '*' : ' ');
    text_.Number(static_cast<long>(MsgCount) + 1, 3);
    text_.Char('-');
    text_.Text(!name_.empty() ? name_ : (last ? kNoNameLast : kNoName), kNameWidth);
    text_.Char(' ');
    text_.Text(!date_.empty() ? date_ : kNoDate, kDateWidth);
    text_.Char(' ');
    text_.Text(!subject_.empty() ? subject_ : kNoSubject, kSubjectWidth);
    text_.Text(" (");
    text_.Number(lines_, 3);
    text_.Char(')');
    const char* line = text_.Done();

    const auto slot = static_cast<std::size_t>(MsgCount);
    if (slot >= Messages.size()) Messages.emplace_back();
    const bool newLine = !refresh_ || MsgCount >= listed_;
    if (newLine) {
        view_.AddLine(line);
        if (refresh_) ++listed_;
    }
    if (!last) SetCount();

    MsgRecord& record = Messages[slot];
    record.MsgStart = current_.MsgStart;
    record.FromPos = current_.FromPos;
    record.CcPos = current_.CcPos;
    record.SubjectPos = current_.SubjectPos;
    record.BodyPos = current_.BodyPos;
    record.MsgEnd = current_.MsgEnd;
    record.ReplyPos = replyKind_ != 0 ? replyPos_ : current_.FromPos;
    // A message that gets a new line has no temporary copies yet, even in a
    // refresh that reuses the slot of an earlier, longer index.
    if (newLine) record.ReadCopy = record.HeaderCopy = 0;
    ++MsgCount;
}

void Indexer::End() {
    current_.MsgEnd = file_.Tell();  // the file's length when reading ended
    if (!anyMessage_) return;
    if (lines_ < INT_MAX) ++lines_;
    Finish(true);
}

}  // namespace

// ------------------------------------------------------------ InitMbox

int IndexMailbox(const std::string& mailbox, int refresh, MboxView& view) {
    view.BeginWait();
    CurrentMailboxLength = GetFileLength(mailbox);
    MsgCount = 0;
    if (refresh == 0) {
        view.ResetList();
        MsgRead = 0;
        MsgDeleted = 0;
        view.RemoveTemp();
    }
    Indexer indexer(view, refresh != 0);
    if (!indexer.Open(mailbox)) {
        view.SetField(IDC_MSGCOUNT, "  0 Messages");
        view.SetField(IDC_READCOUNT, "  0 Read");
        view.SetField(IDC_DELCOUNT, "  0 Deleted");
        view.Failed();
        return 0;
    }
    if (refresh != 0) indexer.SetListed(view.ListLines());
    while (indexer.Pass()) {
    }
    indexer.End();
    char text[32];
    std::snprintf(text, sizeof text, "%3d Messages", MsgCount);
    view.SetField(IDC_MSGCOUNT, text);
    if (refresh == 0) {
        view.SetField(IDC_READCOUNT, "  0 Read");
        view.SetField(IDC_DELCOUNT, "  0 Deleted");
    }
    view.EndWait();
    return 1;
}

namespace {

// The panel of the main window, its cursor and the yield.
class LayerView : public MboxView {
public:
    void BeginWait() override {
        if (!IsIconic(hWndMain)) {
            saved_ = SetCursor(LoadCursor(0, IDC_WAIT));
            waiting_ = true;
        }
        ShowWindow(GetDlgItem(hWndList, IDC_LIST), SW_HIDE);
    }
    void ResetList() override { SendDlgItemMessage(hWndList, IDC_LIST, LB_RESETCONTENT, 0, 0); }
    int ListLines() override {
        return static_cast<int>(SendDlgItemMessage(hWndList, IDC_LIST, LB_GETCOUNT, 0, 0));
    }
    void AddLine(const char* line) override {
        SendDlgItemMessage(hWndList, IDC_LIST, LB_ADDSTRING, 0, reinterpret_cast<LPARAM>(line));
    }
    void SetField(int id, const char* text) override { SetDlgItemText(hWndList, id, text); }
    void Yield() override { ::Yield(hWndMain); }
    void RemoveTemp() override { RemoveTEMP(); }
    void Failed() override {
        SetStatusBar();
        RestoreCursor();
    }
    void EndWait() override {
        ShowWindow(GetDlgItem(hWndList, IDC_LIST), SW_SHOW);
        RestoreCursor();
    }

private:
    void RestoreCursor() {
        if (waiting_) SetCursor(saved_);
        waiting_ = false;
    }
    HCURSOR saved_ = 0;
    bool waiting_ = false;
};

}  // namespace

int InitMbox(HWND, const std::string& mailbox, int refresh) {
    LayerView view;
    return IndexMailbox(mailbox, refresh, view);
}

FILEPOS GetFileLength(const std::string& path) {
    const int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
    if (fd < 0) return 0;
    struct stat st {};
    const bool ok = fstat(fd, &st) == 0 && S_ISREG(st.st_mode);
    close(fd);
    return ok ? static_cast<FILEPOS>(st.st_size) : 0;
}

int CheckKeyWord(const std::string& word) {
    for (int i = 0; KeyWords[i] != nullptr; ++i)
        if (word == KeyWords[i]) return i;
    return -1;
}

// ------------------------------------------------------- address routines

int FirstCharAdr(const std::string& s) {
    const auto at = s.rfind('@');
    if (at == std::string::npos) return 0;
    for (auto i = static_cast<long>(at) - 1; i >= 0; --i)
        if (IsSpaceChar(s[static_cast<std::size_t>(i)])) return static_cast<int>(i + 1);
    return 0;
}

int LastCharAdr(const std::string& s) {
    const auto at = s.rfind('@');
    if (at == std::string::npos) return 0;
    std::size_t i = at;
    while (i < s.size() && !IsSpaceChar(s[i])) ++i;
    return static_cast<int>(i - 1);
}

std::string& getaddress(std::string& dst, const std::string& s) {
    int a = FirstCharAdr(s);
    int b = LastCharAdr(s);
    if (a == b) {
        dst.clear();
        return dst;
    }
    if (s[static_cast<std::size_t>(a)] == '(' || s[static_cast<std::size_t>(a)] == '<') ++a;
    if (s[static_cast<std::size_t>(b)] == ')' || s[static_cast<std::size_t>(b)] == '>') --b;
    dst = s.substr(static_cast<std::size_t>(a), static_cast<std::size_t>(b - a + 1));  // s may be dst
    return dst;
}

std::string& getname(std::string& dst, const std::string& s) {
    if (&dst == &s) {
        const std::string copy = s;
        return getname(dst, copy);
    }
    // The address word and one character on each side of it are left out.
    long skipFrom = 1;
    long skipTo = 0;
    if (s.find('@') != std::string::npos) {
        skipFrom = FirstCharAdr(s) - 1;
        skipTo = LastCharAdr(s) + 1;
    }
    // Copied from the first character that is not white space, around the
    // positions left out.
    std::size_t first = 0;
    while (first < s.size() && IsSpaceChar(s[first])) ++first;
    const auto size = static_cast<long>(s.size());
    const long from = static_cast<long>(first);
    dst.clear();
    if (from < skipFrom) dst.append(s, first, static_cast<std::size_t>(std::min(skipFrom, size) - from));
    const long after = std::max(from, skipTo + 1);
    if (after < size) dst.append(s, static_cast<std::size_t>(after), std::string::npos);
    while (!dst.empty() && IsSpaceChar(dst.back())) dst.pop_back();
    if (!dst.empty() && (dst[0] == '"' || dst[0] == '(' || dst[0] == '<' || dst[0] == '{')) {
        dst.erase(0, 1);
        if (!dst.empty()) dst.pop_back();
    }
    return dst;
}

std::string& strchopCR(std::string& s) {
    std::replace(s.begin(), s.end(), '\n', ' ');
    return s;
}
