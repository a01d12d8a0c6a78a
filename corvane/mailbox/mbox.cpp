// MBOX: indexing the mailbox.  One sequential read of the file finds where
// each message begins and ends and where a few of its header lines stand;
// the positions go into Messages and the panel's list gets one line a
// message.  No message text is kept: later operations seek and read again.
//
// The file is read in large blocks and scanned byte by byte, with the reading
// rules of a DOS text stream: a CR LF pair is one line end (one character
// against the 255-character limit of a line's rest), a lone LF ends a line
// too, and every position is a byte offset on disk.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <condition_variable>
#include <limits>
#include <mutex>
#include <thread>
#include <optional>
#include <system_error>
#include <cstdio>
#include <cstring>
#include <string_view>

#include "lines.h"
#include "mailfile/blockio.h"
#include "mailbox/mailbox.h"
#include "mailbox/search.h"
#include "status.h"
#include "mime.h"

RecordTable Messages;
int MsgCount = 0;

// ------------------------------------------------------------ the records

MsgRecord RecordTable::operator[](std::size_t i) const {
    const Packed& p = blocks_[i / kBlock][i % kBlock];
    MsgRecord r;
    if (p.length == kWide) {
        r = wide_.at(i);
    } else {
        const auto at = [&p](std::uint32_t offset) { return offset == 0 ? FILEPOS{0} : p.start + offset - 1; };
        r.MsgStart = p.start;
        r.MsgEnd = p.start + p.length;
        r.FromPos = at(p.from);
        r.CcPos = at(p.cc);
        r.SubjectPos = at(p.subject);
        r.BodyPos = at(p.body);
        r.ReplyPos = at(p.reply);
        r.Identity = p.identity;
    }
    if (const auto copies = copies_.find(i); copies != copies_.end()) {
        r.ReadCopy = copies->second.first;
        r.HeaderCopy = copies->second.second;
    } else {
        r.ReadCopy = r.HeaderCopy = 0;
    }
    return r;
}

void RecordTable::Set(std::size_t i, const MsgRecord& r) {
    Packed& p = blocks_[i / kBlock][i % kBlock];
    p.start = r.MsgStart;
    p.identity = r.Identity;
    bool fits = r.MsgEnd >= r.MsgStart && r.MsgEnd - r.MsgStart < kWide;
    const auto offset = [&](FILEPOS pos) -> std::uint32_t {
        if (pos == 0) return 0;
        if (pos < r.MsgStart || pos - r.MsgStart >= FILEPOS{kWide} - 1) {
            fits = false;
            return 0;
        }
        return static_cast<std::uint32_t>(pos - r.MsgStart + 1);
    };
    p.from = offset(r.FromPos);
    p.cc = offset(r.CcPos);
    p.subject = offset(r.SubjectPos);
    p.body = offset(r.BodyPos);
    p.reply = offset(r.ReplyPos);
    if (fits) {
        p.length = static_cast<std::uint32_t>(r.MsgEnd - r.MsgStart);
        if (!wide_.empty()) wide_.erase(i);
    } else {
        p.length = kWide;
        wide_[i] = r;
    }
    SetCopies(i, r.ReadCopy, r.HeaderCopy);
}

void RecordTable::push_back(const MsgRecord& record) {
    if (size_ % kBlock == 0) blocks_.push_back(std::make_unique_for_overwrite<Packed[]>(kBlock));
    Set(size_++, record);
}

void RecordTable::SetCopies(std::size_t i, int readCopy, int headerCopy) {
    if (readCopy != 0 || headerCopy != 0) copies_[i] = {readCopy, headerCopy};
    else if (!copies_.empty()) copies_.erase(i);
}

void RecordTable::clear() {
    blocks_.clear();
    size_ = 0;
    wide_.clear();
    copies_.clear();
}
FILEPOS CurrentMailboxLength = 0;
bool MarksDropped = false;

namespace {

constexpr std::size_t kRestChars = 255;     // a line's rest is read in pieces of this many characters
constexpr std::size_t kKeyWordMax = 12;     // "Return-Path:", the longest keyword
constexpr std::size_t kWindow = 4096;      // bytes a pass is read from when it fits
constexpr std::size_t kLookAhead = kRestChars + 2;  // a whole rest, with a CR LF at its end
constexpr std::size_t kUnfoldedMax = 1000;  // bytes of a shown field's value gathered from its folded lines

// ------------------------------------------------------------ indexing

// The identity of a message: a hash of its separator line and of the
// header lines the index reads (From:, Date:, Subject:, To:, Cc: ...), so
// that the message can be found again after another program moved it.
// Fields another reader adds (Status:) leave it as it was.
constexpr std::uint64_t kHashStart = 0x9E3779B97F4A7C15ull;

// Eight bytes at a time: indexing hashes a few lines of every message.
std::uint64_t HashIn(std::uint64_t h, std::string_view bytes) {
    const auto mix = [&h](std::uint64_t word) {
        h = (h ^ word) * 0xBF58476D1CE4E5B9ull;
        h ^= h >> 31;
    };
    std::size_t i = 0;
    for (; i + 8 <= bytes.size(); i += 8) {
        std::uint64_t word;
        std::memcpy(&word, bytes.data() + i, 8);
        mix(word);
    }
    std::uint64_t last = bytes.size();
    for (std::size_t k = 0; i + k < bytes.size(); ++k) last ^= static_cast<std::uint64_t>(static_cast<unsigned char>(bytes[i + k])) << (8 * (k + 1));
    mix(last);
    return h;
}

// A message as the reading passes leave it, before it is finished: what a
// piece of the mailbox read on another thread hands to the calling thread.
// Its texts follow one another in the piece's `texts`.
struct Pending {
    MsgRecord current;
    FILEPOS replyPos = 0;
    std::uint64_t identity = 0;
    int replyKind = 0;
    int lines = 0;
    int yields = 0;  // the yields owed before it is finished
    unsigned status = 0;
    std::uint32_t name = 0, address = 0, date = 0, subject = 0;  // the lengths of its texts
    bool last = false;
};

// The messages of a piece read apart.  The calling thread keeps a few of
// these and hands them out again, so that reading allocates little.
struct PieceRead {
    std::vector<Pending> messages;
    std::string texts;
    int yields = 0;  // owed after its messages (a piece without any: the text before the first)
    bool whole = false;
    bool done = false;
    void Clear() {
        messages.clear();
        texts.clear();
        yields = 0;
        whole = done = false;
    }
};

constexpr FILEPOS kNoLimit = std::numeric_limits<FILEPOS>::max();

class Indexer {
public:
    explicit Indexer(MboxView& view, RecordTable& table = Messages, int& count = MsgCount)
        : view_(view), table_(table), count_(count), apart_(&table != &Messages) {}

    bool Open(const std::string& path) { return file_.Open(path); }
    int Descriptor() const { return file_.Descriptor(); }
    void SetRefresh(bool refresh) { refresh_ = refresh; }
    void SetListed(int lines) { listed_ = std::max(lines, 0); }
    // Reading starts again at the separator line of a message already
    // indexed: that line starts a message whatever stood before it.
    bool ResumeAt(FILEPOS start) {
        inHeader_ = true;
        return file_.Seek(start);
    }
    bool Pass();
    void End();
    FILEPOS Position() const { return file_.Tell(); }

    // A piece read apart: from `from` (a message's separator line, or the
    // file's start) to the separator line at `limit`, the messages kept in
    // `out` unfinished and the yields counted, not made.  PieceWhole tells
    // whether reading reached that line.
    void ReadPiece(int fd, FILEPOS from, FILEPOS limit, PieceRead& out);
    bool PieceWhole() const { return reached_ == Reached::Limit; }
    // Finishes a message that a piece kept, on the calling thread.
    void FinishPending(const Pending& message, std::string_view& texts);
    // Reading goes on in sequence from `start`, a separator line that the
    // pieces before it reached.
    void ResumeAfterPieces(FILEPOS start);
    // A refresh found a listed message no longer where it was, or fewer
    // messages than the list holds.
    bool LostListed() const { return moved_ || count_ < listed_; }

private:
    struct Start {
        bool lead = false;         // the pass began with white space
        bool lineEnd = false;      // ... and that ended with a line end
        bool atLineStart = false;  // the word begins a line
        FILEPOS wordPos = 0;
    };
    void PlainBodyLines();
    bool OneLine();
    bool Continuation();
    int StartInWindow(Start& start);
    bool ReadLeadingSpace(bool& lineEnd);
    bool SkipSpace(bool& atLineStart);
    void ReadWord();
    std::string_view PeekRest();
    bool WordIs(std::string_view s) const { return wordLen_ == s.size() && std::string_view(word_, wordLen_) == s; }
    void HeaderLine(FILEPOS pos, int keyword, std::string_view rest);
    void StatusLine(std::string_view word, std::string_view rest);
    void ContinuationLine(std::string_view line);
    void Separator(FILEPOS at, std::string_view rest);
    void Finish(bool last);
    void MakeTexts();
    void ClearMessage();
    void SetCount();
    void Yield() {
        if (collect_ != nullptr || yields_ < 0) ++yields_;
        else view_.Yield();
    }
    enum class Reached { No, Limit, Beyond };

    MboxView& view_;
    RecordTable& table_;
    int& count_;
    const bool apart_;  // indexing into a table of its own, not the list's
    bool refresh_ = false;
    BlockReader file_;
    int listed_ = 0;  // lines the list holds (a refresh adds lines only beyond them)
    bool moved_ = false;

    bool inHeader_ = false;
    bool midLine_ = false;  // the last pass ended inside a line longer than its piece
    bool firstSeparator_ = true;
    bool anyMessage_ = false;
    int lines_ = 0;
    int replyKind_ = 0;  // 0 none, 1 from "Return-Path:", 2 from "Reply-To:"
    unsigned status_ = 0;  // the read state the message's header keeps
    FILEPOS replyPos_ = 0;
    MsgRecord current_;
    // The shown fields' values as read, continuation lines joined: the
    // name and the date are taken from them when the message is finished.
    enum class Folding { None, From, Date, Subject };
    Folding folding_ = Folding::None;  // the field that the header's last line belongs to
    bool hasDate_ = false;
    std::string fromRest_;
    std::string dateRest_;
    std::string subject_;
    std::uint64_t identity_ = kHashStart;
    std::string name_;
    std::string address_;  // the sender's, for Find
    std::string date_;
    LineBuilder text_;
    std::string scratch_;  // the rest of a header line being looked at

    char word_[kKeyWordMax + 1] = {};  // the first characters of the word: enough to tell a keyword
    std::size_t wordLen_ = 0;

    PieceRead* collect_ = nullptr;  // a piece read apart keeps its messages here
    FILEPOS limit_ = kNoLimit;                 // ... and stops at the separator line here
    Reached reached_ = Reached::No;
    int yields_ = 0;  // counted while collecting; below 0: yields already made elsewhere, to pass by
    // The message's texts are made and decoded already (by a piece's
    // thread), not only read as the fields' values.
    bool textsMade_ = false;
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
std::string_view RestIn(const char* p, std::size_t avail) {
    const std::size_t window = std::min(avail, kRestChars + 1);
    const void* nl = std::memchr(p, '\n', window);
    if (nl != nullptr) {
        const auto i = static_cast<std::size_t>(static_cast<const char*>(nl) - p);
        if (i < kRestChars || (i == kRestChars && p[i - 1] == '\r')) return {p, i + 1};
    }
    return {p, std::min(avail, kRestChars)};
}

std::string_view Indexer::PeekRest() {
    const std::size_t avail = file_.Avail(kLookAhead);
    return RestIn(file_.Data(), avail);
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
        Yield();
        if (lines_ < INT_MAX && ++lines_ % 10 == 0) Yield();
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

    Yield();
    if (!inHeader_) {
        // A body line counts; only a "From" in its first column matters.
        if (lines_ < INT_MAX && ++lines_ % 10 == 0) Yield();
        if (i == 0 && length >= 5 && std::memcmp(p, "From", 4) == 0 && IsSpace(static_cast<unsigned char>(p[4])))
            HeaderLine(file_.Tell(), kKeyFrom, std::string_view(p + 4, length - 4));
    } else {
        std::size_t j = i;
        while (!IsSpace(static_cast<unsigned char>(p[j])) && j - i <= kKeyWordMax) ++j;
        const bool keywordLength = IsSpace(static_cast<unsigned char>(p[j]));
        const std::string_view word(p + i, j - i);
        const int keyword = keywordLength ? CheckKeyWord(word) : -1;
        if (i > 0 && keyword < 0) {
            ContinuationLine(std::string_view(p, length));
        } else if (keywordLength) {
            if (keyword < 0) StatusLine(word, std::string_view(p + j, length - j));
            HeaderLine(file_.Tell(), keyword, std::string_view(p + j, length - j));
        } else {
            folding_ = Folding::None;
        }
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

// A pass that begins where the last one cut a long line: the rest of that
// line is read as the reader reads any line, a word and at most 255
// characters after it, and counts as a body line, but its word is not the
// first word of a line: it never starts a message and is never a header
// line, and the line end that closes the long line never ends a header.
bool Indexer::Continuation() {
    midLine_ = false;
    bool lineEnd = false;
    ReadLeadingSpace(lineEnd);
    if (lineEnd) return true;  // the long line ends here
    if (file_.AtEnd()) return false;
    ReadWord();
    const std::string_view rest = PeekRest();
    Yield();
    if (!inHeader_ && lines_ < INT_MAX && ++lines_ % 10 == 0) Yield();
    midLine_ = !rest.empty() && rest.back() != '\n';
    file_.Skip(rest.size());
    return true;
}

bool Indexer::Pass() {
    if (midLine_) return Continuation();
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

    Yield();
    if (!inHeader_ && lines_ < INT_MAX && ++lines_ % 10 == 0) Yield();

    const bool from = WordIs(KeyWords[kKeyFrom]);
    if (from && start.lead && start.atLineStart && !inHeader_ && IsFromLine(rest))
        Separator(start.wordPos, rest);  // a From_ line after an empty line
    else if (((from && !start.lead) || inHeader_) && wordLen_ <= kKeyWordMax) {
        const int keyword = CheckKeyWord(std::string_view(word_, wordLen_));
        if (keyword < 0 && inHeader_ && !start.lead) StatusLine(std::string_view(word_, wordLen_), rest);
        HeaderLine(pos, keyword, rest);
    } else {
        folding_ = Folding::None;  // a line too long to gather ends the field
    }
    midLine_ = !rest.empty() && rest.back() != '\n';
    file_.Skip(rest.size());
    return true;
}

// A line's rest without its line end, as it goes into the identity.
std::string_view RestText(std::string_view rest) {
    if (!rest.empty() && rest.back() == '\n') rest.remove_suffix(1);
    if (!rest.empty() && rest.back() == '\r') rest.remove_suffix(1);
    return rest;
}

void Indexer::HeaderLine(FILEPOS pos, int keyword, std::string_view rest) {
    folding_ = Folding::None;
    if (keyword > kKeyFrom) {
        identity_ = HashIn(identity_, KeyWords[keyword]);
        identity_ = HashIn(identity_, RestText(rest));
    }
    switch (keyword) {
    case kKeyFrom:
        Separator(pos, rest);
        break;
    case kKeyDate:
        hasDate_ = true;
        AssignRestText(dateRest_, rest);
        folding_ = Folding::Date;
        break;
    case kKeyFromColon:
        current_.FromPos = pos;
        AssignRestText(fromRest_, rest);
        folding_ = Folding::From;
        break;
    case kKeySubject:
        current_.SubjectPos = pos;
        AssignRestText(subject_, rest);
        folding_ = Folding::Subject;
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

void Indexer::ClearMessage() {
    current_ = MsgRecord{};
    fromRest_.clear();
    dateRest_.clear();
    hasDate_ = false;
    subject_.clear();
    replyKind_ = 0;
    replyPos_ = 0;
    status_ = 0;
}

// "Status:" and "X-Status:": the read state other mbox readers left.
void Indexer::StatusLine(std::string_view word, std::string_view rest) {
    if (word == "Status:") status_ |= StatusFlags(rest, false);
    else if (word == "X-Status:") status_ |= StatusFlags(rest, true);
}

// A folded field's next line (one that fits a pass's piece) joins its
// value: the line end between them goes, the blanks that fold it stay.
void Indexer::ContinuationLine(std::string_view line) {
    std::string* value = folding_ == Folding::Subject ? &subject_
                         : folding_ == Folding::From  ? &fromRest_
                         : folding_ == Folding::Date  ? &dateRest_
                                                      : nullptr;
    // A value that does not end with its line end was cut (at a NUL byte, or
    // a line longer than a piece): nothing more joins it.
    if (value == nullptr || value->empty() || value->back() != '\n' || value->size() + line.size() > kUnfoldedMax)
        return;
    value->pop_back();
    AssignRestText(scratch_, line);
    *value += scratch_;
}

void Indexer::Separator(FILEPOS at, std::string_view rest) {
    if (at >= limit_) {  // the next piece's first message
        if (at == limit_ && !firstSeparator_) {
            current_.MsgEnd = at;
            Finish(false);
        }
        reached_ = at == limit_ ? Reached::Limit : Reached::Beyond;
        return;
    }
    anyMessage_ = true;
    inHeader_ = true;
    if (firstSeparator_) {
        firstSeparator_ = false;
    } else {
        current_.MsgEnd = at;
        Finish(false);
        ClearMessage();
    }
    // A message whose header never ends shows its own count, not one carried
    // over from the message before.
    lines_ = 0;
    folding_ = Folding::None;
    current_.MsgStart = at;
    identity_ = HashIn(kHashStart, RestText(rest));
}

void Indexer::SetCount() {
    text_.Clear();
    text_.Number(count_, 3);
    text_.Text(" Messages");
    view_.SetCounter(Counter::Messages, text_.Done());
}

// Encoded words and 8-bit text want the decoder.
bool NeedsDecoder(const std::string& text) {
    const bool eightBit = std::any_of(text.begin(), text.end(), [](char c) { return static_cast<unsigned char>(c) >= 0x80; });
    return eightBit || text.find("=?") != std::string::npos;
}

// A shown text as UTF-8, its encoded words decoded and raw 8-bit text read
// as UTF-8 when it is, else as windows-1252.  Control characters, raw or
// decoded, become blanks, so that the line keeps its columns and paints
// nothing else; so do the characters that would turn or hide part of a
// name or subject.  The blanks in front of the text (the subject's leading
// blank) stay.
void DecodeShown(std::string& text) {
    if (NeedsDecoder(text)) {
        const std::size_t lead = text.find_first_not_of(" \t");
        text = text.substr(0, lead) + mime::DecodeHeaderText(std::string_view(text).substr(lead));
    }
    if (std::any_of(text.begin(), text.end(), [](char c) { return c < 0x20 || c >= 0x7F; }))
        text = mime::Printable(text, mime::Keep::Nothing, true, " ");
}

// The texts of the list line and of Find, from the fields' values as read.
void Indexer::MakeTexts() {
    strchopCR(subject_);
    getname(name_, fromRest_);
    getaddress(address_, fromRest_);
    date_.clear();
    if (hasDate_) {
        // A date as RFC 5322 reads it; else the value's second and third words.
        date_ = ListDate(dateRest_);
        if (date_.empty()) {
            const WordList words = Words(dateRest_);
            date_ = mime::TextAsUtf8(std::string(words[1]) + ' ' + std::string(words[2]));
        }
    }
}

void Indexer::Finish(bool last) {
    if (collect_ != nullptr) {
        // The texts are made and decoded on the piece's thread: the calling
        // thread, which finishes every message in turn, only copies them.
        MakeTexts();
        DecodeShown(name_);
        DecodeShown(subject_);
        collect_->messages.push_back(Pending{current_, replyPos_, identity_, replyKind_, lines_, yields_, status_,
                                             static_cast<std::uint32_t>(name_.size()),
                                             static_cast<std::uint32_t>(address_.size()),
                                             static_cast<std::uint32_t>(date_.size()),
                                             static_cast<std::uint32_t>(subject_.size()), last});
        for (const std::string* text : {&name_, &address_, &date_, &subject_}) collect_->texts += *text;
        yields_ = 0;
        return;
    }
    if (!textsMade_) {
        MakeTexts();
        DecodeShown(name_);
        DecodeShown(subject_);
    }
    // An index apart from the list (a message looked for again) leaves the
    // list's lines, marks and texts alone.
    if (!apart_) {
        KeepMessageTexts(static_cast<std::size_t>(count_), name_, address_, subject_, date_, lines_, last,
                         refresh_ && count_ < listed_);
        KeepMessageStatus(static_cast<std::size_t>(count_), status_);
    }

    LineFields fields;
    fields.marks.state = refresh_ ? '*' : ' ';
    // Mail read before (in this program or another) shows a mark of its own.
    if ((status_ & kStatusRead) != 0) fields.marks.read = (status_ & kStatusAnswered) != 0 ? kAnsweredBefore : kReadBefore;
    fields.number = static_cast<long>(count_) + 1;
    fields.name = name_;
    fields.lastInFile = last;
    fields.date = date_;
    fields.subject = subject_;
    fields.lines = lines_;
    const char* line = view_.BuildsLines() ? nullptr : BuildListLine(fields);

    const auto slot = static_cast<std::size_t>(count_);
    const bool newSlot = slot >= table_.size();
    MsgRecord record = newSlot ? MsgRecord{} : table_[slot];
    const bool newLine = !refresh_ || count_ >= listed_;
    if (!newLine && record.MsgStart != current_.MsgStart) moved_ = true;
    if (newLine && !apart_) {
        view_.AddLine(line);
        AddListedLine(fields.marks);
    }
    if (newLine && refresh_) ++listed_;
    if (!last) SetCount();

    // A message that gets a new line has no temporary copies yet, even in a
    // refresh that reuses the slot of an earlier, longer index; nor has one
    // that grew since its copies were made (mail caught half-way).
    if (newLine || record.MsgStart != current_.MsgStart || record.MsgEnd != current_.MsgEnd)
        record.ReadCopy = record.HeaderCopy = 0;
    record.MsgStart = current_.MsgStart;
    record.FromPos = current_.FromPos;
    record.CcPos = current_.CcPos;
    record.SubjectPos = current_.SubjectPos;
    record.BodyPos = current_.BodyPos;
    record.MsgEnd = current_.MsgEnd;
    record.ReplyPos = replyKind_ != 0 ? replyPos_ : current_.FromPos;
    record.Identity = identity_;
    if (newSlot) table_.push_back(record);
    else table_.Set(slot, record);
    ++count_;
}

void Indexer::End() {
    current_.MsgEnd = file_.Tell();  // the file's length when reading ended
    if (!anyMessage_) return;
    if (lines_ < INT_MAX) ++lines_;
    Finish(true);
}

void Indexer::ReadPiece(int fd, FILEPOS from, FILEPOS limit, PieceRead& out) {
    collect_ = &out;
    limit_ = limit;
    file_.Share(fd, from);
    if (from > 0) {
        // The pass that reads this separator line was counted by the piece
        // before, which finished its last message with it.
        yields_ = -1;
        ResumeAt(from);
    }
    while (reached_ == Reached::No && Pass()) {
    }
    if (file_.Failed()) reached_ = Reached::No;  // read again in sequence
    out.yields = yields_;
}

void Indexer::FinishPending(const Pending& message, std::string_view& texts) {
    view_.Yields(message.yields);
    current_ = message.current;
    replyKind_ = message.replyKind;
    replyPos_ = message.replyPos;
    identity_ = message.identity;
    const auto take = [&texts](std::string& text, std::uint32_t size) {
        text.assign(texts.substr(0, size));
        texts.remove_prefix(size);
    };
    take(name_, message.name);
    take(address_, message.address);
    take(date_, message.date);
    take(subject_, message.subject);
    lines_ = message.lines;
    status_ = message.status;
    textsMade_ = true;
    Finish(message.last);
    textsMade_ = false;
}

void Indexer::ResumeAfterPieces(FILEPOS start) {
    ClearMessage();
    identity_ = kHashStart;
    lines_ = 0;
    if (start > 0) {
        yields_ = -1;
        ResumeAt(start);
    }
}

// ------------------------------------------------------------ the file indexed

// What the last indexing saw of the mailbox, for a refresh to tell cheaply
// whether the file only grew since: the same file, not shorter, the bytes
// before the old end, the first separator and the separator that reading
// starts again from, as they were.
struct IndexedFile {
    bool valid = false;
    dev_t device = 0;
    ino_t inode = 0;
    FILEPOS end = 0;   // the file's length when reading ended
    int count = 0;     // messages indexed
    int resume = -1;   // the message a refresh reads again from; -1: from the start
    std::string tail;  // the bytes before `end`
    std::string first;  // from the first message's start
    std::string again;  // from the start of message `resume`
};
IndexedFile Indexed;

constexpr std::size_t kTailSample = 4096;
constexpr std::size_t kStartSample = 1024;  // a separator line and its pass, with room

using mailfile::BytesAt;

// Kept after every indexing that read the file.  The message a refresh
// reads again is the last one, whose end may move, unless its separator
// line was not yet whole at the old end (a delivery caught inside it):
// then the one before.
void KeepIndexed(int fd, FILEPOS end) {
    struct stat st {};
    Indexed = IndexedFile{};
    if (fstat(fd, &st) != 0) return;
    Indexed.valid = true;
    Indexed.device = st.st_dev;
    Indexed.inode = st.st_ino;
    Indexed.end = end;
    Indexed.count = MsgCount;
    const FILEPOS tailFrom = std::max<FILEPOS>(0, end - static_cast<FILEPOS>(kTailSample));
    Indexed.tail = BytesAt(fd, tailFrom, kTailSample, end);
    if (MsgCount == 0) return;
    Indexed.first = BytesAt(fd, Messages[0].MsgStart, kStartSample, end);
    for (int i = MsgCount - 1; i >= 0 && i >= MsgCount - 2; --i) {
        std::string start = BytesAt(fd, Messages[static_cast<std::size_t>(i)].MsgStart, kStartSample, end);
        if (start.find('\n') != std::string::npos) {
            Indexed.resume = i;
            Indexed.again = std::move(start);
            return;
        }
    }
}

// How a refresh goes on from the last index.
enum class Grown { FromResume, FromStart, Changed };

// A list without lines has no marks to keep: it is filled from the start.
Grown CheckGrown(int fd, int listed) {
    if (listed == 0) return Grown::FromStart;
    struct stat st {};
    if (!Indexed.valid || listed != Indexed.count || Messages.size() < static_cast<std::size_t>(Indexed.count) ||
        fstat(fd, &st) != 0 || st.st_dev != Indexed.device ||
        st.st_ino != Indexed.inode || static_cast<FILEPOS>(st.st_size) < Indexed.end)
        return Grown::Changed;
    const FILEPOS end = Indexed.end;
    if (BytesAt(fd, end - static_cast<FILEPOS>(Indexed.tail.size()), Indexed.tail.size(), end) != Indexed.tail)
        return Grown::Changed;
    if (Indexed.count == 0) return Grown::FromStart;
    if (BytesAt(fd, Messages[0].MsgStart, kStartSample, end) != Indexed.first) return Grown::Changed;
    if (Indexed.resume < 0) return Grown::FromStart;
    const MsgRecord& again = Messages[static_cast<std::size_t>(Indexed.resume)];
    if (BytesAt(fd, again.MsgStart, kStartSample, end) != Indexed.again) return Grown::Changed;
    return Grown::FromResume;
}

void Read(Indexer& indexer) {
    while (indexer.Pass()) {
    }
    indexer.End();
}

// ------------------------------------------------------------ reading in pieces

// A large mailbox is cut into pieces, each read on a thread of its own by
// the same reading passes, and the calling thread finishes the messages
// in order, as one reading would have.  A piece starts at a line that
// starts a message whatever was read before it, and ends at the next
// piece's start, which its own reading must reach as a separator line;
// a piece that does not (a file changed while it is read) is read again in
// sequence from its start, with all after it.
IndexSplit Split;
IndexSplitRead LastRead;

constexpr FILEPOS kPieceBytes = FILEPOS{1} << 19;
constexpr FILEPOS kPiecesFrom = 4 * kPieceBytes;  // smaller files are read in sequence
constexpr int kMostThreads = 8;
constexpr std::size_t kPiecesAhead = 2;  // pieces a thread may read ahead of the finishing
constexpr std::size_t kSureWindow = 16384;

bool HoldsWord(const char* p, std::size_t n) {
    for (std::size_t i = 0; i < n; ++i)
        if (!IsSpace(static_cast<unsigned char>(p[i]))) return true;
    return false;
}

// The first line after `from`, and before `to`, that starts a message
// however the lines before it were read: one whose first word, in its
// first column, is "From", after a line that holds a word (the pass of
// that line ended at its line end, whatever state it was read in), or a
// From_ line after an empty line (which ends any header first).  -1 when
// there is none.  The line after the first line end seen is not taken:
// the line before it was not seen whole.
FILEPOS FirstSureStart(int fd, FILEPOS from, FILEPOS to) {
    std::vector<char> buf(kSureWindow);
    FILEPOS at = from;  // the position of buf[0]
    while (at < to) {
        ssize_t got;
        do got = pread(fd, buf.data(), buf.size(), at);
        while (got < 0 && errno == EINTR);
        if (got <= 0) return -1;
        const auto n = static_cast<std::size_t>(got);
        const bool atEnd = n < buf.size();
        const char* p = buf.data();
        const auto* first = static_cast<const char*>(std::memchr(p, '\n', n));
        if (first == nullptr) {
            at += got;
            continue;
        }
        std::size_t x = static_cast<std::size_t>(first - p) + 1;  // a line whose line before was not seen
        for (;;) {
            const auto* e = static_cast<const char*>(std::memchr(p + x, '\n', n - x));
            if (e == nullptr) break;
            const std::size_t line = static_cast<std::size_t>(e - p) + 1;
            if (at + static_cast<FILEPOS>(line) >= to) return -1;
            if (!atEnd && n - line < 4 + kLookAhead) break;
            const std::size_t left = n - line;
            if (left >= 4 && std::memcmp(p + line, "From", 4) == 0 &&
                (left == 4 || IsSpace(static_cast<unsigned char>(p[line + 4]))) &&
                (HoldsWord(p + x, line - 1 - x) || IsFromLine(RestIn(p + line + 4, left - 4))))
                return at + static_cast<FILEPOS>(line);
            x = line;
        }
        if (atEnd) return -1;
        at += x > 1 ? static_cast<FILEPOS>(x - 1) : std::max<FILEPOS>(got - 1, 1);
    }
    return -1;
}

std::vector<FILEPOS> PieceStarts(int fd, FILEPOS size) {
    std::vector<FILEPOS> cuts = Split.cuts;
    if (cuts.empty())
        for (FILEPOS c = kPieceBytes; c < size; c += kPieceBytes) cuts.push_back(c);
    std::sort(cuts.begin(), cuts.end());
    std::vector<FILEPOS> starts{0};
    if (Split.exact) {
        for (const FILEPOS cut : cuts)
            if (cut > starts.back() && cut < size) starts.push_back(cut);
        return starts;
    }
    for (std::size_t i = 0; i < cuts.size(); ++i) {
        const FILEPOS to = i + 1 < cuts.size() ? cuts[i + 1] : size;
        const FILEPOS start = FirstSureStart(fd, std::max<FILEPOS>(cuts[i], 0), to);
        if (start > starts.back()) starts.push_back(start);
    }
    return starts;
}

// The position where reading ended.  The last piece is read on this
// thread once the others are finished, to the file's end as it is then, as
// one reading would: mail that arrives meanwhile is taken up.
FILEPOS ReadInPieces(Indexer& indexer, MboxView& view, int fd, const std::vector<FILEPOS>& starts, int threads) {
    const std::size_t count = starts.size() - 1;  // the pieces read apart
    // Pieces read and not yet finished, at most: enough that a thread held
    // up does not hold up the others.
    const std::size_t ahead = std::min(count, static_cast<std::size_t>(threads) * kPiecesAhead);
    std::vector<PieceRead> slots(ahead);
    std::mutex mutex;
    std::condition_variable ready;  // a piece was read
    std::condition_variable freed;  // a slot was freed, or reading stops
    std::size_t next = 0;
    std::size_t joined = 0;
    bool stop = false;
    const auto work = [&] {
        RecordTable unusedTable;
        int unusedCount = 0;
        for (;;) {
            std::size_t i = 0;
            {
                std::unique_lock lock(mutex);
                freed.wait(lock, [&] { return stop || next >= count || next < joined + ahead; });
                if (stop || next >= count) return;
                i = next++;
            }
            if (i + 1 == count) freed.notify_all();  // the others have nothing more to wait for
            // The slot is this thread's until the piece is done.
            PieceRead& piece = slots[i % ahead];
            Indexer reader(view, unusedTable, unusedCount);
            reader.ReadPiece(fd, starts[i], starts[i + 1], piece);
            piece.whole = reader.PieceWhole();
            {
                std::lock_guard lock(mutex);
                piece.done = true;
            }
            ready.notify_one();
        }
    };
    std::vector<std::jthread> workers;
    try {
        for (int t = 0; t < threads; ++t) workers.emplace_back(work);
    } catch (const std::system_error&) {
        // No more threads to be had: those there are read the pieces.
    }
    if (workers.empty()) {
        Read(indexer);
        return indexer.Position();
    }
    const auto stopWorkers = [&] {
        {
            std::lock_guard lock(mutex);
            stop = true;
        }
        freed.notify_all();
        workers.clear();
    };

    const std::size_t batch = std::max<std::size_t>(ahead / 2, 1);
    bool unsent = false;  // slots were freed and the threads not yet told
    for (std::size_t i = 0; i < count; ++i) {
        PieceRead& piece = slots[i % ahead];
        {
            std::unique_lock lock(mutex);
            if (!piece.done && unsent) {
                freed.notify_all();
                unsent = false;
            }
            ready.wait(lock, [&] { return piece.done; });
        }
        if (!piece.whole) {
            stopWorkers();
            LastRead.again = true;
            indexer.ResumeAfterPieces(starts[i]);
            Read(indexer);
            return indexer.Position();
        }
        std::string_view texts = piece.texts;
        for (const Pending& message : piece.messages) indexer.FinishPending(message, texts);
        view.Yields(piece.yields);
        piece.Clear();
        // The threads are woken for a few freed slots at a time: each
        // wakeup may take the processor from this thread.
        {
            std::lock_guard lock(mutex);
            ++joined;
            unsent = joined % batch != 0;
        }
        if (!unsent) freed.notify_all();
    }
    stopWorkers();
    indexer.ResumeAfterPieces(starts[count]);
    Read(indexer);
    return indexer.Position();
}

// A full load: in pieces when the file is large and there are cores for
// them, else in sequence.  The position where reading ended.
FILEPOS ReadWhole(Indexer& indexer, MboxView& view) {
    LastRead = IndexSplitRead{};
    const unsigned cores = std::max(std::thread::hardware_concurrency(), 1u);
    int threads = Split.threads > 0 ? Split.threads : std::min(static_cast<int>(cores), kMostThreads);
    if (!Split.cuts.empty() && Split.threads == 0) threads = std::max(threads, 2);
    struct stat st {};
    const int fd = indexer.Descriptor();
    if (threads > 1 && fstat(fd, &st) == 0 && (!Split.cuts.empty() || st.st_size >= kPiecesFrom)) {
        const std::vector<FILEPOS> starts = PieceStarts(fd, static_cast<FILEPOS>(st.st_size));
        if (starts.size() > 1) {
            LastRead.pieces = static_cast<int>(starts.size());
            return ReadInPieces(indexer, view, fd, starts, std::min(threads, static_cast<int>(starts.size()) - 1));
        }
    }
    Read(indexer);
    return indexer.Position();
}

// A full load begins with an empty list, no marks and no copies.
void StartAnew(MboxView& view) {
    view.ResetList();
    ClearListedMarks();
    view.RemoveTemp();
}

std::string DirectoryText(const std::string& path) {
    struct stat st {};
    if (stat(path.c_str(), &st) != 0 || !S_ISDIR(st.st_mode)) return {};
    return path + " is a directory; Corvane reads mbox files.";
}

}  // namespace

// ------------------------------------------------------------ IndexMailbox

int IndexMailbox(const std::string& mailbox, int refresh, MboxView& view) {
    const bool growthOnly = refresh == kRefreshGrown;
    const FILEPOS lengthBefore = CurrentMailboxLength;
    view.BeginWait();
    MarksDropped = false;
    CurrentMailboxLength = GetFileLength(mailbox);
    Indexer indexer(view);
    const bool opened = indexer.Open(mailbox);
    const int listed = view.ListLines();
    // A refresh that may only append gives up, having changed nothing, where
    // another would index anew.
    const auto giveUp = [&] {
        CurrentMailboxLength = lengthBefore;
        view.EndWait();
        return kNotGrown;
    };
    Grown grown = Grown::FromStart;
    if (refresh != 0 && opened) {
        grown = CheckGrown(indexer.Descriptor(), listed);
        if (growthOnly && (grown == Grown::Changed || (grown == Grown::FromStart && listed > 0))) return giveUp();
        if (grown == Grown::Changed) {
            refresh = 0;
            MarksDropped = true;
        }
    }
    if (growthOnly && !opened) return giveUp();
    // What a refresh from the last messages on may rewrite, to be put back
    // should it give up.
    std::vector<MsgRecord> before;
    if (growthOnly && grown == Grown::FromResume)
        for (int i = Indexed.resume; i < listed; ++i) before.push_back(Messages[static_cast<std::size_t>(i)]);
    MsgCount = 0;
    if (refresh == 0) StartAnew(view);
    if (!opened) {
        Indexed = IndexedFile{};
        view.SetCounter(Counter::Messages, "  0 Messages");
        view.SetCounter(Counter::Read, "  0 Read");
        view.SetCounter(Counter::Deleted, "  0 Deleted");
        view.Failed();
        if (const std::string text = DirectoryText(mailbox); !text.empty()) view.Tell(text.c_str());
        return 0;
    }
    std::optional<Indexer> again;
    Indexer* reading = &indexer;
    FILEPOS end = 0;
    if (refresh != 0) {
        indexer.SetRefresh(true);
        indexer.SetListed(view.ListLines());
        if (grown == Grown::FromResume) {
            MsgCount = Indexed.resume;
            indexer.ResumeAt(Messages[static_cast<std::size_t>(MsgCount)].MsgStart);
        }
        Read(indexer);
        if (growthOnly && (indexer.LostListed() || CheckGrown(indexer.Descriptor(), listed) == Grown::Changed)) {
            // The file changed under the reading: the index goes back to
            // what it was, the lines read are dropped.
            for (std::size_t k = 0; k < before.size(); ++k)
                Messages.Set(static_cast<std::size_t>(Indexed.resume) + k, before[k]);
            MsgCount = listed;
            DropListedLines(listed);
            view.DropAdded();
            char text[32];
            std::snprintf(text, sizeof text, "%3d Messages", MsgCount);
            view.SetCounter(Counter::Messages, text);
            return giveUp();
        }
        // What the check could not see (a listed message gone or moved, the
        // file changed meanwhile): a full load after all.
        if (indexer.LostListed()) {
            refresh = 0;
            MarksDropped = true;
            MsgCount = 0;
            StartAnew(view);
            reading = &again.emplace(view);
            if (!again->Open(mailbox)) {
                Indexed = IndexedFile{};
                view.SetCounter(Counter::Messages, "  0 Messages");
                view.SetCounter(Counter::Read, "  0 Read");
                view.SetCounter(Counter::Deleted, "  0 Deleted");
                view.Failed();
                view.Tell(kMarksDropped);
                return 0;
            }
            Read(*again);
        }
        end = reading->Position();
    } else {
        end = ReadWhole(indexer, view);
    }
    KeepIndexed(reading->Descriptor(), end);
    char text[32];
    std::snprintf(text, sizeof text, "%3d Messages", MsgCount);
    view.SetCounter(Counter::Messages, text);
    if (refresh == 0) {
        view.SetCounter(Counter::Read, "  0 Read");
        view.SetCounter(Counter::Deleted, "  0 Deleted");
    }
    view.EndWait();
    if (MarksDropped) view.Tell(kMarksDropped);
    return 1;
}

void SetIndexSplit(IndexSplit split) { Split = std::move(split); }

IndexSplitRead LastIndexRead() { return LastRead; }

FILEPOS GetFileLength(const std::string& path) {
    const int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
    if (fd < 0) return 0;
    struct stat st {};
    const bool ok = fstat(fd, &st) == 0 && S_ISREG(st.st_mode);
    close(fd);
    return ok ? static_cast<FILEPOS>(st.st_size) : 0;
}

bool MailboxOnlyGrew(const std::string& mailbox) {
    BlockReader file;
    if (!file.Open(mailbox)) return false;
    return CheckGrown(file.Descriptor(), MsgCount) != Grown::Changed;
}

namespace {

// Indexing apart from the list: nothing shown, only the yield.
class ApartView : public MboxView {
public:
    explicit ApartView(const std::function<void()>& yield) : yield_(yield) {}
    void BeginWait() override {}
    void ResetList() override {}
    int ListLines() override { return 0; }
    void AddLine(const char*) override {}
    void SetCounter(Counter, const char*) override {}
    void Yield() override {
        if (yield_ && ++yields_ % kYieldEvery == 0) yield_();
    }
    void RemoveTemp() override {}
    void Failed() override {}
    void EndWait() override {}

private:
    static constexpr unsigned kYieldEvery = 256;
    const std::function<void()>& yield_;
    unsigned yields_ = 0;
};

// The message of `table` (of `count`) with the identity of `wanted`: the
// only one, or the one that stands where `wanted` stood; -1 when there is
// none or no telling which.
int FindIdentity(const RecordTable& table, int count, const MsgRecord& wanted) {
    int found = -1;
    int matches = 0;
    for (int i = 0; i < count; ++i) {
        const MsgRecord& r = table[static_cast<std::size_t>(i)];
        if (r.Identity != wanted.Identity) continue;
        if (r.MsgStart == wanted.MsgStart) return i;
        found = i;
        ++matches;
    }
    return matches == 1 ? found : -1;
}

}  // namespace

Located LocateMessages(const std::string& mailbox, const std::vector<int>& indexes, std::vector<MsgRecord>& records,
                       const std::function<void()>& yield) {
    records.clear();
    for (const int index : indexes) {
        if (index < 0 || index >= MsgCount || index >= static_cast<int>(Messages.size())) return Located::Lost;
        records.push_back(Messages[static_cast<std::size_t>(index)]);
    }
    if (MailboxOnlyGrew(mailbox)) return Located::Same;
    ApartView view(yield);
    RecordTable table;
    int count = 0;
    Indexer indexer(view, table, count);
    if (!indexer.Open(mailbox)) return Located::Lost;
    Read(indexer);
    for (MsgRecord& rec : records) {
        const int i = FindIdentity(table, count, rec);
        if (i < 0) return Located::Lost;
        rec = table[static_cast<std::size_t>(i)];
        rec.ReadCopy = rec.HeaderCopy = 0;
    }
    return Located::Moved;
}

int FindIndexed(const MsgRecord& wanted) { return FindIdentity(Messages, MsgCount, wanted); }
