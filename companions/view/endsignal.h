// The end of the viewer by a signal (the session ending, kill, Ctrl+C).
#pragma once

#include <functional>

class QObject;

namespace view {

// From now on SIGTERM, SIGHUP and SIGINT no longer end the program where
// it stands: `end` runs in the event loop instead (the program ends as its
// Close ends it, and the private copies of opened attachments go with the
// window).  The watch lives as long as owner.
void OnEndSignals(QObject* owner, std::function<void()> end);

}  // namespace view
