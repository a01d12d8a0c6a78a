// The user's private directories, and making a directory's entries
// durable.
#pragma once

#include <string>

namespace mailfile {

// Makes `path` a directory of this user's alone: made 0700 when missing; an
// existing one that is a link, not a directory or someone else's is
// refused, and one that others may enter is made 0700.  False when it
// cannot be had so.
bool MakePrivateDirectory(const std::string& path);

// The directory of the temporary files when TEMP is not set:
// $XDG_RUNTIME_DIR/corvane, or /tmp/corvane-UID without a runtime
// directory (or with a relative one), made private.  Empty when it cannot
// be had.  The program's temporary files and the viewer's copies of
// opened attachments live there.
std::string RuntimeDirectory();

// The directory of the commit's private files: $XDG_STATE_HOME/corvane
// (~/.local/state/corvane), made private when `make` is set; without it
// only an existing one of this user is named.  Empty when there is none.
std::string StateDirectory(bool make = true);

// Flushes the directory that holds `path`, so that a file made, renamed or
// removed there stays so after a crash.
bool SyncDirectoryOf(const std::string& path);

}  // namespace mailfile
