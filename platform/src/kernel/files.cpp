// File existence, opening and seeking, with 64-bit positions.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cstring>

#include "platform/platform.h"

namespace {

// Codes stored in nErrCode, which OpenFile sets only on its failing paths; on success it stays
// zero from the reset at the start.
constexpr WORD kNotFound = 2;
constexpr WORD kPathNotFound = 3;
constexpr WORD kAccessDenied = 5;

// Errors outside the two named cases, such as EMFILE or ELOOP, are also reported as access denied.
WORD ErrorCode(int err) {
    switch (err) {
    case ENOENT: return kNotFound;
    case ENOTDIR: return kPathNotFound;
    default: return kAccessDenied;
    }
}

void KeepPath(OFSTRUCT* of, const char* name) {
    char full[PATH_MAX];
    // realpath fails for a file that does not exist, so the name is then kept as it was given.
    const char* path = realpath(name, full) ? full : name;
    std::size_t n = std::min(std::strlen(path), sizeof of->szPathName - 1);
    std::memcpy(of->szPathName, path, n);
    of->szPathName[n] = '\0';
}

}  // namespace

// OF_EXIST opens the file and closes it again.  A directory is no file; a
// device or a pipe is opened without waiting for a writer.
HFILE OpenFile(LPCSTR name, OFSTRUCT* of, UINT style) {
    OFSTRUCT local;
    if (!of) of = &local;
    *of = OFSTRUCT{};
    // cBytes is a single byte: without the cap, a structure of 264 bytes would be recorded as 8.
    of->cBytes = static_cast<BYTE>(std::min<std::size_t>(sizeof(OFSTRUCT), 255));
    of->fFixedDisk = 1;
    if (!name || !*name) {
        of->nErrCode = kNotFound;
        return HFILE_ERROR;
    }
    KeepPath(of, name);
    struct stat st;
    if (stat(name, &st) != 0) {
        of->nErrCode = ErrorCode(errno);
        return HFILE_ERROR;
    }
    if (S_ISDIR(st.st_mode)) {
        of->nErrCode = kAccessDenied;
        return HFILE_ERROR;
    }
    // The low two bits of style choose the access: 1 writes, 2 does both, 0 and 3 read.
    int access = (style & 3) == 1 ? O_WRONLY : (style & 3) == 2 ? O_RDWR : O_RDONLY;
    int fd = open(name, access | O_CLOEXEC | O_NONBLOCK);
    if (fd < 0) {
        of->nErrCode = ErrorCode(errno);
        return HFILE_ERROR;
    }
    if (style & OF_EXIST) {
        close(fd);
        // The number is already closed here. It only says that the open worked, and a later open
        // may get the same number.
        return fd;
    }
    // O_NONBLOCK was for the open alone; with it cleared, reads from a pipe or device wait for
    // data again.
    fcntl(fd, F_SETFL, fcntl(fd, F_GETFL) & ~O_NONBLOCK);
    return fd;
}

FILEPOS _llseek(HFILE fd, FILEPOS offset, int origin) {
    // An origin other than 0, 1 or 2 becomes -1 and is refused before lseek is called.
    int whence = origin == 0 ? SEEK_SET : origin == 1 ? SEEK_CUR : origin == 2 ? SEEK_END : -1;
    if (fd < 0 || whence < 0) return -1;
    off_t r = lseek(fd, static_cast<off_t>(offset), whence);
    return r < 0 ? -1 : static_cast<FILEPOS>(r);
}

HFILE _lclose(HFILE fd) {
    if (fd < 0) return HFILE_ERROR;
    return close(fd) == 0 ? 0 : HFILE_ERROR;
}
