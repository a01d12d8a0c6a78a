/*
 * Moves attachment bytes between memory and disk, and reports failure as text, an empty string
 * meaning success. Saving goes through a temporary file and a rename, so a failed write leaves the
 * old file as it was. A copy to be opened gets a new directory of its own, in which the name is
 * cleaned but still recognisable; its path is then what the opener is started with and what the
 * removal takes at the end.
 */
#include "attachfile.h"

#include <fcntl.h>
#include <spawn.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "mailfile/blockio.h"
#include "mailfile/directory.h"
#include "mime.h"

extern char** environ;

namespace view {

namespace {

std::string Error(const char* what) { return std::string(what) + ": " + std::strerror(errno); }

}  // namespace

std::string SafeFileName(std::string_view name) {
    // Both kinds of slash count, so "C:\docs\a.pdf" gives "a.pdf" and "../.rc" gives "rc".
    const std::size_t slash = name.find_last_of("/\\");
    if (slash != std::string_view::npos) name.remove_prefix(slash + 1);
    while (!name.empty() && (name.front() == '.' || name.front() == ' ')) name.remove_prefix(1);
    std::string out = mime::Printable(name, mime::Keep::Nothing, true, "_");
    // Keep within the 255 bytes of a file name, with its extension, and
    // never cut inside a UTF-8 sequence.
    constexpr std::size_t kRoom = 200;
    if (out.size() > kRoom) {
        const std::size_t dot = out.rfind('.');
        // An ending of more than 16 bytes, dot included, is not taken as an extension. A 250-byte
        // name ending in ".pdf" keeps 196 bytes and those 4.
        const std::string ext = dot != std::string::npos && out.size() - dot <= 16 ? out.substr(dot) : "";
        // out[cut] is the first byte dropped; while it continues a character, the cut moves back
        // to that character's start.
        std::size_t cut = kRoom - ext.size();
        while (cut > 0 && (static_cast<unsigned char>(out[cut]) & 0xC0) == 0x80) --cut;
        out = out.substr(0, cut) + ext;
    }
    return out.empty() ? "attachment" : out;
}

RegularFile::~RegularFile() {
    if (fd_ >= 0) ::close(fd_);
}

std::string RegularFile::Open(const std::string& path) {
    // Not blocked by a FIFO that no one writes, and a device (/dev/zero) is
    // refused before it is read, as the mail program refuses them.
    const int fd = ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) return std::strerror(errno);
    struct stat st {};
    if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
        const bool dir = S_ISDIR(st.st_mode);
        ::close(fd);
        return dir ? "it is a directory" : "it is not a regular file";
    }
    // The earlier file is let go only now, so a failed Open leaves it in use.
    if (fd_ >= 0) ::close(fd_);
    fd_ = fd;
    size_ = st.st_size;
    modified_ = st.st_mtim.tv_sec * 1000000000LL + st.st_mtim.tv_nsec;
    return {};
}

// Asks the descriptor, not the path: another file renamed over the name goes unnoticed. False when
// nothing is open.
bool RegularFile::Unchanged() const {
    struct stat st {};
    return fd_ >= 0 && ::fstat(fd_, &st) == 0 && st.st_size == size_ &&
           st.st_mtim.tv_sec * 1000000000LL + st.st_mtim.tv_nsec == modified_;
}

std::string SaveFile(const std::string& path, std::string_view bytes) {
    const std::size_t slash = path.find_last_of('/');
    // The temporary file must share the directory, since rename does not cross file systems.
    // "a.txt" gives ".", "/a.txt" gives "" and so "/.corvane-view-XXXXXX".
    const std::string dir = slash == std::string::npos ? "." : slash == 0 ? "" : path.substr(0, slash);
    std::string temp = dir + "/.corvane-view-XXXXXX";
    std::vector<char> name(temp.begin(), temp.end());
    name.push_back('\0');
    const int fd = ::mkostemp(name.data(), O_CLOEXEC);  // 0600
    if (fd < 0) return Error("cannot write in its directory");
    temp = name.data();
    struct stat old {};
    const bool replaces = ::stat(path.c_str(), &old) == 0 && S_ISREG(old.st_mode);
    // Synced before the rename, so that a crash does not leave the name on a file whose data never
    // reached the disk.
    const bool written = mailfile::WriteAll(fd, bytes) && ::fsync(fd) == 0;
    const int writeErrno = errno;
    // The new file takes the old one's permissions without set-user-ID and set-group-ID: 04755
    // becomes 0755.
    if (replaces) ::fchmod(fd, old.st_mode & 07777 & ~static_cast<mode_t>(S_ISUID | S_ISGID));
    // close stands first in the test so that it also runs after a failed write.
    if (::close(fd) != 0 || !written) {
        errno = writeErrno ? writeErrno : errno;
        std::string why = Error("cannot write");
        ::unlink(temp.c_str());
        return why;
    }
    if (::rename(temp.c_str(), path.c_str()) != 0) {
        // The text is made before unlink, which may change errno.
        std::string why = Error("cannot replace it");
        ::unlink(temp.c_str());
        return why;
    }
    return {};
}

std::string WritePrivateCopy(std::string_view name, std::string_view bytes, std::string& path) {
    const std::string dir = mailfile::RuntimeDirectory();
    if (dir.empty()) return "there is no private directory for it";
    std::string holder = dir + "/view-XXXXXX";
    std::vector<char> buffer(holder.begin(), holder.end());
    buffer.push_back('\0');
    // With a directory for each copy, two attachments of the same name do not collide.
    if (!::mkdtemp(buffer.data())) return Error("cannot make a directory for it");  // 0700
    path = std::string(buffer.data()) + "/" + SafeFileName(name);
    const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
    if (fd < 0) return Error("cannot create it");
    const bool written = mailfile::WriteAll(fd, bytes);
    const int writeErrno = errno;
    if (::close(fd) != 0 || !written) {
        errno = writeErrno;
        std::string why = Error("cannot write it");
        ::unlink(path.c_str());
        return why;
    }
    return {};
}

std::string StartOpener(const std::string& program, const std::string& path, pid_t& pid) {
    std::vector<char*> argv = {const_cast<char*>(program.c_str()), const_cast<char*>(path.c_str()), nullptr};
    const int err = ::posix_spawnp(&pid, program.c_str(), nullptr, nullptr, argv.data(), environ);
    // posix_spawnp returns its error number and need not set errno. On success the caller has a
    // child to wait for.
    if (err != 0) return "cannot start " + program + ": " + std::string(std::strerror(err));
    return {};
}

// The file goes first because rmdir removes only an empty directory; one in which the opener left
// something stays.
void RemovePrivateCopy(const std::string& path) {
    ::unlink(path.c_str());
    const std::size_t slash = path.find_last_of('/');
    if (slash != std::string::npos) ::rmdir(path.substr(0, slash).c_str());
}

}  // namespace view
