// The list box: lines, selection (single, multiple, extended), sorted or
// in the order added, and the notifications of what the user did.
#include <array>
#include <cctype>
#include <cstring>

#include "core/state.h"

namespace core {

namespace {

// Returned when the store refuses the text, so a caller can tell a full list from a bad index,
// which gives LB_ERR.
constexpr LRESULT kErrSpace = -2;

bool MultiSel(const Window& w) { return (w.style & (LBS_MULTIPLESEL | LBS_EXTENDEDSEL)) != 0; }

// Goes through a signed type so that the -1 a caller passes for "at the end" comes out as -1
// again.
int Index(WPARAM v) { return static_cast<int>(static_cast<std::intptr_t>(v)); }

// Case-insensitive order of the sorted list.
int CompareNoCase(std::string_view a, std::string_view b) {
    std::size_t n = std::min(a.size(), b.size());
    for (std::size_t i = 0; i < n; ++i) {
        // tolower is defined only for unsigned char values and EOF, so a byte above 127 must not
        // reach it as a negative char.
        int x = std::tolower(static_cast<unsigned char>(a[i]));
        int y = std::tolower(static_cast<unsigned char>(b[i]));
        if (x != y) return x < y ? -1 : 1;
    }
    // When one line is the start of the other, the shorter sorts first: "ab" before "ABC".
    return a.size() == b.size() ? 0 : (a.size() < b.size() ? -1 : 1);
}

// After the lines that sort equal, so that equal lines keep their order.
int SortedPosition(const LineStore& lines, std::string_view text) {
    // A binary search, so the lines must already be in this order. For "B" in a, b, b, c: mid 2 is
    // equal, so lo becomes 3; mid 3 is greater, so hi becomes 3, and the new line goes in at 3,
    // before c.
    int lo = 0, hi = lines.Size();
    while (lo < hi) {
        int mid = lo + (hi - lo) / 2;
        if (CompareNoCase(lines.Get(mid), text) <= 0) lo = mid + 1;
        else hi = mid;
    }
    return lo;
}

// A deleted line may still sit in the store as the vacant one; callers must not see it in the
// count.
int Count(const ListData& d) { return d.lines.Size() - (d.vacant >= 0 ? 1 : 0); }

LRESULT InsertLine(Window& w, int index, std::string_view text) {
    ListData& d = *w.list;
    if (d.vacant == index) {
        // A line replaced by a delete and an insert (the marks of a mailbox
        // list): the lines after it do not move.
        if (!d.lines.Replace(index, text)) return kErrSpace;
        d.vacant = -1;
        if (d.curSel >= index) ++d.curSel;
        NotifyList(w.hwnd, ListChange{ListChange::Insert, index, 1});
        return index;
    }
    SettleList(d);
    bool append = index == d.lines.Size();
    if (!(append ? d.lines.Append(text) : d.lines.Insert(index, text))) return kErrSpace;
    // Done only once the store has taken the line, so that lines and selection bits stay equal in
    // number.
    d.selected.Insert(index, false);
    if (d.curSel >= index) ++d.curSel;
    NotifyList(w.hwnd, append ? ListChange{ListChange::Append, index, 1} : ListChange{ListChange::Insert, index, 1});
    return index;
}

// The line leaves the store only when something other than an insert at
// its index comes next: a replacement costs no move of the line table.
LRESULT DeleteLine(Window& w, int index) {
    ListData& d = *w.list;
    // There is room for one vacancy only, so an earlier one is closed first and the index then
    // refers to the stored lines directly.
    SettleList(d);
    if (index < 0 || index >= d.lines.Size()) return LB_ERR;
    bool wasSelected = d.selected.Get(index);
    // The bit stays in the vector until SettleList, so it is cleared here to keep the vacant line
    // out of the selected count.
    d.selected.Set(index, false);
    d.vacant = index;
    if (d.curSel == index) d.curSel = -1;
    else if (d.curSel > index) --d.curSel;
    NotifyList(w.hwnd, ListChange{ListChange::Delete, index, 1});
    if (wasSelected) Notify(w.hwnd, kSelection);
    return Count(d);
}

void SelectOnly(ListData& d, int index) {
    // An index of -1 leaves nothing selected and no current line; callers turn a bad index into -1
    // before they call.
    d.selected.SetAll(false);
    if (index >= 0 && index < d.selected.Size()) d.selected.Set(index, true);
    d.curSel = index;
}

void UserChangedSelection(Window& w) {
    // The handle is kept so that the window can be looked up again after Notify; w is touched only
    // if it is still there.
    HWND h = w.hwnd;
    Notify(h, kSelection);
    if (W(h) && (w.style & LBS_NOTIFY)) Notification(w, LBN_SELCHANGE);
}

}  // namespace

void SettleList(ListData& d) {
    if (d.vacant < 0) return;
    // Lines and selection bits drop the same index together. No notice goes out, because
    // DeleteLine has already announced the deletion.
    d.lines.Erase(d.vacant);
    d.selected.Erase(d.vacant);
    d.vacant = -1;
}

LRESULT ListBoxProc(HWND h, UINT msg, WPARAM wParam, LPARAM lParam) {
    Window* w = W(h);
    if (!w || !w->list) return 0;
    ListData& d = *w->list;
    // Only an insert can fill the vacancy, so every other message closes it first; from there on
    // count equals the number of stored lines.
    if (msg != LB_INSERTSTRING) SettleList(d);
    int count = Count(d);
    auto text = [lParam]() { return std::string_view(lParam ? reinterpret_cast<LPCSTR>(lParam) : ""); };
    switch (msg) {
    case LB_ADDSTRING: {
        std::string_view t = text();
        // Only LB_ADDSTRING sorts. LB_INSERTSTRING puts the line where it is told, even in a
        // sorted list, and the search here then works on that order.
        return InsertLine(*w, (w->style & LBS_SORT) ? SortedPosition(d.lines, t) : count, t);
    }
    case LB_INSERTSTRING: {
        int index = Index(wParam);
        // -1 and the count itself both mean after the last line.
        if (index == -1) index = count;
        if (index < 0 || index > count) return LB_ERR;
        return InsertLine(*w, index, text());
    }
    case LB_DELETESTRING:
        return DeleteLine(*w, Index(wParam));
    case LB_RESETCONTENT:
        d.lines.Clear();
        d.selected.Clear();
        d.curSel = -1;
        d.scrollTo = -1;
        NotifyList(h, ListChange{ListChange::Reset, 0, 0});
        return LB_OKAY;
    case LB_GETCOUNT:
        return count;
    case LB_SETCOUNT: {
        const int want = Index(wParam);
        // Only a source's lines can be counted from outside; lines held here are counted by the
        // store.
        if (!d.lines.Sourced() || want < 0) return LB_ERR;
        d.lines.SetCount(want);
        // The bits follow the count at once, and lines that stay keep their selection.
        d.selected.Resize(want);
        if (want > count) {
            // Going from 100 to 130 lines announces Append at 100 for 30 lines, so the first 100
            // are not reported again.
            NotifyList(h, ListChange{ListChange::Append, count, want - count});
        } else if (want == count) {
            // The same count again means that the texts may have changed, so each line is reported
            // as replaced.
            for (int i = 0; i < count; ++i) NotifyList(h, ListChange{ListChange::Replace, i, 1});
        } else {
            // The current line and the pending scroll may have pointed past the new end.
            if (d.curSel >= want) d.curSel = -1;
            if (d.scrollTo >= want) d.scrollTo = -1;
            NotifyList(h, ListChange{ListChange::Reset, 0, 0});
            Notify(h, kSelection);
        }
        return LB_OKAY;
    }
    case LB_GETTEXT: {
        int index = Index(wParam);
        if (index < 0 || index >= count || !lParam) return LB_ERR;
        std::string_view line = d.lines.Get(index);
        char* out = reinterpret_cast<char*>(lParam);
        std::memcpy(out, line.data(), line.size());
        // The caller's buffer must hold the length from LB_GETTEXTLEN plus one byte; the returned
        // length leaves out the terminator.
        out[line.size()] = '\0';
        return static_cast<LRESULT>(line.size());
    }
    case LB_GETTEXTLEN: {
        int index = Index(wParam);
        if (index < 0 || index >= count) return LB_ERR;
        return static_cast<LRESULT>(d.lines.Get(index).size());
    }
    case LB_SETSEL: {
        if (!MultiSel(*w)) return LB_ERR;
        // Here the line is in lParam and the state in wParam. Line -1 sets or clears all lines and
        // leaves curSel alone.
        int index = static_cast<int>(lParam);
        bool on = wParam != 0;
        if (index == -1) {
            d.selected.SetAll(on);
        } else {
            if (index < 0 || index >= count) return LB_ERR;
            d.selected.Set(index, on);
            d.curSel = index;
        }
        Notify(h, kSelection);
        return LB_OKAY;
    }
    case LB_SETCURSEL: {
        if (MultiSel(*w)) return LB_ERR;
        int index = Index(wParam);
        bool valid = index >= 0 && index < count;
        // A bad index, -1 included, clears the selection and still answers LB_ERR.
        SelectOnly(d, valid ? index : -1);
        Notify(h, kSelection);
        return valid ? index : LB_ERR;
    }
    case LB_GETSEL: {
        int index = Index(wParam);
        if (index < 0 || index >= count) return LB_ERR;
        return d.selected.Get(index) ? 1 : 0;
    }
    case LB_GETCURSEL:
        return d.curSel >= 0 && d.curSel < count ? d.curSel : LB_ERR;
    case LB_GETSELCOUNT:
        return MultiSel(*w) ? d.selected.Count() : LB_ERR;
    case LB_SETCARETINDEX: {
        int index = Index(wParam);
        if (index < 0 || index >= count) return LB_ERR;
        // Moves the current line without touching the selection bits; scrollTo waits for
        // ListTakeScroll to collect it.
        d.curSel = index;
        d.scrollTo = index;
        Notify(h, kSelection);
        return LB_OKAY;
    }
    case LB_GETCARETINDEX:
        return d.curSel >= 0 && d.curSel < count ? d.curSel : (count > 0 ? 0 : LB_ERR);
    case LB_GETSELITEMS: {
        if (!MultiSel(*w)) return LB_ERR;
        int max = Index(wParam);
        int* out = reinterpret_cast<int*>(lParam);
        if (!out || max <= 0) return 0;
        int n = 0;
        for (int i = d.selected.NextSet(0); i >= 0 && n < max; i = d.selected.NextSet(i + 1)) out[n++] = i;
        return n;
    }
    default:
        return DefWindowProc(h, msg, wParam, lParam);
    }
}

void ListUserSelect(Window& w, const Input& in) {
    if (!w.list) return;
    HWND h = w.hwnd;
    SetFocus(h);
    // Looked up again after SetFocus; everything below uses this pointer and not w.
    Window* list = W(h);
    if (!list || !list->list) return;
    ListData& d = *list->list;
    SettleList(d);
    int count = d.lines.Size();
    auto valid = [count](int i) { return i >= 0 && i < count; };
    if (!MultiSel(*list)) {
        // In a SelectRange, in.count is the index of the range's other end, not a number of lines.
        // A single-selection list takes only that end, or the last of the given indexes.
        int index = in.type == Input::SelectRange ? in.count : (in.indexes.empty() ? -1 : in.indexes.back());
        SelectOnly(d, valid(index) ? index : -1);
    } else if (in.type == Input::SelectRange) {
        if (!in.extend) d.selected.SetAll(false);
        // The range may run either way and past the list: from 7 to 3 in a list of 6 selects 3, 4
        // and 5, and curSel becomes 3.
        int a = std::min(in.index, in.count), b = std::max(in.index, in.count);
        for (int i = std::max(a, 0); i <= b && i < count; ++i) d.selected.Set(i, true);
        if (valid(in.count)) d.curSel = in.count;
    } else {
        d.selected.SetAll(false);
        for (int i : in.indexes)
            if (valid(i)) d.selected.Set(i, true), d.curSel = i;
    }
    UserChangedSelection(*list);
}

// The click that makes a double click selects the line when it is not
// selected yet; then the parent hears LBN_DBLCLK.
void ListUserDoubleClick(Window& w, const Input& in) {
    if (w.list) SettleList(*w.list);
    if (!w.list || in.index < 0 || in.index >= w.list->lines.Size()) return;
    HWND h = w.hwnd;
    SetFocus(h);
    Window* list = W(h);
    if (!list || !list->list) return;
    ListData& d = *list->list;
    // Checked a second time because the list may have changed during SetFocus.
    if (in.index >= d.lines.Size()) return;
    if (!d.selected.Get(in.index)) {
        if (in.extend && MultiSel(*list)) d.selected.Set(in.index, true), d.curSel = in.index;
        else SelectOnly(d, in.index);
        UserChangedSelection(*list);
    }
    list = W(h);
    // A line that was already selected sends only this, with no LBN_SELCHANGE before it.
    if (list && (list->style & LBS_NOTIFY)) Notification(*list, LBN_DBLCLK);
}

void ListUserKey(Window& w, WORD key) {
    if (!w.list || !(w.style & LBS_WANTKEYBOARDINPUT) || !W(w.parent)) return;
    SettleList(*w.list);
    // With no current line the parent is told 0; the low word of lParam carries the list's handle
    // and the high word the line.
    const int caret = w.list->curSel;
    SendMessage(w.parent, WM_VKEYTOITEM, key,
                MAKELPARAM(static_cast<WORD>(w.hwnd), static_cast<WORD>(caret < 0 ? 0 : caret)));
}

// ------------------------------------------------------------ views

int ListCount(HWND h) {
    Window* w = W(h);
    if (!w || !w->list) return 0;
    SettleList(*w->list);
    return w->list->lines.Size();
}

std::string_view ListLineView(HWND h, int index) {
    Window* w = W(h);
    if (w && w->list) SettleList(*w->list);
    if (!w || !w->list || index < 0 || index >= w->list->lines.Size()) return {};
    // The view points into the store or a source's string, so use it before the lines change;
    // ListLine returns a copy instead. A bad index looks the same as an empty line.
    return w->list->lines.Get(index);
}

const std::string& ListLine(HWND h, int index) {
    static std::array<std::string, 16> ring;
    static std::size_t next = 0;
    // The sixteen strings are shared by all list boxes; a returned reference keeps its text until
    // the sixteenth call after it.
    std::string& out = ring[next++ % ring.size()];
    out.assign(ListLineView(h, index));
    return out;
}

bool ListSelected(HWND h, int index) {
    Window* w = W(h);
    if (w && w->list) SettleList(*w->list);
    if (!w || !w->list || index < 0 || index >= w->list->selected.Size()) return false;
    return w->list->selected.Get(index);
}

int ListTakeScroll(HWND h) {
    Window* w = W(h);
    if (!w || !w->list) return -1;
    const int line = w->list->scrollTo;
    // Each request is handed out once; a second call gets -1, as does a line now past the end.
    w->list->scrollTo = -1;
    return line < ListCount(h) ? line : -1;
}

std::vector<int> ListSelection(HWND h) {
    std::vector<int> out;
    Window* w = W(h);
    if (!w || !w->list) return out;
    SettleList(*w->list);
    const BitVector& s = w->list->selected;
    for (int i = s.NextSet(0); i >= 0; i = s.NextSet(i + 1)) out.push_back(i);
    return out;
}

}  // namespace core

void SetListLineSource(HWND h, LINESOURCE source) {
    core::Window* w = core::W(h);
    if (!w || !w->list) return;
    core::ListData& d = *w->list;
    // Setting the same source again keeps its lines and the selection.
    if (d.lines.CurrentSource() == source) return;
    d.lines.SetSource(source);
    d.selected.Clear();
    // SetSource has emptied the store, so the vacancy is dropped here; SettleList would erase a
    // line that is gone.
    d.vacant = -1;
    d.curSel = -1;
    d.scrollTo = -1;
    core::NotifyList(h, core::ListChange{core::ListChange::Reset, 0, 0});
}
