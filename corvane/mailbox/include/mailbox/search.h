// Finding messages: the sender and subject texts kept at indexing, and the
// search through them or through whole messages in the mailbox file.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "platform/platform.h"

// ------------------------------------------------------------ kept texts

// One short text a message, kept in large blocks that never move (a million
// messages grow it a block at a time, never holding two copies).  A text
// ends with a NUL byte in its block, so one search runs over a whole block
// and a match cannot reach into the next message's text.
class TextTable {
public:
    static constexpr std::size_t kBlock = std::size_t{1} << 20;
    static constexpr std::size_t kMaxText = 1024;  // longer texts are cut

    std::size_t Size() const { return refs_.size(); }
    void Append(std::string_view text);
    // Keeps the first `count` texts (a refresh reads the last ones again).
    void Truncate(std::size_t count);
    void Clear();
    std::string_view Get(std::size_t index) const;

    // The blocks and where each text stands, for a search over a block.
    std::size_t Blocks() const { return blocks_.size(); }
    std::string_view Block(std::size_t block) const;
    // The first text of block `block`, and the text at byte `offset` of it.
    std::size_t FirstOf(std::size_t block) const { return first_[block]; }
    std::size_t TextAt(std::size_t block, std::size_t offset) const;
    std::size_t BlockOf(std::size_t index) const { return refs_[index] >> kOffsetBits; }
    std::size_t OffsetOf(std::size_t index) const { return refs_[index] & (kBlock - 1); }

private:
    static constexpr unsigned kOffsetBits = 20;
    std::vector<std::unique_ptr<char[]>> blocks_;
    std::vector<std::size_t> used_;   // bytes used in each block
    std::vector<std::size_t> first_;  // the first text of each block
    std::vector<std::uint64_t> refs_;  // block << kOffsetBits | offset
};

// Kept at indexing, slot i for message i: the sender (the name as the list
// shows it, a line end, the address) and the subject, both decoded and whole.
extern TextTable SenderTexts;
extern TextTable SubjectTexts;
// What else a line shows, for building it when it is shown.
struct ShownExtras {
    char date[7] = {};  // the date column's text, when it fits (ShownDate)
    bool last = false;  // the message was the last in the file when it was listed
    int lines = 0;      // the line count shown
};
extern std::vector<ShownExtras> ExtraTexts;
// Called by indexing for message `index` (texts from `index` on are
// replaced); the subject as the line shows it, its leading blank kept.
// A message listed before that a refresh reads again (`listed`) keeps the
// date, count and place its line showed.
void KeepMessageTexts(std::size_t index, std::string_view name, std::string_view address, std::string_view subject,
                      std::string_view date, int lines, bool last, bool listed = false);
// The name and the subject of message `index` as the line shows them.
std::string_view SenderName(std::size_t index);
// What the date column of message `index` shows.
std::string_view ShownDate(std::size_t index);

// ------------------------------------------------------------ the search

enum class FindWhere { Sender, Subject, Message };

struct FindQuery {
    std::string text;
    FindWhere where = FindWhere::Sender;
    bool matchCase = false;
};

// The outcomes of a search, worded by FindOutcomeText.
enum class FindOutcome { Found, NotFound, Cancelled, NoText, Unreadable };
const char* FindOutcomeText(FindOutcome);

// Told how far a long search has come; false stops it (Cancel).
class FindProgress {
public:
    virtual ~FindProgress() = default;
    virtual bool Going(FILEPOS done, FILEPOS total) = 0;
};

// The first of messages from, from + 1, ... MsgCount - 1, then 0 ... from - 1
// that matches, into `found`.  Found, NotFound, Cancelled, NoText (an empty
// text), Unreadable (the mailbox cannot be read, for the whole message).
FindOutcome FindNextMessage(const std::string& mailbox, const FindQuery& query, int from, int& found,
                            FindProgress* progress);
// Every message that matches, ascending.  The same outcomes; Found when at
// least one does.
FindOutcome FindAllMessages(const std::string& mailbox, const FindQuery& query, std::vector<int>& found,
                            FindProgress* progress);

// A text searched for, ASCII letters folded unless case counts: exposed for
// its tests and the benchmark.
class Needle {
public:
    Needle(std::string_view text, bool matchCase);
    bool Empty() const { return text_.empty(); }
    // The first match in `hay`, or npos.
    std::size_t In(std::string_view hay) const;

private:
    std::string text_;  // folded when case does not count
    bool matchCase_;
};

// The text of a message as Find sees it: encoded words of its header and
// its text parts decoded (quoted-printable, base64), for a message whose
// header calls for it; empty otherwise, when its bytes are searched as they
// are.  `bytes` is the message from its separator line on.
bool NeedsDecoding(std::string_view header);
std::string DecodedForFind(std::string_view bytes);
