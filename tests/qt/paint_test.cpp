// What the program paints: owner-drawn buttons and control colours through
// the GDI subset, the icon a minimized window draws, and a picture of a
// realized dialog kept as a test artifact.
#include <QApplication>
#include <QDir>
#include <QPalette>
#include <QImage>
#include <QLineEdit>
#include <QAbstractItemView>
#include <QSet>

#include "fixture.h"
#include "qt/qticons.h"

namespace qttest {

namespace {

// The stock brushes are the desktop palette's: black the dark shadow,
// white the light edge, light gray the face.
QRgb Role(QPalette::ColorRole role) { return QApplication::palette().color(role).rgb(); }

// Makes a frame and a form dialog and runs the loop until the dialog's widget is visible. Painting
// can start during that wait, so a test that hooks the painting sets its hook before calling this.
// The result of the wait is not passed on; callers check the handle.
HWND ShownForm() {
    HWND owner = MakeFrame(WS_OVERLAPPEDWINDOW | WS_VISIBLE, 30, 30, 420, 320);
    HWND dialog = CreateDialog(kInst, kFormDialog, owner, DialogProc);
    ShowWindow(dialog, SW_SHOW);
    RunUntil([dialog] { return Widget(dialog) && Widget(dialog)->isVisible(); });
    return dialog;
}

// Has the widget draw itself into an image, without reading the screen. The fixed format lets
// single pixels be compared with palette colours.
QImage Picture(QWidget* widget) { return widget->grab().toImage().convertToFormat(QImage::Format_ARGB32); }

// A fixed size and format, so that a window's icon can be compared as a whole with the reference
// images made from the resources.
QImage Pixels(const QIcon& icon) { return icon.pixmap(32, 32).toImage().convertToFormat(QImage::Format_ARGB32); }

}  // namespace

TEST_F(QtTest, OwnerDrawnButtonsAndControlColoursComeFromTheProgram) {
    // A raised frame for the owner-drawn button, light gray behind a text.
    DialogHook() = [](HWND dlg, UINT msg, WPARAM w, LPARAM l, LRESULT* result) {
        if (msg != WM_CTLCOLOR) return false;
        const HDC dc = static_cast<HDC>(w);
        // The low word of lParam is the control's handle, and wParam is the device context to
        // paint in.
        const HWND control = LOWORD(static_cast<std::uintptr_t>(l));
        RECT r;
        GetClientRect(control, &r);
        if (control == GetDlgItem(dlg, 109)) {
            // Black over the whole button, then white over a rectangle 2 pixels smaller on each
            // side, leaves a black border 2 pixels wide. The checks at (0, 0) and (1, height - 2)
            // fall inside it, the one at the centre in the white.
            FillRect(dc, &r, static_cast<HBRUSH>(GetStockObject(BLACK_BRUSH)));
            const RECT inner{r.left + 2, r.top + 2, r.right - 2, r.bottom - 2};
            FillRect(dc, &inner, static_cast<HBRUSH>(GetStockObject(WHITE_BRUSH)));
            EnableWindow(control, FALSE);  // as the panel's frames do while painting
            *result = 0;
            return true;
        }
        if (control == GetDlgItem(dlg, 105)) {
            // Keeps the text from filling its own background, so the brush handed back below shows
            // between the letters.
            SetBkMode(dc, TRANSPARENT);
            *result = static_cast<LRESULT>(GetStockObject(LTGRAY_BRUSH));
            return true;
        }
        *result = 0;
        // The other controls are answered too, but with 0 and so without a brush of the program's.
        return true;
    };
    HWND dialog = ShownForm();
    ASSERT_TRUE(dialog);
    RunFor(50);

    const QImage frame = Picture(Widget(GetDlgItem(dialog, 109)));
    ASSERT_FALSE(frame.isNull());
    EXPECT_EQ(frame.pixel(0, 0), Role(QPalette::Shadow));
    EXPECT_EQ(frame.pixel(1, frame.height() - 2), Role(QPalette::Shadow));
    EXPECT_EQ(frame.pixel(frame.width() / 2, frame.height() / 2), Role(QPalette::Light));
    // Disabling the button from within its own painting took effect, and the frame was still
    // drawn.
    EXPECT_FALSE(IsWindowEnabled(GetDlgItem(dialog, 109)));

    const QImage label = Picture(Widget(GetDlgItem(dialog, 105)));
    // Opposite corners have the brush's colour, so the brush covers the label to its edges and not
    // just behind the text.
    EXPECT_EQ(label.pixel(0, 0), Role(QPalette::Window));
    EXPECT_EQ(label.pixel(label.width() - 1, label.height() - 1), Role(QPalette::Window));
    // Collects the colours along the middle row. The brush alone would give one; a second one must
    // come from the letters.
    QSet<QRgb> colours;
    for (int x = 0; x < label.width(); ++x) colours.insert(label.pixel(x, label.height() / 2));
    EXPECT_GT(colours.size(), 1) << "the text is drawn over the brush";
}

TEST_F(QtTest, MinimizedWindowShowsTheIconItPaints) {
    bool newMail = true;
    // The flag is held by reference and read at each painting, so changing it below decides what
    // the next painting draws without a new hook.
    FrameHook() = [&newMail](HWND h, UINT msg, WPARAM, LPARAM, LRESULT* result) {
        if (msg != WM_PAINTICON) return false;
        PAINTSTRUCT ps;
        const HDC dc = BeginPaint(h, &ps);
        DrawIcon(dc, 0, 0, LoadIcon(kInst, newMail ? kIconRed : kIconPlain));
        EndPaint(h, &ps);
        *result = 0;
        return true;
    };
    HWND frame = MakeFrame(WS_CAPTION | WS_SYSMENU | WS_MINIMIZEBOX | WS_VISIBLE, 10, 0, 300, 200);
    ASSERT_TRUE(ShowActive(frame));
    const QImage plain = qtui::IconPixmap(LoadIcon(kInst, kIconPlain)).toImage().convertToFormat(QImage::Format_ARGB32);
    const QImage red = qtui::IconPixmap(LoadIcon(kInst, kIconRed)).toImage().convertToFormat(QImage::Format_ARGB32);
    // The two icons must differ, or the comparisons below could not tell which one was painted.
    ASSERT_NE(plain, red);
    EXPECT_EQ(Pixels(Widget(frame)->windowIcon()), plain) << "the class icon";

    ShowWindow(frame, SW_MINIMIZE);
    EXPECT_TRUE(RunUntil([&] { return Pixels(Widget(frame)->windowIcon()) == red; }));
    EXPECT_TRUE(Widget(frame)->isMinimized());

    // Restored and minimized again after the flag went down: the plain icon.
    newMail = false;
    ShowWindow(frame, SW_RESTORE);
    RunFor(30);
    EXPECT_FALSE(Widget(frame)->isMinimized());
    ShowWindow(frame, SW_MINIMIZE);
    EXPECT_TRUE(RunUntil([&] { return Pixels(Widget(frame)->windowIcon()) == plain; }));

    // New mail while it stays minimized: painted again on request.
    newMail = true;
    ShowWindow(frame, SW_SHOWNA);
    // The window is already minimized, so no change of state causes a painting. The invalidation
    // asks for one, and the icon turns red while the window stays minimized.
    InvalidateRect(frame, nullptr, TRUE);
    EXPECT_TRUE(RunUntil([&] { return Pixels(Widget(frame)->windowIcon()) == red; }));
    EXPECT_TRUE(Widget(frame)->isMinimized());
}

TEST_F(QtTest, PictureOfARealizedDialogIsKept) {
    HWND dialog = ShownForm();
    ASSERT_TRUE(dialog);
    SetDlgItemText(dialog, 101, "Jane Doe <jane@example.org>");
    // The second line holds UTF-8, with two bytes for each accented letter. The third holds the
    // single byte E9, which is no valid UTF-8 when a blank follows, so the two need different
    // decoding within one list.
    for (const char* line : {"   1  Jane Doe      Lunch on Friday", "   2  Ana M\xc3\xbcller   R\xc3\xa9sum\xc3\xa9",
                             "   3  Ren\xe9 Caf\xe9    Menu"}) {
        SendDlgItemMessage(dialog, 102, LB_ADDSTRING, 0, reinterpret_cast<LPARAM>(line));
    }
    SendDlgItemMessage(dialog, 102, LB_SETSEL, TRUE, 1);
    CheckDlgButton(dialog, 103, 1);
    RunFor(100);
    const QImage picture = Picture(Widget(dialog));
    ASSERT_FALSE(picture.isNull());
    // Creates missing parent directories as well and does no harm when the directory exists;
    // saving the picture would fail without it.
    QDir().mkpath(ARTIFACT_DIR);
    const QString path = QStringLiteral(ARTIFACT_DIR) + "/form-dialog.png";
    ASSERT_TRUE(picture.save(path));
    // The picture is read back from disk, so the checks below are about the file that is kept and
    // not the image in memory.
    const QImage saved(path);
    EXPECT_EQ(saved.size(), Widget(dialog)->size());
    QSet<QRgb> colours;
    // Every second pixel of every second row, a quarter of the picture, is enough to count
    // colours.
    for (int y = 0; y < saved.height(); y += 2)
        for (int x = 0; x < saved.width(); x += 2) colours.insert(saved.pixel(x, y));
    EXPECT_GT(colours.size(), 8) << "controls and text, not an empty window";
    // The list shows the Latin-1 line as Latin-1 and the UTF-8 one as UTF-8.
    auto* view = Widget<QAbstractItemView>(GetDlgItem(dialog, 102));
    EXPECT_EQ(view->model()->index(1, 0).data().toString(),
              QString::fromUtf8("   2  Ana M\xc3\xbcller   R\xc3\xa9sum\xc3\xa9"));
    // The byte E9 of the added line comes out as the same letter that C3 A9 stands for in UTF-8.
    EXPECT_EQ(view->model()->index(2, 0).data().toString(),
              QString::fromUtf8("   3  Ren\xc3\xa9 Caf\xc3\xa9    Menu"));
}

}  // namespace qttest
