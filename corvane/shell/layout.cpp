// The main window's layout when it is sized: the panel fills the window,
// the list takes the room the window gained, the counters bar widens above
// it, and the buttons and status fields stay below it, widening with it.
// Below the size the program opens at, nothing shrinks: the panel is cut.
#include <algorithm>
#include <array>
#include <vector>

#include "mailbox/widths.h"
#include "shell/globals.h"

namespace {

constexpr int kButtonColumns = 6;

// The panel's controls where the template put them, in the panel's client
// pixels, and the panel's own size then.
struct Placed {
    int id;
    RECT rect;
};
std::vector<Placed> Original;
int PanelWidth0 = 0, PanelHeight0 = 0;  // the panel's outer size as made
int ClientWidth0 = 0, ClientHeight0 = 0;  // the main window's client size as first sized
ListWidths WantedWidths;  // the columns for the list's present width
constexpr int kLineColumns = 74;  // a line at the list's first width
constexpr UINT kRelistDelay = 150;  // ms after the last size change

constexpr std::array kButtons{IDC_READ,   IDC_HEADER, IDC_MARK,    IDC_UNREAD, IDC_DELETE, IDC_UNDELETE,
                              IDC_MAIL,   IDC_REPLY,  IDC_FORWARD, IDC_RELOAD, IDC_SAVE,   IDC_WRITE};
constexpr std::array kBelow{IDC_PATHFRAME, IDC_USERFRAME, IDC_DATEFRAME, IDC_USERNAME, IDC_MAILBOX, IDC_DATE};

bool Among(int id, const auto& ids) { return std::find(ids.begin(), ids.end(), id) != ids.end(); }

RECT ClientRectOf(HWND control) {
    RECT r;
    GetWindowRect(control, &r);
    POINT corner{r.left, r.top};
    ScreenToClient(hWndList, &corner);
    return RECT{corner.x, corner.y, corner.x + (r.right - r.left), corner.y + (r.bottom - r.top)};
}

// Where a control goes when the panel is dx wider and dy taller.
RECT Moved(const Placed& c, int dx, int dy) {
    RECT r = c.rect;
    auto shift = [&r](int x, int y) { r.left += x, r.right += x, r.top += y, r.bottom += y; };
    if (c.id == IDC_LIST) {
        r.right += dx, r.bottom += dy;
    } else if (c.id == IDC_COUNTBAR) {
        r.right += dx;
    } else if (c.id == IDC_READCOUNT) {
        shift(dx / 2, 0);
    } else if (c.id == IDC_DELCOUNT) {
        shift(dx, 0);
    } else if (Among(c.id, kButtons)) {
        // Six columns of two: each column a sixth of the extra width wider.
        const int column = static_cast<int>(std::find(kButtons.begin(), kButtons.end(), c.id) - kButtons.begin()) / 2;
        const int left = dx * column / kButtonColumns, right = dx * (column + 1) / kButtonColumns;
        r.left += left, r.right += right;
        shift(0, dy);
    } else if (Among(c.id, kBelow)) {
        // The mailbox's path takes the extra width: it is the long text.
        if (c.id == IDC_PATHFRAME || c.id == IDC_MAILBOX) r.right += dx;
        shift(0, dy);
    }
    return r;
}

}  // namespace

void RememberPanelLayout() {
    Original.clear();
    RECT panel;
    GetWindowRect(hWndList, &panel);
    PanelWidth0 = panel.right - panel.left;
    PanelHeight0 = panel.bottom - panel.top;
    std::vector<int> ids{IDC_LIST, IDC_COUNTBAR, IDC_MSGCOUNT, IDC_READCOUNT, IDC_DELCOUNT};
    ids.insert(ids.end(), kButtons.begin(), kButtons.end());
    ids.insert(ids.end(), kBelow.begin(), kBelow.end());
    for (const int id : ids)
        if (const HWND control = GetDlgItem(hWndList, id)) Original.push_back({id, ClientRectOf(control)});
    RECT client;
    GetClientRect(hWndMain ? hWndMain : GetParent(hWndList), &client);
    ClientWidth0 = client.right;
    ClientHeight0 = client.bottom;
}

void RelistForWidth() {
    KillTimer(GetParent(hWndList), kRelistTimer);
    RelistPanel(WantedWidths);
}

void LayOutPanel(int clientWidth, int clientHeight) {
    if (!hWndList || Original.empty() || ClientWidth0 <= 0) return;
    const int dx = std::max(0, clientWidth - ClientWidth0);
    const int dy = std::max(0, clientHeight - ClientHeight0);
    RECT panel;
    GetWindowRect(hWndList, &panel);
    POINT corner{panel.left, panel.top};
    ScreenToClient(GetParent(hWndList), &corner);
    const int width = PanelWidth0 + dx, height = PanelHeight0 + dy;
    // The first width shows the 74 columns of a line; a wider list shows as
    // many more as fit, given to the name and the subject.
    const auto list = std::find_if(Original.begin(), Original.end(), [](const Placed& c) { return c.id == IDC_LIST; });
    const int listWidth0 = list != Original.end() ? list->rect.right - list->rect.left : 0;
    WantedWidths = WidthsFor(listWidth0 > 0 ? kLineColumns * dx / listWidth0 : 0);
    // (The main window's own handle: hWndMain is not set while it is made.)
    if (!(WantedWidths == ShownWidths)) SetTimer(GetParent(hWndList), kRelistTimer, kRelistDelay, nullptr);
    if (panel.right - panel.left == width && panel.bottom - panel.top == height) return;
    HideList();
    MoveWindow(hWndList, corner.x, corner.y, width, height, TRUE);
    for (const Placed& c : Original) {
        const RECT r = Moved(c, dx, dy);
        MoveWindow(GetDlgItem(hWndList, c.id), r.left, r.top, r.right - r.left, r.bottom - r.top, TRUE);
    }
    ShowList();
}
