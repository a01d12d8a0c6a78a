// The list line, its marks and the counters counted from them.
#include <algorithm>
#include "mailbox/listline.h"

#include <vector>

#include "lines.h"

namespace {

// The last message of the file gets the form without the leading blank.
constexpr const char* kNoName = " -- NO NAME --";
constexpr const char* kNoNameLast = "-- NO NAME --";
constexpr const char* kNoDate = "??????";
constexpr const char* kNoSubject = "-- NO SUBJECT --";

// The marks of every listed line, and the counters, changed only by Store.
std::vector<LineMarks> Listed;
// Each counter equals the number of entries in Listed whose IsRead() or IsDeleted() holds, so the
// getters need no walk over the list.
int ReadCount = 0;
int DeletedCount = 0;

void Count(const LineMarks& marks, int sign) {
    if (marks.IsRead()) ReadCount += sign;
    if (marks.IsDeleted()) DeletedCount += sign;
}

// The old marks are taken out before the new ones are counted, so storing equal marks leaves the
// counters as they were. The index is not checked here.
void Store(std::size_t index, const LineMarks& marks) {
    Count(Listed[index], -1);
    Listed[index] = marks;
    Count(marks, +1);
}

// The marks after `op`; `marks` as they were when `op` changes nothing.
LineMarks Apply(LineMarks marks, MarkOp op) {
    switch (op) {
    case MarkOp::Read:
        // An 'R' becomes 'r' too, and the state is blanked; a message already at 'r' keeps its
        // state, such as 's'.
        if (marks.read != 'r') {
            marks.read = 'r';
            marks.state = ' ';
        }
        break;
    case MarkOp::Unread:
        // Only 'r' goes back to a blank; 'R' stays.
        if (marks.read == 'r') marks.read = ' ';
        break;
    case MarkOp::Delete:
        if (!marks.IsDeleted()) {
            marks.deleted = 'd';
            marks.state = ' ';
        }
        break;
    case MarkOp::Undelete: marks.deleted = ' '; break;
    case MarkOp::Shown:
        marks.read = 'r';
        if (marks.state == '*') marks.state = ' ';
        break;
    case MarkOp::Replied:
        marks.read = 'R';
        if (marks.state == '*') marks.state = ' ';
        break;
    case MarkOp::Saved: marks.state = 's'; break;
    }
    return marks;
}

}  // namespace

ListWidths ShownWidths;

// The result points into this thread's buffer and holds until the next call on the same thread.
const char* BuildListLine(const LineFields& f) {
    // Built by hand rather than with snprintf: this runs once a message, on
    // the hot path of indexing a large mailbox.
    thread_local LineBuilder text;  // lines may be built on several threads at once
    text.Clear();
    // These three characters must stand where MarkLine later overwrites them: kDeletedMark,
    // kReadMark and kStateMark.
    text.Char(f.marks.deleted);
    text.Char(f.marks.read);
    text.Char(f.marks.state);
    // Three is a least width: 7 gives "  7", while 1000 takes four columns and moves the rest
    // right.
    text.Number(f.number, 3);
    text.Char('-');
    text.Text(!f.name.empty() ? f.name : (f.lastInFile ? kNoNameLast : kNoName), ShownWidths.name);
    text.Char(' ');
    text.Text(!f.date.empty() ? f.date : kNoDate, kDateWidth);
    text.Char(' ');
    text.Text(!f.subject.empty() ? f.subject : kNoSubject, ShownWidths.subject);
    text.Text(" (");
    text.Number(f.lines, 3);
    text.Char(')');
    return text.Done();
}

bool MarkLine(int index, MarkOp op, LineView& view) {
    if (index < 0 || index >= ListedLines()) return false;
    const auto slot = static_cast<std::size_t>(index);
    const LineMarks after = Apply(Listed[slot], op);
    const bool changed = after != Listed[slot];
    // Shown, Replied and Saved write the line again even when the marks are equal, yet the result
    // is still false then.
    if (!changed && op != MarkOp::Shown && op != MarkOp::Replied && op != MarkOp::Saved) return false;
    Store(slot, after);
    std::string line = view.Line(index);
    // A shorter line is filled with blanks so that the write at kStateMark stays inside it.
    if (line.size() <= kStateMark) line.resize(kStateMark + 1, ' ');
    line[kDeletedMark] = after.deleted;
    line[kReadMark] = after.read;
    line[kStateMark] = after.state;
    view.Replace(index, line);
    return changed;
}

void ClearListedMarks() {
    // Swapping with an empty vector gives the memory back, which clear() need not do.
    std::vector<LineMarks>().swap(Listed);
    ReadCount = DeletedCount = 0;
}

void AddListedLine(LineMarks marks) {
    // Store needs an entry whose old marks it can take out.
    Listed.push_back(LineMarks{});
    Store(Listed.size() - 1, marks);
}

void DropListedLines(int keep) {
    // A negative `keep` empties the list; with five lines, a `keep` of 3 drops the last two.
    while (ListedLines() > std::max(keep, 0)) {
        Count(Listed.back(), -1);
        Listed.pop_back();
    }
}

int ListedLines() { return static_cast<int>(Listed.size()); }

LineMarks ListedMarks(int index) {
    return index >= 0 && index < ListedLines() ? Listed[static_cast<std::size_t>(index)] : LineMarks{};
}

int MsgRead() { return ReadCount; }
int MsgDeleted() { return DeletedCount; }
