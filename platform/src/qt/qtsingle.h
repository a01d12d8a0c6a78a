// One copy of the program per user session: a lock and a local socket in
// the user's runtime directory.
#pragma once

#include <string>

namespace qtui {

// $XDG_RUNTIME_DIR/corvane, or /tmp/corvane-UID without a runtime directory;
// made with mode 0700 and checked to be this user's own directory (not a
// link).  Empty when no such directory can be had.
std::string RuntimeDirectory();

// The socket the first copy listens on, once it has claimed the lock; empty
// before, or when this process is not the first copy.
const std::string& FirstCopySocket();

// The reply the first copy gives to a request.
inline constexpr const char* kShowRequest = "show\n";
inline constexpr const char* kShowReply = "ok\n";

}  // namespace qtui
