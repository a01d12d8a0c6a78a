// The list in a wider window: the name and subject columns widen with it,
// and every line is built again from the texts indexing kept.
#pragma once

#include "mailbox/listline.h"

// The widths for a list `extra` columns wider than its first width: the
// name takes a third of them, the subject the rest, each up to its most.
ListWidths WidthsFor(int extra);
// Builds every listed line again at `widths`, with its marks, into `view`.
void RelistLines(const ListWidths& widths, LineView& view);
// Listed line `index` as the list shows it, built from the texts indexing
// kept and its marks at the present widths: a list that asks for its lines
// as it shows them needs no copy of them.  Empty when there is no such
// line.  The text stays valid until the next call on the same thread;
// several threads may build lines at once while nothing is indexed.
const char* ListedLine(int index);
