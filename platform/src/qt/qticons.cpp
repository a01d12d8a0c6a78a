#include "qt/qticons.h"

#include <QGuiApplication>
#include <QPalette>

#include <unordered_map>

#include <QColor>
#include <QPainter>

namespace qtui {

// The stock brushes are the desktop's colours: the 3-D face, its light
// and shadow edges, the dark shadow.  A dark theme's counters and status
// fields are then light text on its dark face, not on a fixed light grey.
QColor OpaqueColor(std::uint32_t rgb) {
    const QPalette palette = QGuiApplication::palette();
    switch (rgb & 0xFFFFFFu) {
        case 0xFFFFFF: return palette.color(QPalette::Light);
        case 0xC0C0C0: return palette.color(QPalette::Window);
        case 0x808080: return palette.color(QPalette::Dark);
        case 0x404040:
        case 0x000000: return palette.color(QPalette::Shadow);
        default: return QColor::fromRgb(static_cast<QRgb>(0xFF000000u | (rgb & 0xFFFFFFu)));
    }
}

QPixmap IconPixmap(HICON icon) {
    // Icons are registered once and never change: made once each.
    static std::unordered_map<HICON, QPixmap> made;
    const auto found = made.find(icon);
    if (found != made.end()) return found->second;
    const char* const* xpm = icon ? core::IconXpm(icon) : nullptr;
    QPixmap pixmap = xpm ? QPixmap(xpm) : QPixmap();
    if (!pixmap.isNull()) made.emplace(icon, pixmap);
    return pixmap;
}

void PaintRecorded(QPainter& painter, const core::PaintResult& result) {
    for (const core::PaintOp& op : result.ops) {
        const RECT& r = op.rect;
        if (op.op == core::PaintOp::Fill) {
            if (r.right > r.left && r.bottom > r.top) {
                painter.fillRect(QRect(r.left, r.top, r.right - r.left, r.bottom - r.top),
                                 OpaqueColor(op.rgb));
            }
        } else {
            const QPixmap pixmap = IconPixmap(op.icon);
            if (!pixmap.isNull()) painter.drawPixmap(r.left, r.top, pixmap);
        }
    }
}

HICON DrawnIcon(const core::PaintResult& result) {
    HICON drawn = 0;
    for (const core::PaintOp& op : result.ops) {
        if (op.op == core::PaintOp::Icon) drawn = op.icon;
    }
    return drawn;
}

}  // namespace qtui
