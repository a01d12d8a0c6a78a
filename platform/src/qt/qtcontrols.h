// The controls of a dialog that keep state of their own in Qt: the edit,
// the check box, the owner-drawn button and the painted static text.
#pragma once

#include <deque>
#include <string>

#include <QCheckBox>
#include <QLabel>
#include <QLineEdit>
#include <QWidget>

#include "qt/qthost.h"

namespace qtui {

class EditBox : public QLineEdit {
    Q_OBJECT
public:
    EditBox(HWND edit, Host& host, QWidget* parent);

    // The core's text changed; true when it was not what the user typed,
    // and so replaced the text shown.
    bool ShowText(const std::string& text);
    // EM_LIMITTEXT; 0 for none.
    void SetLimit(int limit);
    // EM_SETSEL, in bytes of `text`; an end of -1 is the end of the text.
    void ShowSelection(const std::string& text, int start, int end);

private:
    void Edited(const QString& text);

    HWND edit_;
    Host& host_;
    // Texts reported and not yet seen back from the core, oldest first.
    std::deque<std::string> reported_;
};

// The check box shows the core's check state only: a click is reported and
// the core decides (an automatic check box toggles, a plain one does not).
class CheckBox : public QCheckBox {
    Q_OBJECT
public:
    CheckBox(HWND button, Host& host, QWidget* parent);
    void ShowCheck(UINT check);

protected:
    // A check box takes a click anywhere in its rectangle, not only on its
    // box and text.
    bool hitButton(const QPoint& pos) const override { return rect().contains(pos); }

private:
    HWND button_;
    Host& host_;
    UINT check_ = 0;
};

// Painted entirely by the program (WM_CTLCOLOR through the GDI subset).
class OwnerDrawButton : public QWidget {
    Q_OBJECT
public:
    OwnerDrawButton(HWND button, Host& host, QWidget* parent);

protected:
    void paintEvent(QPaintEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;

private:
    HWND button_;
    Host& host_;
    bool pressed_ = false;
};

// Static text whose background the program may paint (WM_CTLCOLOR).
class PaintedLabel : public QLabel {
    Q_OBJECT
public:
    PaintedLabel(HWND label, Host& host, QWidget* parent);

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    HWND label_;
    Host& host_;
};

// SS_BLACKRECT: a black rule.
class BlackRect : public QWidget {
    Q_OBJECT
public:
    explicit BlackRect(QWidget* parent) : QWidget(parent) {}

protected:
    void paintEvent(QPaintEvent* event) override;
};

}  // namespace qtui
