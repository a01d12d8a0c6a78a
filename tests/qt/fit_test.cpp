// Texts wider than their template boxes on this desktop's font: a one-line
// static shows its whole text on one line in the room beside it, a text
// that still does not fit is set a little smaller, and a box two lines high
// wraps as before.
#include <QApplication>
#include <QLabel>
#include <QPushButton>

#include "fixture.h"
#include "qt/qtfit.h"
#include "qt/qttext.h"

namespace qttest {

namespace {

constexpr int kFitDialog = 12;
constexpr DWORD kChild = WS_CHILD | WS_VISIBLE;
constexpr DWORD kField = kChild | WS_BORDER | WS_TABSTOP;

constexpr int kWidened = 201, kWidenedField = 202;
constexpr int kShrunk = 203, kShrunkField = 204;
constexpr int kCentred = 205;
constexpr int kRightField = 206, kRight = 207;
constexpr int kTwoLines = 208;
constexpr int kButton = 209;

constexpr const char* kWidenedText = "&User name:";
constexpr const char* kShrunkText = "&Real Name:";
constexpr const char* kCentredText = "Centred in a narrow box";
constexpr const char* kRightText = "Right-aligned text";
constexpr const char* kTwoLinesText = "A static two lines high wraps its words within its box";
constexpr const char* kButtonText = "&Browse files...";

int CharWidth() {
    int x = 0, y = 0;
    Backend().DialogBaseUnits("Helv", 8, &x, &y);
    return x;
}

// Dialog units of the text on the dialog font, rounded up.
int TextUnits(const char* text) {
    const int px = qtui::TextWidth(QApplication::font(), qtui::WithoutMnemonics(text));
    return (px * 4 + CharWidth() - 1) / CharWidth();
}

// Boxes drawn from the text widths of this font, so that each row asks for
// what it is meant to: room to grow, too little room, room on both sides.
const DLGTEMPLATE& FitTemplate() {
    static DLGTEMPLATE t;
    const int widened = TextUnits(kWidenedText), shrunk = TextUnits(kShrunkText);
    const int centred = TextUnits(kCentredText), right = TextUnits(kRightText);
    const int button = TextUnits(kButtonText);
    const int rightLeft = 25 + right * 3 / 4;
    t = DLGTEMPLATE{
        WS_POPUP | WS_CAPTION | WS_SYSMENU | DS_MODALFRAME,
        10, 10, 3 * std::max({widened, shrunk, centred, right, button}) + 40, 110,
        "Fit",
        "Helv",
        8,
        {
            {"STATIC", kWidenedText, kWidened, kChild | SS_LEFT, 5, 5, widened / 2, 9},
            {"EDIT", "", kWidenedField, kField, 5 + widened + 6, 3, 60, 12},
            {"STATIC", kShrunkText, kShrunk, kChild | SS_LEFT, 5, 20, shrunk * 6 / 10, 9},
            {"EDIT", "", kShrunkField, kField, 5 + shrunk * 9 / 10, 18, 60, 12},
            {"STATIC", kCentredText, kCentred, kChild | SS_CENTER, centred, 35, centred / 2, 9},
            {"EDIT", "", kRightField, kField, 5, 48, 20, 12},
            {"STATIC", kRightText, kRight, kChild | SS_RIGHT, rightLeft, 50, right / 2, 9},
            {"STATIC", kTwoLinesText, kTwoLines, kChild | SS_LEFT, 5, 65, TextUnits(kTwoLinesText) * 2 / 3, 20},
            {"BUTTON", kButtonText, kButton, kChild | BS_PUSHBUTTON | WS_TABSTOP, 5, 90, button, 15},
        }};
    return t;
}

class FitTest : public QtTest {
protected:
    void SetUp() override {
        QtTest::SetUp();
        RegisterDialogResource(kInst, kFitDialog, &FitTemplate());
        owner = MakeFrame(WS_OVERLAPPEDWINDOW | WS_VISIBLE, 20, 20, 700, 400);
        dialog = CreateDialog(kInst, kFitDialog, owner, DialogProc);
        ASSERT_TRUE(dialog);
        ShowWindow(dialog, SW_SHOW);
        ASSERT_TRUE(RunUntil([this] { return Widget(dialog)->isVisible(); }));
        RunFor(20);
    }

    QLabel* Label(int id) const { return Widget<QLabel>(GetDlgItem(dialog, id)); }
    QWidget* Item(int id) const { return Widget(GetDlgItem(dialog, id)); }
    // The box the template gives the control, in pixels.
    QRect Box(int id) const {
        core::WindowView view{};
        core::View(GetDlgItem(dialog, id), &view);  // a child's rectangle is in its dialog's client area
        const RECT& r = view.rect;
        return QRect(r.left, r.top, r.right - r.left, r.bottom - r.top);
    }

    HWND owner = 0;
    HWND dialog = 0;
};

::testing::AssertionResult ShowsWhole(QWidget* control) {
    const QString text = qtui::ShownText(control);
    const int needed = qtui::TextWidth(control->font(), text);
    const int room = qtui::TextRoom(control);
    if (needed <= room) return ::testing::AssertionSuccess();
    return ::testing::AssertionFailure() << "\"" << text.toStdString() << "\" needs " << needed << " px of " << room;
}

}  // namespace

TEST_F(FitTest, OneLineStaticsShowTheirWholeTextInTheRoomBesideThem) {
    const QFont normal = QApplication::font();
    struct Case {
        int label;
        int neighbour;  // the control that bounds its growth, 0 for none
        bool shrunk;    // set smaller: the room is narrower than the text
    } const cases[] = {
        {kWidened, kWidenedField, false},
        {kShrunk, kShrunkField, true},
        {kCentred, 0, false},
        {kRight, kRightField, false},
    };
    for (const Case& c : cases) {
        QLabel* label = Label(c.label);
        ASSERT_TRUE(label);
        SCOPED_TRACE(label->text().toStdString());
        const QRect box = Box(c.label);
        EXPECT_FALSE(label->wordWrap()) << "one line high: it does not wrap";
        EXPECT_TRUE(ShowsWhole(label));
        EXPECT_GT(label->width(), box.width()) << "the box was too narrow for the text";
        EXPECT_EQ(label->y(), box.y());
        EXPECT_EQ(label->height(), box.height());
        EXPECT_EQ(label->font().pointSizeF() < normal.pointSizeF(), c.shrunk);
        if (!c.neighbour) continue;
        const QRect next = Item(c.neighbour)->geometry();
        EXPECT_FALSE(label->geometry().intersects(next)) << "it keeps off the control beside it";
    }
    // Each grows the way it is aligned.
    EXPECT_EQ(Label(kWidened)->x(), Box(kWidened).x());
    EXPECT_EQ(Label(kRight)->geometry().right(), Box(kRight).right());
    EXPECT_LE(std::abs(Label(kCentred)->geometry().center().x() - Box(kCentred).center().x()), 1);
    // With too little room it takes all there is, up to the field.
    EXPECT_EQ(Label(kShrunk)->geometry().right(), Item(kShrunkField)->x() - 1);
}

TEST_F(FitTest, BoxTwoLinesHighWrapsAndButtonTextIsSetSmaller) {
    QLabel* wrapping = Label(kTwoLines);
    ASSERT_TRUE(wrapping);
    EXPECT_TRUE(wrapping->wordWrap());
    EXPECT_EQ(wrapping->geometry(), Box(kTwoLines)) << "a box for more lines keeps its size";
    EXPECT_LE(wrapping->heightForWidth(wrapping->width()), wrapping->height());

    auto* button = Widget<QPushButton>(GetDlgItem(dialog, kButton));
    ASSERT_TRUE(button);
    EXPECT_EQ(button->geometry(), Box(kButton));
    EXPECT_TRUE(ShowsWhole(button));
    EXPECT_LT(button->font().pointSizeF(), QApplication::font().pointSizeF());
}

// Texts the program sets: a wider one widens the label, a shorter one gives
// it back its box and its font, and one too long for any room is cut at
// the edge rather than shrunk out of reading.
TEST_F(FitTest, TextsSetLaterRefitTheirLabels) {
    const QFont normal = QApplication::font();
    QLabel* label = Label(kWidened);
    SetDlgItemText(dialog, kWidened, "&U");
    RunFor(20);
    EXPECT_EQ(label->geometry(), Box(kWidened));
    EXPECT_EQ(label->font(), normal);

    SetDlgItemText(dialog, kWidened, kWidenedText);
    RunFor(20);
    EXPECT_GT(label->width(), Box(kWidened).width());
    EXPECT_TRUE(ShowsWhole(label));

    const std::string path = "/home/someone/" + std::string(120, 'x') + "/mailbox";
    SetDlgItemText(dialog, kShrunk, path.c_str());
    RunFor(20);
    QLabel* shrunk = Label(kShrunk);
    EXPECT_EQ(shrunk->text().toStdString(), path);
    EXPECT_EQ(shrunk->geometry().right(), Item(kShrunkField)->x() - 1);
    EXPECT_GE(shrunk->font().pointSizeF(), normal.pointSizeF() * qtui::kSmallestScale - 0.01);
    EXPECT_FALSE(shrunk->wordWrap());
}

}  // namespace qttest
