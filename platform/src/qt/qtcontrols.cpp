/*
 * Carries user input from Qt's edit, check box and button widgets to the core, and brings the
 * core's state back to them. A user's action becomes a core::Input given to Host::Queue; ShowText,
 * ShowSelection and ShowCheck bring state back and hold a Host::Guard while they change the
 * widget. The input handlers test Applying() first, so a change made for the core is not queued as
 * the user's. Painting replays the operations that PaintOf returns.
 */
#include "qt/qtcontrols.h"

#include <algorithm>

#include <QMouseEvent>
#include <QPainter>

#include "qt/qticons.h"
#include "qt/qttext.h"

namespace qtui {

namespace {

constexpr std::size_t kMaxReported = 64;

void QueueClick(Host& host, HWND button) {
    core::Input input{core::Input::Click};
    input.hwnd = button;
    host.Queue(std::move(input));
}

}  // namespace

EditBox::EditBox(HWND edit, Host& host, QWidget* parent) : QLineEdit(parent), edit_(edit), host_(host) {
    // textEdited comes from the user only, never from setText.
    connect(this, &QLineEdit::textEdited, this, [this](const QString& text) { Edited(text); });
}

void EditBox::Edited(const QString& text) {
    if (host_.Applying()) return;
    std::string bytes = FromQt(text);
    reported_.push_back(bytes);
    // A text dropped here is no longer known as typed; should it come back, ShowText takes it for
    // the core's own change.
    if (reported_.size() > kMaxReported) reported_.pop_front();
    core::Input input{core::Input::SetText};
    input.hwnd = edit_;
    input.text = std::move(bytes);
    host_.Queue(std::move(input));
}

bool EditBox::ShowText(const std::string& text) {
    // After typing "a", "ab", "abc", a core text of "ab" drops the first two reports and leaves
    // the widget alone, because "abc" is still on its way.
    const auto seen = std::find(reported_.begin(), reported_.end(), text);
    if (seen != reported_.end()) {
        const bool newer = std::next(seen) != reported_.end();
        reported_.erase(reported_.begin(), std::next(seen));
        if (newer) return false;  // the user typed on since; the core will catch up
    } else {
        reported_.clear();
    }
    const QString shown = ToQt(text);
    if (this->text() == shown) return false;
    Host::Guard guard(host_);
    const int limit = maxLength();
    // setText cuts at maxLength, so a 15-character text under a limit of 10 raises the limit to 15
    // first.
    if (shown.size() > limit) setMaxLength(static_cast<int>(shown.size()));  // the limit binds typing only
    setText(shown);
    return true;
}

void EditBox::SetLimit(int limit) {
    const int wanted = limit > 0 ? limit : 32767;
    // setMaxLength would cut a longer text already shown, so the limit never goes below its
    // length.
    setMaxLength(std::max(wanted, static_cast<int>(text().size())));
}

void EditBox::ShowSelection(const std::string& text, int start, int end) {
    // Converts the bytes before the offset and counts the result, so a two-byte character that is
    // one QString unit counts once.
    const auto chars = [&text](int bytes) {
        const std::size_t n = std::min<std::size_t>(static_cast<std::size_t>(std::max(bytes, 0)), text.size());
        return static_cast<int>(ToQt(text.substr(0, n)).size());
    };
    const int from = chars(start);
    const int to = end < 0 ? static_cast<int>(this->text().size()) : chars(end);
    Host::Guard guard(host_);
    if (from == to) {
        setCursorPosition(from);
    } else {
        // When the end lies before the start the length is negative, and Qt selects backwards.
        setSelection(from, to - from);
    }
}

CheckBox::CheckBox(HWND button, Host& host, QWidget* parent) : QCheckBox(parent), button_(button), host_(host) {
    connect(this, &QAbstractButton::clicked, this, [this] {
        if (host_.Applying()) return;
        ShowCheck(check_);  // Qt toggled it; the core says what it is
        QueueClick(host_, button_);
    });
}

void CheckBox::ShowCheck(UINT check) {
    check_ = check;
    Host::Guard guard(host_);
    setTristate(check > 1);
    setCheckState(check == 0 ? Qt::Unchecked : check == 1 ? Qt::Checked : Qt::PartiallyChecked);
}

OwnerDrawButton::OwnerDrawButton(HWND button, Host& host, QWidget* parent)
    : QWidget(parent), button_(button), host_(host) {}

void OwnerDrawButton::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    PaintRecorded(painter, host_.PaintOf(button_));
}

void OwnerDrawButton::mousePressEvent(QMouseEvent* event) {
    pressed_ = event->button() == Qt::LeftButton;
}

// Dragging off the button before letting go cancels the click.
void OwnerDrawButton::mouseReleaseEvent(QMouseEvent* event) {
    const bool click = pressed_ && event->button() == Qt::LeftButton && rect().contains(event->position().toPoint());
    pressed_ = false;
    if (click && !host_.Applying()) QueueClick(host_, button_);
}

PaintedLabel::PaintedLabel(HWND label, Host& host, QWidget* parent) : QLabel(parent), label_(label), host_(host) {
    setTextFormat(Qt::PlainText);  // an address "<a@b>" is text, not markup
}

void PaintedLabel::paintEvent(QPaintEvent* event) {
    const core::PaintResult& result = host_.PaintOf(label_);
    {
        // The inner scope ends this painter before QLabel opens its own, since a widget takes one
        // painter at a time.
        QPainter painter(this);
        if (result.hasBrush) painter.fillRect(rect(), OpaqueColor(result.brushRgb));
        PaintRecorded(painter, result);
    }
    QLabel::paintEvent(event);  // the text, over a transparent background
}

void BlackRect::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.fillRect(rect(), Qt::black);
}

}  // namespace qtui
