// Texts kept whole in the boxes their templates give them.  The templates
// were drawn for the original system font; the desktop's font may run wider
// for a given text than its average letter, so a one-line static shows its
// text on one line and takes the free room beside it, and a text that still
// does not fit is set a little smaller.
#pragma once

#include <QFont>
#include <QRect>
#include <QString>

class QWidget;

namespace qtui {

// The free stretch of a row on either side of a control: the right edge of
// the nearest control that ends to its left and the left edge of the
// nearest one that starts to its right (or the parent's edges), exclusive.
struct RowRoom {
    int left;
    int right;
};

// The box grown to `needed` pixels in the direction its alignment grows
// (left-aligned to the right, right-aligned to the left, centred both
// ways), never past the room.  A box wide enough is kept.
QRect Widened(const QRect& box, int needed, Qt::Alignment alignment, const RowRoom& room);

// The text as a control shows it: a mnemonic's "&" is not drawn.
QString ShownText(const QWidget* control);
// The pixels a control's text needs and those its widget gives it.
int TextWidth(const QFont& font, const QString& text);
bool Fits(const QFont& font, const QString& text, int width);
int TextRoom(const QWidget* control);

// `font` as it is when `text` fits `width`, else smaller until it does, but
// no smaller than kSmallestScale of it (a run-time text such as a long path
// is then cut at the edge rather than shrunk out of reading).
inline constexpr double kSmallestScale = 0.75;
QFont FittedFont(const QFont& font, const QString& text, int width);

// The dialog font's average character width: the width of four dialog
// units.  The letters' average, rounded up: the templates were drawn for
// texts that fit their boxes, and words run a little wider than the
// average letter.
int AverageCharWidth(const QFont& font);

// A fixed-pitch font for texts laid out in columns: the desktop's own,
// made smaller where its character is wider than kFixedCellUnits dialog
// units, so that a list as many dialog units wide as its lines have
// characters (and a little more, for its frame and scroll bar) shows its
// lines whole.
inline constexpr double kFixedCellUnits = 3.75;
QFont FixedFont(const QFont& desktopFixed, int averageCharWidth);

// A static whose box is less than two lines high is one line: it does not
// wrap (its second line would lie outside the box).
bool IsOneLine(const QFont& font, int boxHeight);

}  // namespace qtui
