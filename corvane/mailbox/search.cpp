// Find: the sender and subject texts kept at indexing, searched in memory,
// and whole messages searched in the mailbox file, read in large runs of
// messages as the index found them.  A message whose header calls for it
// (encoded words, a base64 or quoted-printable body, several parts) is
// decoded before it is searched, so that what the user reads is what is
// found; every other message is searched as its bytes stand.
#include "mailbox/search.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <map>
#include <cstring>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include "lines.h"
#include "mailbox/mailbox.h"
#include "mailfile/blockio.h"
#include "mailfile/fromline.h"
#include "mailfile/header.h"
#include "mime.h"

TextTable SenderTexts;
TextTable SubjectTexts;
std::vector<ShownExtras> ExtraTexts;

namespace {
// Date columns of more bytes than ShownExtras holds (characters beyond
// ASCII in a date that is not one), by message.
std::map<std::size_t, std::string> LongDates;
constexpr char kLongDate = '\x01';
}  // namespace

// ------------------------------------------------------------ TextTable

void TextTable::Append(std::string_view text) {
    if (text.size() > kMaxText) {
        // Cut between characters: the line shows a text of UTF-8 by its
        // characters, and would show a cut one by its bytes.
        std::size_t cut = kMaxText;
        while (cut > kMaxText - 4 && (static_cast<unsigned char>(text[cut]) & 0xC0) == 0x80) --cut;
        text = text.substr(0, cut);
    }
    if (const std::size_t nul = text.find('\0'); nul != std::string_view::npos) text = text.substr(0, nul);
    const std::size_t need = text.size() + 1;
    if (blocks_.empty() || used_.back() + need > kBlock) {
        blocks_.push_back(std::make_unique_for_overwrite<char[]>(kBlock));  // only what is used is read
        used_.push_back(0);
        first_.push_back(refs_.size());
    }
    const std::size_t block = blocks_.size() - 1;
    char* at = blocks_[block].get() + used_[block];
    std::memcpy(at, text.data(), text.size());
    at[text.size()] = '\0';
    refs_.push_back(static_cast<std::uint64_t>(block) << kOffsetBits | used_[block]);
    used_[block] += need;
}

void TextTable::Truncate(std::size_t count) {
    if (count >= refs_.size()) return;
    if (count == 0) {
        Clear();
        return;
    }
    const std::size_t block = BlockOf(count);
    const std::size_t offset = OffsetOf(count);
    refs_.resize(count);
    // A block whose first text goes goes with it.
    const std::size_t keep = offset == 0 ? block : block + 1;
    blocks_.resize(keep);
    used_.resize(keep);
    first_.resize(keep);
    if (offset != 0) used_[block] = offset;
}

void TextTable::Clear() {
    blocks_.clear();
    used_.clear();
    first_.clear();
    refs_.clear();
}

std::string_view TextTable::Get(std::size_t index) const {
    if (index >= refs_.size()) return {};
    return std::string_view(blocks_[BlockOf(index)].get() + OffsetOf(index));
}

std::string_view TextTable::Block(std::size_t block) const { return {blocks_[block].get(), used_[block]}; }

std::size_t TextTable::TextAt(std::size_t block, std::size_t offset) const {
    const std::size_t last = block + 1 < first_.size() ? first_[block + 1] : refs_.size();
    const auto begin = refs_.begin() + static_cast<std::ptrdiff_t>(first_[block]);
    const auto end = refs_.begin() + static_cast<std::ptrdiff_t>(last);
    const std::uint64_t key = static_cast<std::uint64_t>(block) << kOffsetBits | offset;
    return static_cast<std::size_t>(std::upper_bound(begin, end, key) - refs_.begin()) - 1;
}

std::string_view SenderName(std::size_t index) {
    const std::string_view sender = SenderTexts.Get(index);
    return sender.substr(0, std::min(sender.find('\n'), sender.size()));
}

std::string_view ShownDate(std::size_t index) {
    if (index >= ExtraTexts.size()) return {};
    const ShownExtras& extras = ExtraTexts[index];
    if (extras.date[0] == kLongDate) {
        const auto found = LongDates.find(index);
        return found != LongDates.end() ? std::string_view(found->second) : std::string_view();
    }
    return {extras.date, strnlen(extras.date, sizeof extras.date)};
}

void KeepMessageTexts(std::size_t index, std::string_view name, std::string_view address, std::string_view subject,
                      std::string_view date, int lines, bool last, bool listed) {
    SenderTexts.Truncate(index);
    SubjectTexts.Truncate(index);
    // The extras of the lines after it are theirs to keep or replace in turn.
    if (!(listed && index < ExtraTexts.size())) {
        ExtraTexts.resize(index);
        if (!LongDates.empty()) LongDates.erase(LongDates.lower_bound(index), LongDates.end());
        ShownExtras& extras = ExtraTexts.emplace_back();
        // What the column shows of it: its first columns, whole characters.
        if (date.size() > kDateWidth) date = date.substr(0, FirstColumns(date, kDateWidth).bytes);
        if (date.size() <= sizeof extras.date && date.find(kLongDate) == std::string_view::npos) {
            std::copy(date.begin(), date.end(), extras.date);
        } else {
            extras.date[0] = kLongDate;
            LongDates[index] = std::string(date);
        }
        extras.lines = lines;
        extras.last = last;
    }
    static std::string sender;  // its room used again, message after message
    sender.clear();
    sender.append(name);
    sender += '\n';
    sender.append(address);
    SenderTexts.Append(sender);
    SubjectTexts.Append(subject);
}

// ------------------------------------------------------------ Needle

namespace {

constexpr unsigned char Fold(unsigned char c) { return c >= 'A' && c <= 'Z' ? static_cast<unsigned char>(c + 32) : c; }
constexpr unsigned char Upper(unsigned char c) { return c >= 'a' && c <= 'z' ? static_cast<unsigned char>(c - 32) : c; }

bool EqualFolded(const char* a, const char* folded, std::size_t n) {
    for (std::size_t i = 0; i < n; ++i)
        if (Fold(static_cast<unsigned char>(a[i])) != static_cast<unsigned char>(folded[i])) return false;
    return true;
}

// The first place where `folded` (lower case) stands in `hay`, either case.
// Sixteen places at a time are tested on the first and the last character
// of the text, and only those that pass both are compared whole.
std::size_t FindFolded(std::string_view hay, std::string_view folded) {
    const std::size_t m = folded.size();
    const std::size_t n = hay.size();
    if (m > n) return std::string_view::npos;
    const char* h = hay.data();
    const auto first = static_cast<unsigned char>(folded[0]);
    const auto last = static_cast<unsigned char>(folded[m - 1]);
    std::size_t i = 0;
#if defined(__SSE2__)
    const __m128i f1 = _mm_set1_epi8(static_cast<char>(first));
    const __m128i f2 = _mm_set1_epi8(static_cast<char>(Upper(first)));
    const __m128i l1 = _mm_set1_epi8(static_cast<char>(last));
    const __m128i l2 = _mm_set1_epi8(static_cast<char>(Upper(last)));
    for (; i + m - 1 + 16 <= n; i += 16) {
        const __m128i a = _mm_loadu_si128(reinterpret_cast<const __m128i*>(h + i));
        const __m128i b = _mm_loadu_si128(reinterpret_cast<const __m128i*>(h + i + m - 1));
        const __m128i fa = _mm_or_si128(_mm_cmpeq_epi8(a, f1), _mm_cmpeq_epi8(a, f2));
        const __m128i lb = _mm_or_si128(_mm_cmpeq_epi8(b, l1), _mm_cmpeq_epi8(b, l2));
        auto mask = static_cast<unsigned>(_mm_movemask_epi8(_mm_and_si128(fa, lb)));
        while (mask != 0) {
            const auto bit = static_cast<std::size_t>(__builtin_ctz(mask));
            if (m <= 2 || EqualFolded(h + i + bit + 1, folded.data() + 1, m - 2)) return i + bit;
            mask &= mask - 1;
        }
    }
#endif
    for (; i + m <= n; ++i)
        if (Fold(static_cast<unsigned char>(h[i])) == first && EqualFolded(h + i, folded.data(), m)) return i;
    return std::string_view::npos;
}

}  // namespace

Needle::Needle(std::string_view text, bool matchCase) : text_(text), matchCase_(matchCase) {
    if (!matchCase_)
        for (char& c : text_) c = static_cast<char>(Fold(static_cast<unsigned char>(c)));
}

std::size_t Needle::In(std::string_view hay) const {
    if (text_.empty()) return 0;
    if (!matchCase_) return FindFolded(hay, text_);
    const void* at = memmem(hay.data(), hay.size(), text_.data(), text_.size());
    return at == nullptr ? std::string_view::npos
                         : static_cast<std::size_t>(static_cast<const char*>(at) - hay.data());
}

// ------------------------------------------------------------ decoding

namespace {

bool StartsNoCase(std::string_view s, std::string_view prefix) {
    if (s.size() < prefix.size()) return false;
    for (std::size_t i = 0; i < prefix.size(); ++i)
        if (Fold(static_cast<unsigned char>(s[i])) != static_cast<unsigned char>(prefix[i])) return false;
    return true;
}

bool ContainsNoCase(std::string_view s, std::string_view lower) { return FindFolded(s, lower) != std::string_view::npos; }

// The field that begins at `at` with its continuation lines; `at` moves past it.
std::string_view Field(std::string_view header, std::size_t& at) {
    const std::size_t begin = at;
    for (;;) {
        const std::size_t nl = header.find('\n', at);
        at = nl == std::string_view::npos ? header.size() : nl + 1;
        if (at >= header.size() || !mailfile::IsContinuationLine(header.substr(at))) break;
    }
    return header.substr(begin, at - begin);
}

}  // namespace

bool NeedsDecoding(std::string_view header) {
    if (header.find("=?") != std::string_view::npos) return true;
    std::size_t at = 0;
    while (at < header.size()) {
        const char c = header[at];
        if (c != 'C' && c != 'c') {
            const std::size_t nl = header.find('\n', at);
            if (nl == std::string_view::npos) break;
            at = nl + 1;
            continue;
        }
        const std::string_view field = Field(header, at);
        if (StartsNoCase(field, "content-type:")) {
            if (ContainsNoCase(field, "multipart/") || ContainsNoCase(field, "message/")) return true;
        } else if (StartsNoCase(field, "content-transfer-encoding:")) {
            if (ContainsNoCase(field, "base64") || ContainsNoCase(field, "quoted-printable")) return true;
        }
    }
    return false;
}

std::string DecodedForFind(std::string_view bytes) {
    // The separator line and control lines are the mailbox's, not the message's.
    const std::string_view message = mailfile::WithoutSeparatorLines(bytes);
    const mime::Message parsed = mime::ParseMessage(message);
    std::string text;
    // The raw header still matches on what is not encoded (addresses, dates).
    std::size_t headerEnd = message.find("\n\n");
    if (const std::size_t crlf = message.find("\r\n\r\n"); crlf < headerEnd) headerEnd = crlf;
    text.append(message.substr(0, std::min(headerEnd, message.size())));
    for (const std::string* field : {&parsed.from, &parsed.to, &parsed.cc, &parsed.subject}) {
        text += '\n';
        text += *field;
    }
    text += '\n';
    text += parsed.text;
    for (const mime::Attachment& attachment : parsed.attachments) {
        text += '\n';
        text += attachment.name;
    }
    return text;
}

// ------------------------------------------------------------ searching

namespace {

// The messages that match, from `first` up to (not including) `last`, in a
// table of texts: one search per block.
void SearchTexts(const TextTable& table, const Needle& needle, std::size_t first, std::size_t last, bool one,
                 std::vector<int>& out) {
    if (first >= last || first >= table.Size()) return;
    last = std::min(last, table.Size());
    for (std::size_t block = table.BlockOf(first); block < table.Blocks(); ++block) {
        const std::string_view bytes = table.Block(block);
        std::size_t at = block == table.BlockOf(first) ? table.OffsetOf(first) : 0;
        while (at < bytes.size()) {
            const std::size_t hit = needle.In(bytes.substr(at));
            if (hit == std::string_view::npos) break;
            const std::size_t index = table.TextAt(block, at + hit);
            if (index >= last) return;
            out.push_back(static_cast<int>(index));
            if (one) return;
            // On to the next text: past the NUL that ends this one.
            at = table.OffsetOf(index) + table.Get(index).size() + 1;
        }
    }
}

const TextTable& TableFor(FindWhere where) { return where == FindWhere::Sender ? SenderTexts : SubjectTexts; }

// The mailbox, read a run of messages at a time.
class MessageReader {
public:
    static constexpr FILEPOS kRun = FILEPOS{8} << 20;  // bytes read at once, unless one message is longer

    ~MessageReader() {
        if (fd_ >= 0) close(fd_);
    }
    bool Open(const std::string& path) {
        fd_ = open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
        if (fd_ < 0) return false;
        struct stat st {};
        if (fstat(fd_, &st) != 0 || !S_ISREG(st.st_mode)) return false;
        size_ = static_cast<FILEPOS>(st.st_size);
        return true;
    }
    // Reads messages from `first` on, as many as fit a run (at least one),
    // but not `last` or beyond; the bytes of message i are Message(i).
    int ReadRun(int first, int last) {
        from_ = Messages[static_cast<std::size_t>(first)].MsgStart;
        int next = first + 1;
        while (next < last && Messages[static_cast<std::size_t>(next)].MsgEnd - from_ <= kRun) ++next;
        const FILEPOS to = std::min(Messages[static_cast<std::size_t>(next - 1)].MsgEnd, size_);
        const auto length = static_cast<std::size_t>(std::max<FILEPOS>(0, to - from_));
        if (buffer_.size() < length) buffer_.resize(length);
        got_ = mailfile::ReadUpTo(fd_, from_, buffer_.data(), length);
        return next;
    }
    std::string_view Bytes(FILEPOS from, FILEPOS to) const {
        const FILEPOS a = std::clamp<FILEPOS>(from - from_, 0, static_cast<FILEPOS>(got_));
        const FILEPOS b = std::clamp<FILEPOS>(to - from_, a, static_cast<FILEPOS>(got_));
        return {buffer_.data() + a, static_cast<std::size_t>(b - a)};
    }

private:
    int fd_ = -1;
    FILEPOS size_ = 0;
    FILEPOS from_ = 0;
    std::size_t got_ = 0;
    std::vector<char> buffer_;
};

bool MessageMatches(const MessageReader& reader, const MsgRecord& rec, const Needle& needle) {
    const std::string_view bytes = reader.Bytes(rec.MsgStart, rec.MsgEnd);
    const FILEPOS headerEnd = rec.BodyPos > rec.MsgStart ? rec.BodyPos : rec.MsgEnd;
    const std::string_view header = reader.Bytes(rec.MsgStart, headerEnd);
    if (!NeedsDecoding(header)) return needle.In(bytes) != std::string_view::npos;
    return needle.In(DecodedForFind(bytes)) != std::string_view::npos;
}

// Messages first .. last - 1 of the mailbox; `done` counts the bytes
// searched for the progress.
FindOutcome SearchFile(MessageReader& reader, const Needle& needle, int first, int last, bool one,
                       std::vector<int>& out, FindProgress* progress, FILEPOS& done, FILEPOS total) {
    for (int i = first; i < last;) {
        if (progress != nullptr && !progress->Going(done, total)) return FindOutcome::Cancelled;
        const int next = reader.ReadRun(i, last);
        for (; i < next; ++i) {
            const MsgRecord& rec = Messages[static_cast<std::size_t>(i)];
            done += rec.MsgEnd - rec.MsgStart;
            if (MessageMatches(reader, rec, needle)) {
                out.push_back(i);
                if (one) return FindOutcome::Found;
            }
        }
    }
    return out.empty() ? FindOutcome::NotFound : FindOutcome::Found;
}

FILEPOS Span(int first, int last) {
    if (first >= last) return 0;
    return Messages[static_cast<std::size_t>(last - 1)].MsgEnd - Messages[static_cast<std::size_t>(first)].MsgStart;
}

// Messages `first` to `last` - 1, then (when `wrap`) 0 to `first` - 1.
FindOutcome Search(const std::string& mailbox, const FindQuery& query, int first, bool one, std::vector<int>& out,
                   FindProgress* progress) {
    if (query.text.empty()) return FindOutcome::NoText;
    const int count = std::min<int>(MsgCount, static_cast<int>(Messages.size()));
    first = count == 0 ? 0 : std::clamp(first, 0, count - 1);
    const Needle needle(query.text, query.matchCase);
    if (query.where != FindWhere::Message) {
        const TextTable& table = TableFor(query.where);
        SearchTexts(table, needle, static_cast<std::size_t>(first), static_cast<std::size_t>(count), one, out);
        if (!(one && !out.empty())) SearchTexts(table, needle, 0, static_cast<std::size_t>(first), one, out);
        return out.empty() ? FindOutcome::NotFound : FindOutcome::Found;
    }
    if (count == 0) return FindOutcome::NotFound;
    MessageReader reader;
    if (!reader.Open(mailbox)) return FindOutcome::Unreadable;
    FILEPOS done = 0;
    const FILEPOS total = Span(0, count);
    FindOutcome outcome = SearchFile(reader, needle, first, count, one, out, progress, done, total);
    if (outcome == FindOutcome::Cancelled || (one && outcome == FindOutcome::Found)) return outcome;
    std::vector<int> before;
    outcome = SearchFile(reader, needle, 0, first, one, before, progress, done, total);
    if (outcome == FindOutcome::Cancelled) return outcome;
    out.insert(out.begin(), before.begin(), before.end());  // ascending
    return out.empty() ? FindOutcome::NotFound : FindOutcome::Found;
}

}  // namespace

FindOutcome FindNextMessage(const std::string& mailbox, const FindQuery& query, int from, int& found,
                            FindProgress* progress) {
    std::vector<int> hits;
    const FindOutcome outcome = Search(mailbox, query, from, true, hits, progress);
    if (outcome == FindOutcome::Found) found = hits.front();
    return outcome;
}

FindOutcome FindAllMessages(const std::string& mailbox, const FindQuery& query, std::vector<int>& found,
                            FindProgress* progress) {
    found.clear();
    FindOutcome outcome = Search(mailbox, query, 0, false, found, progress);
    if (outcome != FindOutcome::Found && outcome != FindOutcome::NotFound) found.clear();
    return outcome;
}

const char* FindOutcomeText(FindOutcome outcome) {
    switch (outcome) {
    case FindOutcome::Found: return "";
    case FindOutcome::NotFound: return "No message matches the text.";
    case FindOutcome::Cancelled: return "";
    case FindOutcome::NoText: return "Type the text to find.";
    case FindOutcome::Unreadable: return "The mailbox cannot be read.";
    }
    return "";
}
