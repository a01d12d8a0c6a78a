// The program's own dialog templates realized on several desktop fonts:
// every text of a static, a button, a check box and a group box shows
// whole, a label that grew to its text leaves the control beside it alone,
// and the panel's list shows its lines whole in its fixed-pitch font.
#include <cstdio>
#include <cstring>
#include <optional>

#include <QApplication>
#include <QCheckBox>
#include <QFontMetrics>
#include <QGroupBox>
#include <QLabel>
#include <QAbstractItemView>
#include <QPushButton>
#include <QScrollBar>
#include <QStyle>
#include <QStyleOptionButton>
#include <QStyleOptionGroupBox>

#include "filsel.h"
#include "fixture.h"
#include "qt/qtcontrols.h"
#include "qt/qttext.h"
#include "resources/resources.h"
#include "shell/globals.h"

namespace qttest {

namespace {

constexpr HINSTANCE kProgramInst = 0x7102;  // the program's resources, apart from the tests' own
constexpr int kHighestDialog = 64;

void RegisterProgram() {
    static bool done = false;
    if (done) return;
    done = true;
    RegisterResources(kProgramInst);
    RegisterDialogResource(kProgramInst, kOpenBox, &OpenBoxTemplate());
}

// What a control's text needs and what its widget gives it, in pixels.
struct Room {
    QString text;      // as shown, without the mnemonic's "&"
    int needed = 0;
    int given = 0;
    bool wrapped = false;  // a label that breaks its text into lines it has no height for
};

Room RoomOfLabel(QLabel* label) {
    Room room;
    room.text = qtui::WithoutMnemonics(label->text());
    const QFontMetrics metrics(label->font());
    room.needed = metrics.horizontalAdvance(room.text);
    room.given = label->contentsRect().width() - 2 * label->margin() - std::max(label->indent(), 0);
    if (label->wordWrap()) {
        // More than one line, and more lines than its height holds.
        const int height = label->heightForWidth(label->width());
        room.wrapped = height > label->height() && height >= 2 * metrics.lineSpacing();
        room.given = std::max(room.given, room.needed);  // a text that wraps fits when its lines fit
    }
    return room;
}

Room RoomOfButton(QPushButton* button) {
    Room room;
    room.text = qtui::WithoutMnemonics(button->text());
    room.needed = QFontMetrics(button->font()).horizontalAdvance(room.text);
    QStyleOptionButton option;
    option.initFrom(button);
    option.text = button->text();
    if (button->isDefault()) option.features |= QStyleOptionButton::DefaultButton;
    room.given = button->style()->subElementRect(QStyle::SE_PushButtonContents, &option, button).width();
    return room;
}

Room RoomOfCheckBox(QCheckBox* box) {
    Room room;
    room.text = qtui::WithoutMnemonics(box->text());
    room.needed = QFontMetrics(box->font()).horizontalAdvance(room.text);
    QStyleOptionButton option;
    option.initFrom(box);
    option.text = box->text();
    room.given = box->style()->subElementRect(QStyle::SE_CheckBoxContents, &option, box).width();
    return room;
}

Room RoomOfGroupBox(QGroupBox* box) {
    Room room;
    room.text = qtui::WithoutMnemonics(box->title());
    room.needed = QFontMetrics(box->font()).horizontalAdvance(room.text);
    QStyleOptionGroupBox option;
    option.initFrom(box);
    option.text = box->title();
    option.subControls = QStyle::SC_GroupBoxLabel | QStyle::SC_GroupBoxFrame;
    option.lineWidth = 1;
    const QRect label = box->style()->subControlRect(QStyle::CC_GroupBox, &option, QStyle::SC_GroupBoxLabel, box);
    room.given = std::min(label.right(), box->width() - 1) - std::max(label.left(), 0) + 1;
    return room;
}

// Null when the control shows no text of its own (edits, lists, icons,
// owner-drawn buttons).
std::optional<Room> RoomOf(QWidget* widget) {
    if (auto* label = qobject_cast<qtui::PaintedLabel*>(widget)) return RoomOfLabel(label);
    if (auto* button = qobject_cast<QPushButton*>(widget)) return RoomOfButton(button);
    if (auto* box = qobject_cast<QCheckBox*>(widget)) return RoomOfCheckBox(box);
    if (auto* group = qobject_cast<QGroupBox*>(widget)) return RoomOfGroupBox(group);
    return std::nullopt;
}

struct Realized {
    std::string name;
    HWND dialog;
};

// Every dialog template the program registers, made with a procedure that
// does nothing, as the template alone gives it.
std::vector<Realized> RealizeAll(HWND owner) {
    std::vector<Realized> all;
    for (int id = 1; id <= kHighestDialog; ++id) {
        HWND dialog = CreateDialog(kProgramInst, id, owner, DialogProc);
        if (dialog) all.push_back({"dialog " + std::to_string(id), dialog});
    }
    if (HWND open = CreateDialog(kProgramInst, kOpenBox, owner, DialogProc)) all.push_back({kOpenBox, open});
    for (const Realized& r : all) ShowWindow(r.dialog, SW_SHOW);
    RunUntil([&all] {
        return std::all_of(all.begin(), all.end(), [](const Realized& r) { return Widget(r.dialog)->isVisible(); });
    });
    RunFor(50);
    return all;
}

// Controls that start to the right of `label` and share a row with it.
std::vector<QWidget*> RightNeighbours(QWidget* label, const std::vector<HWND>& controls) {
    std::vector<QWidget*> out;
    for (HWND control : controls) {
        QWidget* other = Widget(control);
        if (!other || other == label || qobject_cast<QGroupBox*>(other)) continue;  // a group box frames rows
        const bool sameRow = other->y() < label->geometry().bottom() && label->y() < other->geometry().bottom();
        if (sameRow && other->x() > label->x()) out.push_back(other);
    }
    return out;
}

// The application's font for a while, as a desktop would set it.
class DesktopFont {
public:
    explicit DesktopFont(const QFont& font) : saved_(QApplication::font()) { QApplication::setFont(font); }
    ~DesktopFont() { QApplication::setFont(saved_); }
    DesktopFont(const DesktopFont&) = delete;
    DesktopFont& operator=(const DesktopFont&) = delete;

private:
    QFont saved_;
};

void ExpectTextsWhole(const std::vector<Realized>& all) {
    for (const Realized& r : all) {
        const std::vector<HWND> controls = core::Children(r.dialog);
        for (HWND control : controls) {
            QWidget* widget = Widget(control);
            ASSERT_TRUE(widget);
            const std::optional<Room> room = RoomOf(widget);
            if (!room || room->text.isEmpty()) continue;
            SCOPED_TRACE(r.name + ": \"" + room->text.toStdString() + "\"");
            EXPECT_LE(room->needed, room->given) << widget->metaObject()->className();
            EXPECT_FALSE(room->wrapped) << "wrapped out of sight";
            if (!qobject_cast<QLabel*>(widget)) continue;
            for (QWidget* neighbour : RightNeighbours(widget, controls)) {
                EXPECT_LE(widget->geometry().right(), neighbour->x() - 1)
                    << "runs into the " << neighbour->metaObject()->className() << " beside it";
            }
        }
    }
}

}  // namespace

// Desktops differ in their fonts: a text is whole whatever the font, as
// long as the dialog units are that font's.
TEST_F(QtTest, EveryTextOfTheProgramsDialogsShowsWhole) {
    RegisterProgram();
    struct Case {
        const char* family;
        int pointSize;
    } const cases[] = {
        {"DejaVu Sans", 9}, {"DejaVu Sans", 12}, {"Nimbus Sans", 10}, {"Lato", 10},
        {"DejaVu Serif", 10}, {"URW Gothic", 10},
        {"Noto Sans Mono", 10},  // a fixed-pitch desktop font: every letter as wide as the average
    };
    HWND owner = MakeFrame(WS_OVERLAPPEDWINDOW | WS_VISIBLE, 0, 0, 700, 500);
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.family) + " " + std::to_string(c.pointSize));
        const DesktopFont font(QFont(c.family, c.pointSize));
        const std::vector<Realized> all = RealizeAll(owner);
        for (int id : {IDD_ABOUT, IDD_PANEL, IDD_USER, IDD_MAILOPTS, IDD_SELECTUSER, IDD_COMPOSE, IDD_SYSTEM,
                       IDD_INCLUDE}) {
            EXPECT_TRUE(std::any_of(all.begin(), all.end(),
                                    [id](const Realized& r) { return r.name == "dialog " + std::to_string(id); }))
                << "dialog " << id << " is not registered";
        }
        ExpectTextsWhole(all);
        for (const Realized& r : all) DestroyWindow(r.dialog);
        RunFor(20);
    }
}

// The message list's lines, laid out in columns in a fixed-pitch font,
// show whole in the panel's list: its last column, ")", needs no scrolling,
// whatever the desktop's fonts (the fixed font sized from the dialog units).
TEST_F(QtTest, PanelListShowsWholeLinesInItsFixedFont) {
    RegisterProgram();
    LOGFONT lf;  // the list font as the program makes it
    lf.lfHeight = 8;
    lf.lfWidth = 6;
    lf.lfWeight = FW_NORMAL;
    lf.lfPitchAndFamily = FIXED_PITCH;
    std::strcpy(lf.lfFaceName, "System");
    const HFONT listFont = CreateFontIndirect(&lf);
    char line[128];
    std::snprintf(line, sizeof line, "  %c%3ld-%-18s %-6s %-35s (%3d)", 'R', 210L, "Michiel Buddingh'", "22 Nov",
                  "Re: [notmuch] [PATCH 1/2] lib/messa", 123);
    ASSERT_EQ(std::strlen(line), 74u);  // the width of every list line
    struct Case {
        const char* family;
        int pointSize;
    } const cases[] = {
        {"DejaVu Sans", 9}, {"DejaVu Sans", 12}, {"Nimbus Sans Narrow", 10}, {"Lato", 9}, {"Noto Sans Mono", 10},
    };
    HWND frame = MakeFrame(WS_OVERLAPPEDWINDOW | WS_VISIBLE, 0, 0, 900, 600);
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.family) + " " + std::to_string(c.pointSize));
        const DesktopFont font(QFont(c.family, c.pointSize));
        HWND panel = CreateDialog(kProgramInst, IDD_PANEL, frame, DialogProc);
        ASSERT_TRUE(panel);
        SendDlgItemMessage(panel, IDC_LIST, WM_SETFONT, listFont, FALSE);
        for (int i = 0; i < 40; ++i) SendDlgItemMessage(panel, IDC_LIST, LB_ADDSTRING, 0, reinterpret_cast<LPARAM>(line));
        auto* list = Widget<QAbstractItemView>(GetDlgItem(panel, IDC_LIST));
        ASSERT_TRUE(list);
        ASSERT_TRUE(RunUntil([list] { return list->isVisible() && list->model()->rowCount() == 40; }));
        RunFor(20);
        const QFontMetrics metrics(list->font());
        EXPECT_EQ(metrics.horizontalAdvance('i'), metrics.horizontalAdvance('W')) << "a fixed-pitch font";
        EXPECT_TRUE(list->verticalScrollBar()->isVisible()) << "a full list, its scroll bar taking its room";
        const QRect row = list->visualRect(list->model()->index(0, 0));
        EXPECT_LE(metrics.horizontalAdvance(QString::fromLatin1(line)), row.width());
        EXPECT_LE(row.right(), list->viewport()->width() - 1) << "the line runs past the list's edge";
        DestroyWindow(panel);
        RunFor(20);
    }
}

}  // namespace qttest
