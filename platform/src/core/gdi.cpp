// The little GDI the program draws with: device contexts that record what
// is drawn, stock brushes, fonts, icons, and the cursor.  A backend asks
// the core to paint a control (WM_CTLCOLOR) or a minimized window's icon
// (WM_PAINTICON) and shows what was recorded.
#include <cstdio>

#include "core/state.h"

namespace core {

namespace {

// The position in this table is the index GetStockObject takes, since InitStockObjects makes
// stockBrush[i] from entry i. Index 2, for example, gives the 0x808080 brush, so reordering the
// entries changes the colours callers get.
constexpr std::uint32_t kStockRgb[5] = {0xFFFFFF, 0xC0C0C0, 0x808080, 0x404040, 0x000000};
constexpr int kIconSize = 32;
constexpr int kSystemFont = 13;  // GetStockObject(SYSTEM_FONT)

HDC NewDc(HWND h) {
    auto dc = std::make_unique<DcObj>();
    dc->hwnd = h;
    dc->font = S().systemFont;
    return NewHandle(std::move(dc));
}

// A context of the window being painted hands what it recorded to the
// painter before it goes.
void CloseDc(HDC hdc) {
    State& s = S();
    auto* dc = FindAs<DcObj>(hdc, ObjType::Dc);
    if (!dc) return;
    // Operations are handed over at closing, not while drawing: of two contexts open on the
    // captured window, the one closed first comes first in the result. What was drawn for another
    // window is dropped with its context.
    if (s.capture && dc->hwnd == s.captureWindow)
        s.capture->insert(s.capture->end(), dc->ops.begin(), dc->ops.end());
    FreeHandle(hdc);
}

WORD CtlColorKind(Kind k) {
    switch (k) {
    case Kind::Edit: return CTLCOLOR_EDIT;
    case Kind::ListBox: return CTLCOLOR_LISTBOX;
    case Kind::Button: return CTLCOLOR_BTN;
    case Kind::Static: return CTLCOLOR_STATIC;
    default: return CTLCOLOR_DLG;
    }
}

// Redirects the drawing of one window into a vector for the length of a scope. The earlier target
// is saved before it is replaced and put back at the end, so a paint started inside another does
// not lose the outer one. The vector must outlive the object.
struct Capture {
    Capture(HWND h, std::vector<PaintOp>* ops) : window(S().captureWindow), saved(S().capture) {
        S().captureWindow = h;
        S().capture = ops;
    }
    ~Capture() {
        S().captureWindow = window;
        S().capture = saved;
    }
    HWND window;
    std::vector<PaintOp>* saved;
};

}  // namespace

// Must run before the first context is made, because NewDc copies systemFont into each one.
void InitStockObjects() {
    State& s = S();
    for (int i = 0; i < 5; ++i) {
        auto b = std::make_unique<BrushObj>();
        b->rgb = kStockRgb[i];
        s.stockBrush[i] = NewHandle(std::move(b));
    }
    auto f = std::make_unique<FontObj>();
    f->stock = true;
    f->lf.lfHeight = 16;
    f->lf.lfWeight = 700;
    std::snprintf(f->lf.lfFaceName, sizeof f->lf.lfFaceName, "%s", "System");
    s.systemFont = NewHandle(std::move(f));
    auto arrow = std::make_unique<CursorObj>();
    s.arrow = NewHandle(std::move(arrow));
    auto wait = std::make_unique<CursorObj>();
    wait->wait = true;
    s.wait = NewHandle(std::move(wait));
    s.cursor = s.arrow;
}

// The flag in `known` separates a black brush from a handle that is no brush, as both return 0. It
// must not be null.
std::uint32_t BrushRgb(HBRUSH h, bool* known) {
    auto* b = FindAs<BrushObj>(h, ObjType::Brush);
    *known = b != nullptr;
    return b ? b->rgb : 0;
}

std::vector<PaintOp> PaintIconic(HWND h) {
    std::vector<PaintOp> ops;
    Window* w = W(h);
    if (!w || !w->iconic) return ops;
    // Cleared before the message goes out, so a request set while the handler runs is not wiped
    // afterwards.
    w->iconPaintPending = false;
    {
        Capture capture(h, &ops);
        SendMessage(h, WM_PAINTICON, 0, 0);
    }
    // The handler may have destroyed the window, so the old pointer cannot be used again.
    w = W(h);
    if (!w) return ops;
    // Searched from the end because the last icon drawn lies on top: after icon A, a fill and icon
    // B, the window's icon becomes B. If none was drawn, the old one stays.
    for (auto it = ops.rbegin(); it != ops.rend(); ++it) {
        if (it->op != PaintOp::Icon) continue;
        if (it->icon != w->icon) {
            w->icon = it->icon;
            Notify(h, kIcon);
        }
        break;
    }
    return ops;
}

PaintResult Paint(HWND h) {
    PaintResult result;
    Window* w = W(h);
    if (!w) return result;
    // This test must come before the next, which a minimized top-level window would also pass and
    // so get WM_PAINT instead of WM_PAINTICON.
    if (!w->parent && w->iconic) {
        result.ops = PaintIconic(h);
        return result;
    }
    if (!w->parent || w->kind == Kind::Dialog) {
        Capture capture(h, &result.ops);
        SendMessage(h, WM_PAINT, 0, 0);
        return result;
    }
    HDC hdc = NewDc(h);
    LRESULT brush;
    {
        // The capture collects other contexts the parent opens and closes on this control; their
        // operations precede those of `hdc`.
        Capture capture(h, &result.ops);
        brush = SendMessage(w->parent, WM_CTLCOLOR, hdc, MAKELPARAM(static_cast<WORD>(h), CtlColorKind(w->kind)));
    }
    // If the parent released `hdc` itself, CloseDc has already delivered its operations and the
    // lookup fails, so nothing is added twice.
    if (auto* dc = FindAs<DcObj>(hdc, ObjType::Dc)) {
        result.ops.insert(result.ops.end(), dc->ops.begin(), dc->ops.end());
        result.transparentText = dc->bkMode == TRANSPARENT;
    }
    FreeHandle(hdc);
    if (brush) result.brushRgb = BrushRgb(static_cast<HBRUSH>(brush), &result.hasBrush);
    return result;
}

bool ViewFont(HFONT h, FontView* view) {
    auto* f = FindAs<FontObj>(h, ObjType::Font);
    if (!f || !view) return false;
    view->lf = f->lf;
    return true;
}

const char* const* IconXpm(HICON h) {
    auto* icon = FindAs<IconObj>(h, ObjType::Icon);
    return icon ? icon->xpm : nullptr;
}

}  // namespace core

using namespace core;

HDC BeginPaint(HWND h, PAINTSTRUCT* ps) {
    if (!W(h)) return 0;
    HDC hdc = NewDc(h);
    if (ps) {
        ps->hdc = hdc;
        ps->fErase = TRUE;
        GetClientRect(h, &ps->rcPaint);
    }
    return hdc;
}

void EndPaint(HWND, const PAINTSTRUCT* ps) {
    // Closing the context is what delivers a WM_PAINT handler's drawing to the capture Paint has
    // set up.
    if (ps) CloseDc(ps->hdc);
}

HDC GetDC(HWND h) { return h && !W(h) ? 0 : NewDc(h); }

int ReleaseDC(HWND, HDC hdc) {
    if (!FindAs<DcObj>(hdc, ObjType::Dc)) return 0;
    CloseDc(hdc);
    return 1;
}

HGDIOBJ GetStockObject(int which) {
    State& s = S();
    if (which >= 0 && which < 5) return s.stockBrush[which];
    if (which == kSystemFont) return s.systemFont;
    return 0;
}

int FillRect(HDC hdc, const RECT* rect, HBRUSH brush) {
    auto* dc = FindAs<DcObj>(hdc, ObjType::Dc);
    bool known = false;
    std::uint32_t rgb = BrushRgb(brush, &known);
    if (!dc || !rect || !known) return 0;
    // The colour is stored, not the brush handle, so the record stays valid after the brush is
    // gone.
    dc->ops.push_back(PaintOp{PaintOp::Fill, *rect, rgb, 0});
    return 1;
}

int SetBkMode(HDC hdc, int mode) {
    auto* dc = FindAs<DcObj>(hdc, ObjType::Dc);
    if (!dc || (mode != TRANSPARENT && mode != OPAQUE)) return 0;
    int previous = dc->bkMode;
    dc->bkMode = mode;
    return previous;
}

HFONT CreateFontIndirect(const LOGFONT* lf) {
    if (!lf) return 0;
    auto f = std::make_unique<FontObj>();
    f->lf = *lf;
    // The caller's face name may fill the whole array without a terminator.
    f->lf.lfFaceName[sizeof f->lf.lfFaceName - 1] = '\0';
    return NewHandle(std::move(f));
}

HGDIOBJ SelectObject(HDC hdc, HGDIOBJ obj) {
    auto* dc = FindAs<DcObj>(hdc, ObjType::Dc);
    if (!dc) return 0;
    if (FindAs<FontObj>(obj, ObjType::Font)) {
        HGDIOBJ previous = dc->font;
        dc->font = obj;
        return previous;
    }
    if (FindAs<BrushObj>(obj, ObjType::Brush)) {
        HGDIOBJ previous = dc->brush;
        dc->brush = obj;
        return previous;
    }
    return 0;
}

BOOL DrawIcon(HDC hdc, int x, int y, HICON icon) {
    auto* dc = FindAs<DcObj>(hdc, ObjType::Dc);
    if (!dc || !FindAs<IconObj>(icon, ObjType::Icon)) return FALSE;
    // The handle itself is kept, for PaintIconic to compare with the window's icon. Drawn at (10,
    // 20), the rectangle is 10, 20, 42, 52.
    dc->ops.push_back(PaintOp{PaintOp::Icon, RECT{x, y, x + kIconSize, y + kIconSize}, 0, icon});
    return TRUE;
}

HCURSOR LoadCursor(HINSTANCE instance, ResId res) {
    State& s = S();
    if (instance != 0 || !res.IsNumber()) return 0;  // the program has no cursors of its own
    if (res.Number() == IDC_ARROW) return s.arrow;
    if (res.Number() == IDC_WAIT) return s.wait;
    return 0;
}

HCURSOR SetCursor(HCURSOR cursor) {
    State& s = S();
    HCURSOR previous = s.cursor;
    // Setting the same cursor again does not reach the backend.
    if (cursor == previous) return previous;
    s.cursor = cursor;
    B().CursorChanged(cursor, cursor != 0 && cursor == s.wait);
    return previous;
}
