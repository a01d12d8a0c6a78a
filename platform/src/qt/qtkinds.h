// Small facts about windows and styles that the Qt backend's files share.
#pragma once

#include <chrono>
#include <cstdint>

#include "core/backend.h"

namespace qtui {

// The button types are numbers in the low bits, not flags, so callers compare the masked value for
// equality.
inline DWORD ButtonType(DWORD style) { return style & BS_TYPEMASK; }
inline DWORD StaticType(DWORD style) { return style & SS_TYPEMASK; }
// WS_CHILD with a null parent does not count as a child.
inline bool IsChild(const core::WindowView& view) { return (view.style & WS_CHILD) && view.parent; }
inline bool IsContainer(core::Kind kind) { return kind == core::Kind::Frame || kind == core::Kind::Dialog; }

// Counts from an arbitrary start, so only the difference between two readings means anything.
inline std::uint64_t SteadyNs() {
    return static_cast<std::uint64_t>(std::chrono::duration_cast<std::chrono::nanoseconds>(
                                          std::chrono::steady_clock::now().time_since_epoch())
                                          .count());
}

}  // namespace qtui
