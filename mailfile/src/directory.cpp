#include "mailfile/directory.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>

namespace mailfile {

namespace {

std::string EnvValue(const char* name) {
    const char* value = std::getenv(name);
    return value != nullptr ? value : "";
}

}  // namespace

bool MakePrivateDirectory(const std::string& path) {
    if (::mkdir(path.c_str(), 0700) != 0 && errno != EEXIST) return false;
    struct stat st {};
    if (::lstat(path.c_str(), &st) != 0 || !S_ISDIR(st.st_mode) || st.st_uid != ::geteuid()) return false;
    return (st.st_mode & 077) == 0 || ::chmod(path.c_str(), 0700) == 0;
}

std::string RuntimeDirectory() {
    const std::string runtime = EnvValue("XDG_RUNTIME_DIR");
    struct stat st {};
    // A relative XDG_RUNTIME_DIR is not one (it would change with the
    // working directory).
    const std::string dir = runtime[0] == '/' && ::stat(runtime.c_str(), &st) == 0 && S_ISDIR(st.st_mode)
                                ? runtime + "/corvane"
                                : "/tmp/corvane-" + std::to_string(::geteuid());
    return MakePrivateDirectory(dir) ? dir : std::string();
}

std::string StateDirectory(bool make) {
    std::string base = EnvValue("XDG_STATE_HOME");
    if (base.empty() || base[0] != '/') {
        const std::string home = EnvValue("HOME");
        if (home.empty() || home[0] != '/') return {};
        base = home + "/.local/state";
    }
    const std::string dir = base + "/corvane";
    if (!make) {
        struct stat st {};
        return ::lstat(dir.c_str(), &st) == 0 && S_ISDIR(st.st_mode) && st.st_uid == ::geteuid() ? dir : std::string();
    }
    // Missing directories on the way are made the user's own.
    for (auto slash = base.find('/', 1); slash != std::string::npos; slash = base.find('/', slash + 1))
        ::mkdir(base.substr(0, slash).c_str(), 0700);
    ::mkdir(base.c_str(), 0700);
    return MakePrivateDirectory(dir) ? dir : std::string();
}

bool SyncDirectoryOf(const std::string& path) {
    const auto slash = path.rfind('/');
    const std::string dir = slash == std::string::npos ? "." : slash == 0 ? "/" : path.substr(0, slash);
    const int fd = ::open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0) return false;
    const bool synced = ::fsync(fd) == 0;
    ::close(fd);
    return synced;
}

}  // namespace mailfile
