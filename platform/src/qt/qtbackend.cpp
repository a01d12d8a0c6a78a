// Placeholder until the Qt backend is written.
#include "core/backend.h"

namespace core {
std::unique_ptr<Backend> MakeQtBackend(int&, char**) { return nullptr; }
bool ClaimFirstCopy(const char*) { return true; }
bool AskFirstCopyToShow(const char*) { return false; }
}  // namespace core
