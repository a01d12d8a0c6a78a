// Attachments on disk: saved where the user says, or copied privately to be
// opened by the desktop's program for their type.
#pragma once

#include <string>
#include <string_view>
#include <sys/types.h>

namespace view {

// The sender's file name made safe as the last part of a path: no
// directories, no leading dots, no control characters and none that turn
// or hide text; at most 200 bytes, its extension kept; "attachment" when
// nothing is left.
std::string SafeFileName(std::string_view name);

// A regular file held open to be read as it is needed, also once its name
// is gone.
class RegularFile {
public:
    RegularFile() = default;
    RegularFile(const RegularFile&) = delete;
    RegularFile& operator=(const RegularFile&) = delete;
    ~RegularFile();

    // Empty on success, else why not (a FIFO or a device is not read at all).
    std::string Open(const std::string& path);
    int Descriptor() const { return fd_; }
    // Neither its size nor its time of change differ from when it was opened.
    bool Unchanged() const;

private:
    int fd_ = -1;
    off_t size_ = 0;
    long long modified_ = 0;  // ns
};

// Writes bytes to path through a new file beside it, renamed over it when
// complete; a new file is 0600.  Empty on success, else why not.
std::string SaveFile(const std::string& path, std::string_view bytes);

// Writes a private copy (0600, in a new 0700 directory in the
// user's private runtime directory, the program's own) named after the
// attachment.  Sets path; empty on success, else why not.
std::string WritePrivateCopy(std::string_view name, std::string_view bytes, std::string& path);

// Starts "PROGRAM PATH" (xdg-open, or the viewer itself) without a shell.
// Sets pid; empty on success, else why not.
std::string StartOpener(const std::string& program, const std::string& path, pid_t& pid);

// Removes a private copy and the directory made for it.
void RemovePrivateCopy(const std::string& path);

}  // namespace view
