// What the widgets of the Qt backend may ask of it.
#pragma once

#include "core/backend.h"

class QObject;

namespace qtui {

// The property that names the window a widget shows.
inline constexpr const char* kHwndProperty = "corvaneHwnd";
HWND HwndOf(const QObject* widget);

// Whether the program's windows are on a Wayland compositor (Qt's
// platform plugin, whichever of its Wayland kinds); false before the
// application is made.
bool OnWayland();

class Host {
public:
    virtual ~Host() = default;

    // The user did something: queued for the core, never acted on here.
    // Safe from any thread (the input reaches the core on its own thread).
    virtual void Queue(core::Input input) = 0;

    // How the core wants a control painted (WM_CTLCOLOR, WM_PAINTICON).
    // During a yield the program is busy and nothing of its own may run, so
    // the last result is given again.
    virtual const core::PaintResult& PaintOf(HWND window) = 0;

    // True while a widget is being brought in step with the core: Qt's
    // signals then come from our own calls and are not the user's input.
    bool Applying() const { return applying_ > 0; }

    class Guard {
    public:
        explicit Guard(Host& host) : host_(host) { ++host_.applying_; }
        ~Guard() { --host_.applying_; }
        Guard(const Guard&) = delete;
        Guard& operator=(const Guard&) = delete;

    private:
        Host& host_;
    };

private:
    int applying_ = 0;
};

}  // namespace qtui
