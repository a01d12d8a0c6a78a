/*
 * Puts the window's questions and reports to the user in Qt dialogs that block until answered, and
 * hands the answer back.
 */
#include "prompter.h"

#include <QDir>
#include <QFileDialog>
#include <QMessageBox>

namespace view {

QString BoxPrompter::AskSavePath(QWidget* parent, const QString& suggested) {
    static QString lastDir = QDir::homePath();
    const QString path = QFileDialog::getSaveFileName(parent, QStringLiteral("Save Attachment As"),
                                                      QDir(lastDir).filePath(suggested));
    // A cancelled dialog leaves the remembered directory alone; otherwise the next save, from
    // whichever window, starts where this one went.
    if (!path.isEmpty()) lastDir = QFileInfo(path).absolutePath();
    return path;
}

void BoxPrompter::Report(QWidget* parent, const QString& text) {
    QMessageBox::warning(parent, QStringLiteral("corvane-view"), text);
}

bool BoxPrompter::Ask(QWidget* parent, const QString& text) {
    return QMessageBox::warning(parent, QStringLiteral("corvane-view"), text, QMessageBox::Yes | QMessageBox::No,
                                QMessageBox::No) == QMessageBox::Yes;
}

}  // namespace view
