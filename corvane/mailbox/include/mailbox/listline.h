// The list line: one line of the panel's list a message, and the user's
// marks in its first three columns.  This module builds the lines, keeps
// the marks of every listed line, and changes them; the counters of read
// and deleted messages are counted from the marks it keeps, so they cannot
// disagree with the lines.  The text of the lines is held by the list that
// shows them; this module tells it each line's new text.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

// The columns of the marks.
constexpr int kDeletedMark = 0, kReadMark = 1, kStateMark = 2;

// The widths of the shown texts.
constexpr std::size_t kNameWidth = 18;
constexpr std::size_t kDateWidth = 6;
constexpr std::size_t kSubjectWidth = 35;
// How far they widen in a wider window.
constexpr std::size_t kMaxNameWidth = 32;
constexpr std::size_t kMaxSubjectWidth = 240;

// The name and subject columns the lines are built with: the widths above
// until the shell widens them for a wider window (widths.h).
struct ListWidths {
    std::size_t name = kNameWidth;
    std::size_t subject = kSubjectWidth;
    bool operator==(const ListWidths&) const = default;
};
extern ListWidths ShownWidths;

struct LineMarks {
    char deleted = ' ';  // 'd' marked deleted
    char read = ' ';     // 'r' read, 'R' replied to
    char state = ' ';    // '*' new since the last full load, 's' saved
    bool IsDeleted() const { return deleted == 'd'; }
    bool IsRead() const { return read == 'r' || read == 'R'; }
    bool operator==(const LineMarks&) const = default;
};

// What a line shows of its message.  Empty texts show as the line's
// defaults ("-- NO NAME --" and so on); longer ones are cut to their columns.
struct LineFields {
    LineMarks marks;
    long number = 0;        // counted from 1
    std::string_view name;  // the sender's name
    bool lastInFile = false;  // the last message names no sender without the leading blank
    std::string_view date;
    std::string_view subject;
    int lines = 0;  // the line count shown
};

// "%c%c%c%3ld-%-18s %-6s %-35s (%3d)": 74 characters while the numbers
// fit.  The text stays valid until the next call.
const char* BuildListLine(const LineFields& fields);

// The list that shows the lines: line `index`'s text, and its replacement.
class LineView {
public:
    virtual ~LineView() = default;
    virtual std::string Line(int index) = 0;
    virtual void Replace(int index, const std::string& line) = 0;
};

// What the user does to a line.
enum class MarkOp {
    Read,      // Mark: read, the state mark blanked
    Unread,    // UnRead: a read mark taken back; a replied line stays
    Delete,    // Delete: deleted, the state mark blanked
    Undelete,  // UnDelete: the delete mark taken back
    Shown,     // the read queue showed it: read, a '*' blanked
    Replied,   // a reply to it was sent: 'R', a '*' blanked
    Saved,     // Save wrote it to a file: 's'
};

// Changes the marks of listed line `index` and gives `view` the line's new
// text.  The buttons' marks write only the lines they change; the read
// queue, Reply and Save write their lines even when they already had that
// mark, so that those come back unselected as any replaced line does.
// True when the marks changed.
bool MarkLine(int index, MarkOp op, LineView& view);

// The marks of the listed lines, line i being message i.  Indexing keeps
// them: a full load starts them anew, and each line it adds brings its own.
void ClearListedMarks();
void AddListedLine(LineMarks marks);
// The lines beyond the first `keep` taken back (a refresh that gave up).
void DropListedLines(int keep);
int ListedLines();
// Blank marks for a line that is not listed.
LineMarks ListedMarks(int index);

// The counters of the panel: messages marked read or replied, and marked
// deleted.
int MsgRead();
int MsgDeleted();
