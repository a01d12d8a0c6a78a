// A dialog template realized as widgets: each control of its kind, at the
// place its dialog units give, and the dialog beside its owner.
#include <QCheckBox>
#include <QFontMetrics>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QAbstractItemView>
#include <QPushButton>

#include "fixture.h"
#include "qt/qtframe.h"
#include "qt/qttext.h"

namespace qttest {

namespace {

// Creates dialogs and frames through the Win32-style calls, then looks at the Qt widgets behind
// the handles and compares their kind, text, state and geometry with the template. Expected
// rectangles are computed from the backend's dialog base units instead of fixed pixels, so they
// follow whatever font the machine supplies. RegisterDialogs has to run before a test creates a
// dialog by its id. ShownDialog shows the dialog and lets the event loop run until its widget is
// visible, and the tests measure only after that.
constexpr DWORD kChild = WS_CHILD | WS_VISIBLE;

// The order of the items is part of the tests: the list of expected widget kinds runs parallel to
// it, and two labels are reached by index because their id of -1 cannot single them out. Each
// mnemonic label at the top stands directly before the control it should lead to. Positions and
// sizes are dialog units, not pixels.
const DLGTEMPLATE kForm{
    WS_POPUP | WS_CAPTION | WS_SYSMENU | DS_MODALFRAME,
    20, 10, 200, 124,
    "Form",
    "Helv",
    8,
    {
        {"STATIC", "&Name:", -1, kChild | SS_LEFT, 5, 5, 40, 10},
        {"EDIT", "", 101, kChild | WS_BORDER | WS_TABSTOP | ES_AUTOHSCROLL, 50, 4, 95, 12},
        {"STATIC", "&Lines:", -1, kChild | SS_LEFT, 5, 19, 40, 8},
        {"LISTBOX", "", 102,
         kChild | WS_BORDER | WS_VSCROLL | WS_TABSTOP | LBS_NOTIFY | LBS_MULTIPLESEL | LBS_EXTENDEDSEL | LBS_HASSTRINGS,
         5, 28, 100, 60},
        {"BUTTON", "OK", IDOK, kChild | WS_TABSTOP | BS_DEFPUSHBUTTON, 150, 4, 45, 14},
        {"BUTTON", "&Cancel", IDCANCEL, kChild | WS_TABSTOP | BS_PUSHBUTTON, 150, 21, 45, 14},
        {"BUTTON", "Options", 104, kChild | BS_GROUPBOX, 110, 40, 85, 36},
        {"BUTTON", "&Keep", 103, kChild | WS_TABSTOP | BS_AUTOCHECKBOX, 115, 50, 70, 10},
        {"BUTTON", "&Plain", 107, kChild | WS_TABSTOP | BS_CHECKBOX, 115, 62, 70, 10},
        {"STATIC", "Centred text", 105, kChild | SS_CENTER, 5, 92, 100, 8},
        {"STATIC", "", 106, kChild | SS_BLACKRECT, 5, 102, 190, 1},
        {"STATIC", "1", 108, kChild | SS_ICON, 170, 92, 16, 16},
        {"BUTTON", "", 109, kChild | BS_OWNERDRAW, 110, 80, 85, 10},
        {"EDIT", "", 110, kChild | WS_BORDER | WS_TABSTOP, 5, 108, 100, 12},
        {"STATIC", "C&arbon copy:", 111, kChild | SS_LEFT, 110, 108, 43, 10},  // a tight box
    }};

// Names no font and gives size 0, unlike kForm.
const DLGTEMPLATE kPlain{
    WS_POPUP | WS_CAPTION | WS_SYSMENU | DS_MODALFRAME,
    30, 20, 120, 50,
    "Plain",
    nullptr,
    0,
    {
        {"STATIC", "Go on?", -1, kChild | SS_LEFT, 5, 5, 100, 10},
        {"BUTTON", "OK", IDOK, kChild | WS_TABSTOP | BS_DEFPUSHBUTTON, 10, 28, 45, 14},
        {"BUTTON", "Cancel", IDCANCEL, kChild | WS_TABSTOP | BS_PUSHBUTTON, 65, 28, 45, 14},
    }};

// Pixels that make up 4 horizontal and 8 vertical dialog units.
struct Units {
    int x, y;
};

Units DialogUnits() {
    Units u{};
    // Must name the same face and size as kForm, or the expected rectangles are worked out for
    // another font.
    Backend().DialogBaseUnits("Helv", 8, &u.x, &u.y);
    return u;
}

// Multiplies before dividing so that little is lost to integer division. With base units of 7 by
// 15, the item at 5, 5 sized 40 by 10 becomes 8, 9 sized 70 by 18 pixels.
QRect FromUnits(const Units& u, int x, int y, int cx, int cy) {
    return QRect(x * u.x / 4, y * u.y / 8, cx * u.x / 4, cy * u.y / 8);
}

// Rounding of dialog units may differ by a pixel.
::testing::AssertionResult Near(const QRect& got, const QRect& want) {
    // Position and size are each allowed their own pixel, since they are rounded separately.
    const auto close = [](int a, int b) { return std::abs(a - b) <= 1; };
    if (close(got.x(), want.x()) && close(got.y(), want.y()) && close(got.width(), want.width()) &&
        close(got.height(), want.height())) {
        return ::testing::AssertionSuccess();
    }
    return ::testing::AssertionFailure() << "got " << got.x() << "," << got.y() << " " << got.width() << "x"
                                         << got.height() << ", want " << want.x() << "," << want.y() << " "
                                         << want.width() << "x" << want.height();
}

// The template lacks WS_VISIBLE, so the dialog has to be shown explicitly. The outcome of the wait
// is not passed on: callers assert on the handle and check visibility themselves where it matters.
HWND ShownDialog(HWND owner) {
    HWND dialog = CreateDialog(kInst, kFormDialog, owner, DialogProc);
    if (dialog) ShowWindow(dialog, SW_SHOW);
    RunUntil([dialog] { return Widget(dialog) && Widget(dialog)->isVisible(); });
    return dialog;
}

// The screen position of the area below the menu bar, which is what a dialog's template position
// is relative to; the frame's own corner would be off by its menu.
QPoint ClientOrigin(HWND frame) {
    auto* widget = Widget<qtui::FrameWindow>(frame);
    return widget->Client()->mapToGlobal(QPoint(0, 0));
}

}  // namespace

void RegisterDialogs() {
    // The address of the template is handed over, and kForm has static storage, so it stays valid
    // for the whole run.
    RegisterDialogResource(kInst, kFormDialog, &kForm);
    RegisterDialogResource(kInst, kPlainDialog, &kPlain);
}

TEST_F(QtTest, DialogTemplateIsRealizedWithItsControlsAtTheirPlaces) {
    HWND owner = MakeFrame(WS_OVERLAPPEDWINDOW | WS_VISIBLE, 100, 60, 420, 320);
    HWND dialog = ShownDialog(owner);
    ASSERT_TRUE(dialog);
    const Units u = DialogUnits();
    // Guards the comparisons below: with base units near zero the expected rectangles would shrink
    // to almost nothing.
    ASSERT_GT(u.x, 2);
    ASSERT_GT(u.y, 6);

    // Every item, in template order, of the widget kind it asks for.
    const char* const kinds[] = {"QLabel",    "QLineEdit", "QLabel", "QAbstractItemView",
                                 "QPushButton", "QPushButton", "QGroupBox", "QCheckBox",
                                 "QCheckBox", "QLabel",    "qtui::BlackRect", "QLabel",
                                 "qtui::OwnerDrawButton", "QLineEdit", "QLabel"};
    const std::vector<HWND> controls = core::Children(dialog);
    // Stops the test on a mismatch, because the loop indexes the controls, the template items and
    // the kinds together. A new item in kForm needs an entry in kinds as well.
    ASSERT_EQ(controls.size(), kForm.items.size());
    for (std::size_t i = 0; i < controls.size(); ++i) {
        const DLGITEMTEMPLATE& item = kForm.items[i];
        SCOPED_TRACE(std::string(item.className) + " \"" + item.text + "\"");
        QWidget* widget = Widget(controls[i]);
        ASSERT_TRUE(widget);
        // Accepts subclasses too, so a control may be a specialised widget derived from the named
        // Qt class.
        EXPECT_TRUE(widget->inherits(kinds[i])) << widget->metaObject()->className();
        EXPECT_TRUE(widget->isVisible());
        QRect want = FromUnits(u, item.x, item.y, item.cx, item.cy);
        // The class has to be checked as well, because the low style bits mean different things
        // per class: in Win32, BS_AUTOCHECKBOX has the same value as SS_ICON, so the "&Keep" check
        // box would match otherwise.
        if ((item.style & SS_TYPEMASK) == SS_ICON && std::string(item.className) == "STATIC") {
            // With base units of 7 by 15, 16 by 16 units give 28 by 30 pixels, which grow to 32 by
            // 32.
            want.setSize(want.size().expandedTo(QSize(32, 32)));  // an icon shows whole
        }
        EXPECT_TRUE(Near(widget->geometry(), want));
    }

    // The dialog's client area is its template's size, placed at the
    // template's position inside its owner's client area.
    QWidget* form = Widget(dialog);
    // geometry() leaves out the window's title bar and border, so this compares client area with
    // client area; subtracting the owner's origin turns screen coordinates into the template's.
    EXPECT_TRUE(Near(QRect(form->geometry().topLeft() - ClientOrigin(owner), form->size()),
                     FromUnits(u, kForm.x, kForm.y, kForm.cx, kForm.cy)));
    EXPECT_EQ(form->windowTitle(), "Form");
    EXPECT_EQ(form->minimumSize(), form->maximumSize()) << "a modal frame is not sized by the user";
}

TEST_F(QtTest, ControlsShowTheirTextsAndStyles) {
    HWND owner = MakeFrame(WS_OVERLAPPEDWINDOW | WS_VISIBLE, 100, 60, 420, 320);
    HWND dialog = ShownDialog(owner);
    ASSERT_TRUE(dialog);
    const std::vector<HWND> controls = core::Children(dialog);

    auto* ok = Widget<QPushButton>(GetDlgItem(dialog, IDOK));
    auto* cancel = Widget<QPushButton>(GetDlgItem(dialog, IDCANCEL));
    ASSERT_TRUE(ok && cancel);
    EXPECT_TRUE(ok->isDefault());
    EXPECT_FALSE(cancel->isDefault());
    EXPECT_EQ(cancel->text(), "&Cancel");  // Qt's mnemonic, as the template's

    // A label's mnemonic leads to the control after it; a label without one
    // shows its text as it is.
    auto* name = Widget<QLabel>(controls[0]);
    auto* lines = Widget<QLabel>(controls[2]);
    ASSERT_TRUE(name && lines);
    EXPECT_EQ(name->buddy(), Widget(GetDlgItem(dialog, 101)));
    EXPECT_EQ(lines->buddy(), Widget(GetDlgItem(dialog, 102)));
    EXPECT_EQ(name->text(), "&Name:");
    auto* centred = Widget<QLabel>(GetDlgItem(dialog, 105));
    ASSERT_TRUE(centred);
    EXPECT_EQ(centred->text(), "Centred text");
    EXPECT_TRUE(centred->alignment() & Qt::AlignHCenter);
    EXPECT_TRUE(Widget<QLabel>(controls[0])->alignment() & Qt::AlignLeft);
    EXPECT_EQ(Widget<QGroupBox>(GetDlgItem(dialog, 104))->title(), "Options");
    EXPECT_FALSE(Widget<QLabel>(GetDlgItem(dialog, 108))->pixmap().isNull()) << "SS_ICON shows its icon";

    // The dialog units are the font's: the template's texts fit their boxes.
    for (int id : {IDOK, IDCANCEL, 103, 105, 111}) {
        QWidget* widget = Widget(GetDlgItem(dialog, id));
        char text[64];
        GetDlgItemText(dialog, id, text, sizeof text);
        const int width = QFontMetrics(widget->font()).horizontalAdvance(qtui::WithoutMnemonics(text));
        EXPECT_LE(width, widget->width()) << text;
    }

    // The state the program sets is shown.
    SetDlgItemText(dialog, 105, "Changed");
    EnableWindow(GetDlgItem(dialog, IDCANCEL), FALSE);
    CheckDlgButton(dialog, 103, 1);
    ShowWindow(GetDlgItem(dialog, 107), SW_HIDE);
    SetWindowText(dialog, "Renamed \xc3\xa9t\xc3\xa9");
    // Lets the event loop run before the widgets are read. The pointers fetched earlier are used
    // again, so the changes must reach the same widgets.
    RunFor(20);
    EXPECT_EQ(centred->text(), "Changed");
    EXPECT_FALSE(cancel->isEnabled());
    EXPECT_TRUE(Widget<QCheckBox>(GetDlgItem(dialog, 103))->isChecked());
    EXPECT_FALSE(Widget(GetDlgItem(dialog, 107))->isVisible());
    EXPECT_EQ(Widget(dialog)->windowTitle(), QString::fromUtf8("Renamed \xc3\xa9t\xc3\xa9"));
}

TEST_F(QtTest, DialogStaysBesideItsOwnerWhereverTheUserMovedIt) {
    HWND owner = MakeFrame(WS_OVERLAPPEDWINDOW | WS_VISIBLE, 100, 60, 420, 320);
    ASSERT_TRUE(RunUntil([owner] { return Widget(owner) && Widget(owner)->isVisible(); }));
    // Moving the widget directly stands in for a drag; a dialog placed from a remembered owner
    // position would land 90, 45 pixels away from the expected spot.
    Widget(owner)->move(Widget(owner)->pos() + QPoint(90, 45));  // the user moves it; the core is not told
    HWND dialog = ShownDialog(owner);
    ASSERT_TRUE(dialog);
    const Units u = DialogUnits();
    const QPoint offset = Widget(dialog)->geometry().topLeft() - ClientOrigin(owner);
    // Only the position is of interest, so both rectangles get the same dummy size. With base
    // units of 7 by 15 the expected offset is 35, 18.
    EXPECT_TRUE(Near(QRect(offset, QSize(1, 1)), QRect(QPoint(kForm.x * u.x / 4, kForm.y * u.y / 8), QSize(1, 1))));
}

TEST_F(QtTest, FrameWithoutSizingBorderCannotBeSizedOrMaximized) {
    struct Case {
        DWORD style;
        bool fixed;
        bool maximizable;
    } const cases[] = {
        {WS_CAPTION | WS_SYSMENU | WS_MINIMIZEBOX, true, false},
        {WS_OVERLAPPEDWINDOW, false, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.style);
        // Loaded afresh for each frame, since in Win32 a window's menu is destroyed along with it.
        HMENU menu = LoadMenu(kInst, kFrameMenu);
        HWND frame = MakeFrame(c.style | WS_VISIBLE, 10, 0, 400, 300, menu);
        ASSERT_TRUE(RunUntil([frame] { return Widget(frame) && Widget(frame)->isVisible(); }));
        auto* widget = Widget<qtui::FrameWindow>(frame);
        // Equal minimum and maximum sizes are how a Qt window is kept from being resized.
        EXPECT_EQ(widget->minimumSize() == widget->maximumSize(), c.fixed);
        EXPECT_EQ(widget->windowFlags().testFlag(Qt::WindowMaximizeButtonHint), c.maximizable);
        EXPECT_TRUE(widget->windowFlags().testFlag(Qt::WindowMinimizeButtonHint));
        // The client area the core reckons with is the one shown, below the menu bar.
        RECT client;
        GetClientRect(frame, &client);
        // A client rectangle starts at 0, 0, so its right and bottom are its width and height.
        EXPECT_EQ(widget->Client()->size(), QSize(client.right, client.bottom));
        EXPECT_EQ(widget->Client()->y(), widget->MenuHeight());
        // Without a real menu height the check above could pass with both sides at 0.
        EXPECT_GT(widget->MenuHeight(), 0);
        DestroyWindow(frame);
    }
}

}  // namespace qttest
