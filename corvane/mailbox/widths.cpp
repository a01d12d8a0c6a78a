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
    widths.name = std::min(kNameWidth + more / 3, kMaxNameWidth);
    widths.subject = std::min(kSubjectWidth + (more - (widths.name - kNameWidth)), kMaxSubjectWidth);
    return widths;
}

void RelistLines(const ListWidths& widths, LineView& view) {
    ShownWidths = widths;
    const int count = std::min({ListedLines(), MsgCount, static_cast<int>(ExtraTexts.size()),
                                static_cast<int>(SubjectTexts.Size())});
    for (int i = 0; i < count; ++i) {
        const auto slot = static_cast<std::size_t>(i);
        LineFields fields;
        fields.marks = ListedMarks(i);
        fields.number = i + 1;
        fields.name = SenderName(slot);
        fields.lastInFile = i == MsgCount - 1;
        fields.date = ExtraTexts[slot].date;
        fields.subject = SubjectTexts.Get(slot);
        fields.lines = ExtraTexts[slot].lines;
        view.Replace(i, BuildListLine(fields));
    }
}
