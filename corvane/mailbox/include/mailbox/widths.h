// The list in a wider window: the name and subject columns widen with it,
// and every line is built again from the texts indexing kept.
#pragma once

#include "mailbox/listline.h"

// The widths for a list `extra` columns wider than its first width: the
// name takes a third of them, the subject the rest, each up to its most.
ListWidths WidthsFor(int extra);
// Builds every listed line again at `widths`, with its marks, into `view`.
void RelistLines(const ListWidths& widths, LineView& view);
