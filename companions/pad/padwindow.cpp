/*
 * Loads one file into a plain-text editor, remembers the encoding and line ends that Decode found,
 * and gives both to Encode on saving. The document's modified flag ties the parts together: Load
 * and Save clear it, the window title shows it, and closeEvent asks about unsaved text when it is
 * set. Questions and failures go through the Prompter, which must outlive the window. Load belongs
 * before the first Save, since it sets the format that Save writes.
 */
#include "padwindow.h"

#include <QTextCursor>

#include <QCloseEvent>
#include <QFile>
#include <QFileInfo>
#include <QFontDatabase>
#include <QKeySequence>
#include <QLabel>
#include <QMenuBar>
#include <QPlainTextEdit>
#include <QSaveFile>
#include <QStatusBar>
#include <QTextCursor>

namespace pad {

PadWindow::PadWindow(const QString& path, Prompter& prompter)
    : path_(path), prompter_(prompter), editor_(new QPlainTextEdit(this)), format_(new QLabel(this)) {
    editor_->setFont(QFontDatabase::systemFont(QFontDatabase::FixedFont));
    setCentralWidget(editor_);
    statusBar()->addPermanentWidget(format_);
    BuildMenus();
    // Qt shows its modified mark in place of [*] and hides the placeholder otherwise;
    // setWindowModified, connected below, depends on it being in the title.
    setWindowTitle(QStringLiteral("%1[*] - corvane-pad").arg(DisplayName()));
    connect(editor_->document(), &QTextDocument::modificationChanged, this, &QWidget::setWindowModified);
    resize(640, 480);
}

QString PadWindow::DisplayName() const { return QFileInfo(path_).fileName(); }

void PadWindow::BuildMenus() {
    QMenu* file = menuBar()->addMenu(QStringLiteral("&File"));
    // The result of Save can be dropped here, as Save has already told the user about a failure.
    QAction* save = file->addAction(QStringLiteral("&Save"), this, [this] { Save(); });
    save->setShortcut(QKeySequence::Save);
    file->addSeparator();
    QAction* close = file->addAction(QStringLiteral("&Close"), this, &QWidget::close);
    close->setShortcut(QKeySequence(Qt::CTRL | Qt::Key_Q));

    QMenu* view = menuBar()->addMenu(QStringLiteral("&View"));
    QAction* wrap = view->addAction(QStringLiteral("&Wrap long lines"));
    wrap->setCheckable(true);
    // Matches the editor's default of wrapping at the widget's width. It is set before the
    // connection is made, so it triggers no change of mode.
    wrap->setChecked(true);
    connect(wrap, &QAction::toggled, this, [this](bool on) {
        editor_->setLineWrapMode(on ? QPlainTextEdit::WidgetWidth : QPlainTextEdit::NoWrap);
    });
}

void PadWindow::ShowFormat() {
    format_->setText(EncodingName(encoding_) + (lineEnd_ == LineEnd::CrLf ? QStringLiteral(", CR LF")
                                                                           : QStringLiteral(", LF")));
}

bool PadWindow::Load() {
    const QFileInfo info(path_);
    // The encoding and line end keep their initial values here, so a new file is written as UTF-8
    // with LF.
    if (!info.exists()) {  // a new file: created on the first save
        statusBar()->showMessage(QStringLiteral("New file"));
        ShowFormat();
        return true;
    }
    QFile file(path_);
    // A directory is not opened at all, so the file has no error text to offer and the message
    // needs its own.
    if (info.isDir() || !file.open(QIODevice::ReadOnly)) {
        prompter_.Report(this, QStringLiteral("Cannot read %1:\n%2")
                                   .arg(path_, info.isDir() ? QStringLiteral("it is a directory") : file.errorString()));
        return false;
    }
    const QByteArray bytes = file.readAll();
    // readAll returns whatever it got before an error. Without this test a partly read file would
    // be shown as whole, and a save could then cut it short.
    if (file.error() != QFileDevice::NoError) {
        prompter_.Report(this, QStringLiteral("Cannot read %1:\n%2").arg(path_, file.errorString()));
        return false;
    }
    const Decoded decoded = Decode(bytes);
    encoding_ = decoded.encoding;
    lineEnd_ = decoded.lineEnd;
    editor_->setPlainText(decoded.text);
    editor_->document()->setModified(false);
    QTextCursor cursor = editor_->textCursor();
    // The position is taken from the editor's own text, as the cursor counts in that. For "To: a",
    // an empty line and "Hi", the blank line is found at 5 and the cursor goes to 7, before the H.
    cursor.setPosition(BodyStart(editor_->toPlainText()));
    editor_->setTextCursor(cursor);
    // The editor keeps one kind of line end; lone CRs and Unicode line
    // separators come back as plain line ends when the file is saved.
    if (editor_->toPlainText() != decoded.text)
        statusBar()->showMessage(QStringLiteral("Odd line ends in this file are written as plain ones on save"));
    ShowFormat();
    return true;
}

// Encodes first and touches the file only when that worked. In a Latin-1 file a euro sign (U+20AC,
// above 0xFF) makes Encode return nothing; the user may then switch to UTF-8, which stays in force
// for later saves, or refuse and leave the file as it was.
bool PadWindow::Save() {
    std::optional<QByteArray> bytes = Encode(editor_->toPlainText(), encoding_, lineEnd_);
    if (!bytes) {
        if (!prompter_.AskUtf8(this, DisplayName())) return false;
        encoding_ = Encoding::Utf8;
        bytes = Encode(editor_->toPlainText(), encoding_, lineEnd_);
        if (!bytes) {
            prompter_.Report(this, QStringLiteral("Cannot write %1:\nthe text cannot be encoded").arg(path_));
            return false;
        }
    }
    QSaveFile file(path_);
    file.setDirectWriteFallback(true);  // a file we may write in a directory we may not
    // QSaveFile collects the text in a temporary file and replaces the target in commit, so an
    // earlier failure leaves the old contents, except where the direct write fallback is in use.
    // Late write errors show up only in the result of commit.
    if (!file.open(QIODevice::WriteOnly) || file.write(*bytes) != bytes->size() || !file.commit()) {
        prompter_.Report(this, QStringLiteral("Cannot write %1:\n%2").arg(path_, file.errorString()));
        return false;
    }
    editor_->document()->setModified(false);
    statusBar()->showMessage(QStringLiteral("Saved"), 3000);
    ShowFormat();
    return true;
}

void PadWindow::closeEvent(QCloseEvent* event) {
    if (!editor_->document()->isModified()) {
        event->accept();
        return;
    }
    switch (prompter_.AskUnsaved(this, DisplayName())) {
    case UnsavedAnswer::Save:
        // A save that failed or was refused keeps the window open, so the text is not lost.
        if (Save())
            event->accept();
        else
            event->ignore();
        break;
    case UnsavedAnswer::Discard: event->accept(); break;
    case UnsavedAnswer::Cancel: event->ignore(); break;
    }
}

}  // namespace pad
