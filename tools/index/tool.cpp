// What the tool's build needs besides the layer's core and the indexing
// module: the two routines of the shell that indexing calls, as the tool has
// them (it has no status bar, and it shows no message, so it has no
// temporary copies to remove), and the one service of the Qt backend that the
// core names (the tool is no copy of the program: there is none to ask).
#include "core/backend.h"
#include "shell/globals.h"

void SetStatusBar() {}
void RemoveTEMP() {}

namespace core {
bool AskFirstCopyToShow(const char*) { return false; }
}  // namespace core
