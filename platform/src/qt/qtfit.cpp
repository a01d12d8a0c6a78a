/*
 * Measures a control's text against the room its style leaves, and works out a wider box or a
 * smaller font where the text is too wide. ShownText, TextWidth and TextRoom give the figures of
 * the kind Widened and FittedFont take. Results are returned as values and no widget is changed.
 * FittedFont and FixedFont both guess a size in proportion, then step down a bounded number of
 * times.
 */
#include "qt/qtfit.h"

#include <algorithm>
#include <cmath>

#include <QCheckBox>
#include <QFontMetricsF>
#include <QGroupBox>
#include <QLabel>
#include <QPushButton>
#include <QStyle>
#include <QStyleOptionButton>
#include <QStyleOptionGroupBox>

#include "qt/qttext.h"

namespace qtui {

namespace {

// From the full size, fifteen steps of 0.98 pass FittedFont's floor of 0.75, so the floor stops it
// before this count does.
constexpr int kMaxShrinkSteps = 24;
constexpr double kShrinkStep = 0.98;

QStyleOptionButton ButtonOption(const QAbstractButton* button) {
    QStyleOptionButton option;
    option.initFrom(button);
    option.text = button->text();
    // A style may lay out a default button differently, so the flag must be set before its
    // contents are measured.
    if (const auto* push = qobject_cast<const QPushButton*>(button); push && push->isDefault()) {
        option.features |= QStyleOptionButton::DefaultButton;
    }
    return option;
}

int GroupBoxRoom(const QGroupBox* box) {
    QStyleOptionGroupBox option;
    option.initFrom(box);
    option.text = box->title();
    option.subControls = QStyle::SC_GroupBoxLabel | QStyle::SC_GroupBoxFrame;
    option.lineWidth = 1;
    const QRect label = box->style()->subControlRect(QStyle::CC_GroupBox, &option, QStyle::SC_GroupBoxLabel, box);
    // The title's left offset is taken off both sides: a box 200 wide with its title at 8 has room
    // for 184.
    return box->width() - 2 * std::max(label.left(), 0);
}

// pointSizeF() is -1 for a font set in pixels; SetSize makes the same test, so a size goes back in
// the unit it was read in.
double SizeOf(const QFont& font) { return font.pointSizeF() > 0 ? font.pointSizeF() : font.pixelSize(); }

void SetSize(QFont& font, double size) {
    if (font.pointSizeF() > 0) {
        font.setPointSizeF(size);
    } else {
        font.setPixelSize(std::max(1, static_cast<int>(size)));
    }
}

}  // namespace

QRect Widened(const QRect& box, int needed, Qt::Alignment alignment, const RowRoom& room) {
    const int grow = needed - box.width();
    if (grow <= 0) return box;
    const int spareLeft = std::max(0, box.left() - room.left);
    // QRect::right() is the last pixel inside, so the exclusive edge is left plus width, to match
    // room.right.
    const int spareRight = std::max(0, room.right - (box.left() + box.width()));
    int left = 0, right = 0;
    if (alignment & Qt::AlignRight) {
        left = std::min(grow, spareLeft);
    } else if (alignment & Qt::AlignHCenter) {
        // To grow by 20 with 30 spare on the left and 4 on the right, left takes 10, right takes
        // 4, and left is then raised to 16.
        left = std::min(grow / 2, spareLeft);
        right = std::min(grow - left, spareRight);
        left = std::min(grow - right, spareLeft);  // what the right side could not take
    } else {
        right = std::min(grow, spareRight);
    }
    return box.adjusted(-left, 0, right, 0);
}

QString ShownText(const QWidget* control) {
    if (const auto* label = qobject_cast<const QLabel*>(control)) {
        // QLabel draws "&" as it stands unless it has a buddy, so only then is it removed.
        return label->buddy() ? WithoutMnemonics(label->text()) : label->text();
    }
    if (const auto* box = qobject_cast<const QGroupBox*>(control)) return WithoutMnemonics(box->title());
    if (const auto* button = qobject_cast<const QAbstractButton*>(control)) return WithoutMnemonics(button->text());
    return {};
}

int TextWidth(const QFont& font, const QString& text) {
    return static_cast<int>(std::ceil(QFontMetricsF(font).horizontalAdvance(text)));
}

bool Fits(const QFont& font, const QString& text, int width) {
    // The letters' own advances, summed without shaping the text, tell
    // most texts fit (a field rewritten for every message asks often); a
    // shaped text is seldom wider than that, and then by a pixel or so.
    const QFontMetricsF metrics(font);
    qreal sum = 0;
    for (const QChar c : text) sum += metrics.horizontalAdvance(c);
    if (sum + 1 <= width) return true;
    return TextWidth(font, text) <= width;
}

int TextRoom(const QWidget* control) {
    if (const auto* label = qobject_cast<const QLabel*>(control)) {
        // indent() is -1 by default, which must not add a pixel of room.
        return label->contentsRect().width() - 2 * label->margin() - std::max(label->indent(), 0);
    }
    if (const auto* box = qobject_cast<const QGroupBox*>(control)) return GroupBoxRoom(box);
    if (const auto* check = qobject_cast<const QCheckBox*>(control)) {
        const QStyleOptionButton option = ButtonOption(check);
        return check->style()->subElementRect(QStyle::SE_CheckBoxContents, &option, check).width();
    }
    if (const auto* push = qobject_cast<const QPushButton*>(control)) {
        const QStyleOptionButton option = ButtonOption(push);
        return push->style()->subElementRect(QStyle::SE_PushButtonContents, &option, push).width();
    }
    return control->width();
}

// A 10-point text 125 pixels wide is tried at 8 points for a width of 100. At 200 pixels the guess
// of 5 is raised to the floor of 7.5, and the text may still be too wide.
QFont FittedFont(const QFont& font, const QString& text, int width) {
    if (text.isEmpty() || Fits(font, text, width)) return font;
    const double full = SizeOf(font);
    const double smallest = full * kSmallestScale;
    // A first guess in proportion, then smaller steps: hinting does not
    // scale widths exactly.
    double size = std::max(smallest, full * std::max(width, 1) / TextWidth(font, text));
    QFont fitted = font;
    SetSize(fitted, size);
    for (int step = 0; step < kMaxShrinkSteps && TextWidth(fitted, text) > width && size > smallest; ++step) {
        size = std::max(smallest, size * kShrinkStep);
        SetSize(fitted, size);
    }
    return fitted;
}

int AverageCharWidth(const QFont& font) {
    static const QString alphabet = QStringLiteral("abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ");
    const int letters = static_cast<int>(alphabet.size());
    // Adding letters - 1 rounds the division up: 52 letters 313 pixels wide give 7, not 6.
    return (QFontMetrics(font).horizontalAdvance(alphabet) + letters - 1) / letters;
}

QFont FixedFont(const QFont& desktopFixed, int averageCharWidth) {
    // The average width spans four dialog units, so an average of 8 pixels gives a cell of 7.5.
    const double cell = averageCharWidth * kFixedCellUnits / 4;
    const auto advance = [](const QFont& font) { return QFontMetricsF(font).horizontalAdvance(QLatin1Char('0')); };
    if (advance(desktopFixed) <= cell) return desktopFixed;
    QFont fixed = desktopFixed;
    double size = SizeOf(desktopFixed) * cell / advance(desktopFixed);
    SetSize(fixed, size);
    // Hinting rounds advances: step down until the cell holds it.
    for (int step = 0; step < kMaxShrinkSteps && advance(fixed) > cell && size > 1; ++step) {
        // The size is kept as a double because SetSize truncates pixel sizes; several steps may
        // pass before the font changes.
        size *= kShrinkStep;
        SetSize(fixed, size);
    }
    return fixed;
}

// With a line spacing of 15, a box 29 high is one line and a box 30 high is not.
bool IsOneLine(const QFont& font, int boxHeight) { return boxHeight < 2 * QFontMetrics(font).lineSpacing(); }

}  // namespace qtui
