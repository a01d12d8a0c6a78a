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
#include <climits>
#include <optional>
#include <cstdio>
#include <cstring>
#include <string_view>

#include "lines.h"
#include "mailfile/blockio.h"
#include "mailbox/mailbox.h"
#include "mailbox/search.h"
#include "mime.h"

RecordTable Messages;
int MsgCount = 0;
FILEPOS CurrentMailboxLength = 0;
bool MarksDropped = false;

namespace {

constexpr std::size_t kRestChars = 255;     // a line's rest is read in pieces of this many characters
constexpr std::size_t kKeyWordMax = 12;     // "Return-Path:", the longest keyword
constexpr std::size_t kWindow = 4096;      // bytes a pass is read from when it fits
constexpr std::size_t kLookAhead = kRestChars + 2;  // a whole rest, with a CR LF at its end

// ------------------------------------------------------------ indexing

class Indexer {
public:
    explicit Indexer(MboxView& view) : view_(view) {}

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
    // A refresh found a listed message no longer where it was, or fewer
    // messages than the list holds.
    bool LostListed() const { return moved_ || MsgCount < listed_; }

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
    void Separator(FILEPOS at);
    void Finish(bool last);
    void SetCount();

    MboxView& view_;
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
    FILEPOS replyPos_ = 0;
    MsgRecord current_;
    std::string name_;
    std::string address_;  // the sender's, for Find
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
            HeaderLine(file_.Tell(), CheckKeyWord(std::string_view(p + i, j - i)), std::string_view(p + j, length - j));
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
    view_.Yield();
    if (!inHeader_ && lines_ < INT_MAX && ++lines_ % 10 == 0) view_.Yield();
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

    view_.Yield();
    if (!inHeader_ && lines_ < INT_MAX && ++lines_ % 10 == 0) view_.Yield();

    const bool from = WordIs(KeyWords[kKeyFrom]);
    if (from && start.lead && start.atLineStart && !inHeader_ && IsFromLine(rest))
        Separator(start.wordPos);  // a From_ line after an empty line
    else if (((from && !start.lead) || inHeader_) && wordLen_ <= kKeyWordMax)
        HeaderLine(pos, CheckKeyWord(std::string_view(word_, wordLen_)), rest);
    midLine_ = !rest.empty() && rest.back() != '\n';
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
        getaddress(address_, scratch_);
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
        address_.clear();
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
    view_.SetCounter(Counter::Messages, text_.Done());
}

// A shown text with its encoded words decoded.  Control characters, raw or
// decoded, become blanks, so that the line keeps its columns and paints
// nothing else; so do the characters that would turn or hide part of a
// name or subject.  The blanks in front of the text (the subject's leading
// blank) stay.
void DecodeShown(std::string& text) {
    if (text.find("=?") != std::string::npos) {
        const std::size_t lead = text.find_first_not_of(" \t");
        text = text.substr(0, lead) + mime::DecodeHeaderText(std::string_view(text).substr(lead));
    }
    text = mime::Printable(text, mime::Keep::Nothing, true, " ");
}

void Indexer::Finish(bool last) {
    strchopCR(subject_);
    DecodeShown(name_);
    DecodeShown(subject_);
    const std::size_t subjectAt = std::min(subject_.find_first_not_of(' '), subject_.size());
    KeepMessageTexts(static_cast<std::size_t>(MsgCount), name_, address_, std::string_view(subject_).substr(subjectAt));

    LineFields fields;
    fields.marks.state = refresh_ ? '*' : ' ';
    fields.number = static_cast<long>(MsgCount) + 1;
    fields.name = name_;
    fields.lastInFile = last;
    fields.date = date_;
    fields.subject = subject_;
    fields.lines = lines_;
    const char* line = BuildListLine(fields);

    const auto slot = static_cast<std::size_t>(MsgCount);
    if (slot >= Messages.size()) Messages.emplace_back();
    MsgRecord& record = Messages[slot];
    const bool newLine = !refresh_ || MsgCount >= listed_;
    if (!newLine && record.MsgStart != current_.MsgStart) moved_ = true;
    if (newLine) {
        view_.AddLine(line);
        AddListedLine(fields.marks);
        if (refresh_) ++listed_;
    }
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
    ++MsgCount;
}

void Indexer::End() {
    current_.MsgEnd = file_.Tell();  // the file's length when reading ended
    if (!anyMessage_) return;
    if (lines_ < INT_MAX) ++lines_;
    Finish(true);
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
    view.BeginWait();
    MarksDropped = false;
    CurrentMailboxLength = GetFileLength(mailbox);
    Indexer indexer(view);
    const bool opened = indexer.Open(mailbox);
    Grown grown = Grown::FromStart;
    if (refresh != 0 && opened) {
        grown = CheckGrown(indexer.Descriptor(), view.ListLines());
        if (grown == Grown::Changed) {
            refresh = 0;
            MarksDropped = true;
        }
    }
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
    if (refresh != 0) {
        indexer.SetRefresh(true);
        indexer.SetListed(view.ListLines());
        if (grown == Grown::FromResume) {
            MsgCount = Indexed.resume;
            indexer.ResumeAt(Messages[static_cast<std::size_t>(MsgCount)].MsgStart);
        }
        Read(indexer);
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
    } else {
        Read(indexer);
    }
    KeepIndexed(reading->Descriptor(), reading->Position());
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

FILEPOS GetFileLength(const std::string& path) {
    const int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
    if (fd < 0) return 0;
    struct stat st {};
    const bool ok = fstat(fd, &st) == 0 && S_ISREG(st.st_mode);
    close(fd);
    return ok ? static_cast<FILEPOS>(st.st_size) : 0;
}
