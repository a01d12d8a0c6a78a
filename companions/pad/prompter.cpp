/*
 * Asks the pad window's questions in modal message boxes, each holding the caller until it is
 * closed, and turns the button pressed into the answer the window acts on.
 */
#include "prompter.h"

#include <QMessageBox>

namespace pad {

UnsavedAnswer BoxPrompter::AskUnsaved(QWidget* parent, const QString& fileName) {
    const auto answer = QMessageBox::question(parent, QStringLiteral("corvane-pad"),
                                              QStringLiteral("Save the changes to %1?").arg(fileName),
                                              QMessageBox::Save | QMessageBox::Discard | QMessageBox::Cancel,
                                              QMessageBox::Save);
    if (answer == QMessageBox::Save) return UnsavedAnswer::Save;
    if (answer == QMessageBox::Discard) return UnsavedAnswer::Discard;
    // Escape or closing the box ends here too, which keeps the window open with its changes.
    return UnsavedAnswer::Cancel;
}

bool BoxPrompter::AskUtf8(QWidget* parent, const QString& fileName) {
    // With no buttons named, question offers Yes and No; closing the box counts as No.
    return QMessageBox::question(parent, QStringLiteral("corvane-pad"),
                                 QStringLiteral("%1 is a Latin-1 file, and the text now holds characters that "
                                                "Latin-1 cannot hold.\nSave it as UTF-8?")
                                     .arg(fileName)) == QMessageBox::Yes;
}

void BoxPrompter::Report(QWidget* parent, const QString& text) {
    QMessageBox::warning(parent, QStringLiteral("corvane-pad"), text);
}

}  // namespace pad
