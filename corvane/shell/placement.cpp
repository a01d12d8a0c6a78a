// The main window's last place and size, kept apart from the settings file
// (whose format is fixed) in $XDG_STATE_HOME/corvane/window: one line,
// "LEFT TOP WIDTH HEIGHT MAXIMIZED".
#include <fcntl.h>
#include <unistd.h>

#include <cstdio>
#include <fstream>
#include <sstream>

#include "mailbox/mailbox.h"
#include "shell/globals.h"

namespace {

constexpr const char* kFileName = "/window";  // X11, and the test platforms
constexpr const char* kWaylandFileName = "/window-wayland";  // its own sizes: no frame is drawn for it
constexpr int kMaxSide = 20000;  // no screen is larger: a bigger figure is not ours

RECT Normal{};          // the window's rectangle when last neither maximized nor minimized
bool Maximized = false;
bool Known = false;

std::string PlacementFile() {
    const std::string dir = StateDirectory();
    if (dir.empty()) return std::string();
    return dir + (std::string(platform::DisplayKind()) == "wayland" ? kWaylandFileName : kFileName);
}

}  // namespace

void NotePlacement(HWND hwnd) {
    if (IsIconic(hwnd)) return;
    Maximized = IsZoomed(hwnd) != FALSE;
    if (!Maximized) GetWindowRect(hwnd, &Normal);
    Known = true;
}

bool LoadPlacement(RECT* rect, bool* maximized) {
    const std::string path = PlacementFile();
    if (path.empty()) return false;
    std::ifstream in(path);
    std::string line;
    if (!std::getline(in, line)) return false;
    std::istringstream fields(line);
    int left = 0, top = 0, width = 0, height = 0, zoomed = 0;
    if (!(fields >> left >> top >> width >> height >> zoomed)) return false;
    if (width <= 0 || height <= 0 || width > kMaxSide || height > kMaxSide || left < -kMaxSide ||
        left > kMaxSide || top < -kMaxSide || top > kMaxSide) {
        return false;
    }
    *rect = RECT{left, top, left + width, top + height};
    *maximized = zoomed != 0;
    return true;
}

void SavePlacement() {
    if (!Known) return;
    const std::string path = PlacementFile();
    if (path.empty()) return;
    char line[96];
    const int length = std::snprintf(line, sizeof line, "%d %d %d %d %d\n", static_cast<int>(Normal.left),
                                     static_cast<int>(Normal.top), static_cast<int>(Normal.right - Normal.left),
                                     static_cast<int>(Normal.bottom - Normal.top), Maximized ? 1 : 0);
    // Through a file of its own, renamed over the last one.
    const std::string temporary = path + ".tmp";
    unlink(temporary.c_str());
    const int fd = ::open(temporary.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
    if (fd < 0) return;
    const bool written = ::write(fd, line, static_cast<std::size_t>(length)) == length;
    if (::close(fd) != 0 || !written || std::rename(temporary.c_str(), path.c_str()) != 0) unlink(temporary.c_str());
}
