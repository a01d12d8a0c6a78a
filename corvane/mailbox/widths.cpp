// Lines built again for other column widths.  Indexing kept what a line
// shows (search.h), so the mailbox is not read again.
#include "mailbox/widths.h"

#include <algorithm>

#include "mailbox/mailbox.h"
#include "mailbox/search.h"

ListWidths WidthsFor(int extra) {
    ListWidths widths;
    if (extra <= 0) return widths;
    const auto more = static_cast<std::size_t>(extra);
    // A third of the extra columns, rounded down, goes to the name and the rest to the subject: 10
    // extra give 3 and 7. What the name cannot take at its maximum passes to the subject.
    widths.name = std::min(kNameWidth + more / 3, kMaxNameWidth);
    widths.subject = std::min(kSubjectWidth + (more - (widths.name - kNameWidth)), kMaxSubjectWidth);
    return widths;
}

namespace {

// The shortest of the four counts, since ExtraTexts may run past the text tables while messages
// are being indexed again.
int LinesKept() {
    return std::min({ListedLines(), static_cast<int>(ExtraTexts.size()), static_cast<int>(SubjectTexts.Size()),
                     static_cast<int>(SenderTexts.Size())});
}

// `index` must be below LinesKept(): the extras are read unchecked.
const char* LineOf(int index) {
    const auto slot = static_cast<std::size_t>(index);
    const ShownExtras& extras = ExtraTexts[slot];
    LineFields fields;
    fields.marks = ListedMarks(index);
    fields.number = index + 1;
    fields.name = SenderName(slot);
    fields.lastInFile = extras.last;
    fields.date = ShownDate(slot);
    fields.subject = SubjectTexts.Get(slot);
    fields.lines = extras.lines;
    return BuildListLine(fields);
}

}  // namespace

void RelistLines(const ListWidths& widths, LineView& view) {
    // Set before the loop, as LineOf is handed no widths.
    ShownWidths = widths;
    const int count = std::min(LinesKept(), MsgCount);
    for (int i = 0; i < count; ++i) view.Replace(i, LineOf(i));
}

// An index out of range, negative included, gives an empty line.
const char* ListedLine(int index) { return index >= 0 && index < LinesKept() ? LineOf(index) : ""; }
