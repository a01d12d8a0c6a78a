// What the Qt backend tells an X11 desktop itself, where Qt's public
// interface has no word for it: the end of a launcher's startup, and the
// time of the user's action that brings a window forward.
#pragma once

#include <cstdint>
#include <string>

class QWidget;

namespace qtui {

// The time a startup id carries (its "_TIME<n>" ending), the X server's
// time of the user's action that started the program; 0 when it has none.
std::uint32_t StartupTime(const std::string& startupId);

// The startup message that ends the launch `startupId` names:
// "remove: ID=..." (the id quoted when it holds a quote or a backslash).
std::string StartupRemoveMessage(const std::string& startupId);

// A later start with `startupId` was answered by showing `window` (null
// when nothing was shown): the window is brought forward as of that
// start's user time, so that the window manager lets it come, and the
// launcher's startup is ended (its busy cursor stops).  Does nothing off
// X11.
void EndStartup(QWidget* window, const std::string& startupId);

}  // namespace qtui
