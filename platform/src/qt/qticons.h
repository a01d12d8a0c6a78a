// Icons and recorded drawing, as Qt shows them.
#pragma once

#include <cstdint>

#include <QColor>
#include <QPixmap>

#include "core/backend.h"

class QPainter;

namespace qtui {

// A GDI colour 0xRRGGBB, which has no alpha: opaque; the stock brushes'
// colours are the desktop palette's (face, light, shadow, dark shadow).
QColor OpaqueColor(std::uint32_t rgb);

// The pixmap of a registered icon (from its XPM lines); null when unknown.
QPixmap IconPixmap(HICON icon);

// Replays what the program drew: its fills and its icons.
void PaintRecorded(QPainter& painter, const core::PaintResult& result);

// The icon a minimized window drew last (WM_PAINTICON), 0 when it drew none.
HICON DrawnIcon(const core::PaintResult& result);

}  // namespace qtui
