/*
 * Shows a parsed message in a read-only text pane above a list of its attachments, and saves,
 * opens and searches on request. The constructor builds the widgets; Load then opens and parses
 * the file and has ShowMessage fill them. The file stays open, since attachment contents are read
 * from it later by index, and a list row's position is that index. Opening writes a private copy,
 * starts a program on it and leaves the process to a timer that collects it; the copies are
 * removed with the window. Menus, buttons and shortcuts lead to the same few methods.
 */
#include "viewwindow.h"

#include <sys/wait.h>

#include <algorithm>
#include <string_view>

#include <QCoreApplication>
#include <QFile>
#include <QFileInfo>
#include <QFontDatabase>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QKeySequence>
#include <QLabel>
#include <QLineEdit>
#include <QMenuBar>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QShortcut>
#include <QSplitter>
#include <QStatusBar>
#include <QTextBlock>
#include <QTextCursor>
#include <QTimer>
#include <QToolButton>
#include <QTreeWidget>
#include <QVBoxLayout>

#include "attachfile.h"
#include "attachkind.h"
#include "messagetext.h"

namespace view {

namespace {

// The longest line the window lays out whole.
constexpr std::size_t kPieceWidth = 2000;

// The size is passed along, so a null character inside the string does not cut it short; bytes
// that are not valid UTF-8 come out as replacement characters.
QString Q(const std::string& s) { return QString::fromUtf8(s.data(), static_cast<qsizetype>(s.size())); }

QString ShownName(const mime::Attachment& a) {
    return a.name.empty() ? QStringLiteral("(no name)") : Q(ShownText(a.name));
}

// The type as declared and, where the attachment is something that runs,
// what it really is.
QString ShownType(const mime::Attachment& a, const std::string& kind) {
    const QString type = Q(ShownText(a.type));
    // The declared type stays in front, so a mismatch is visible: the declared type, a dash, then
    // the kind found.
    return kind.empty() ? type : type + QStringLiteral(" \u2014 ") + Q(kind);
}

// The program that shows a file as text: this viewer, beside this program
// when it is there.
QString ViewerProgram() {
    const QString beside = QCoreApplication::applicationDirPath() + QStringLiteral("/corvane-view");
    return QFileInfo(beside).isExecutable() ? beside : QStringLiteral("corvane-view");
}

// The name offered when saving: the sender's, made safe.
QString SuggestedName(const mime::Attachment& a) {
    // The two fixed names replace whatever SafeFileName makes of an empty name, and only then: a
    // nameless text/calendar part becomes invitation.ics, while a named one keeps its own name.
    // OpenAttachment uses this too, for the copy of a nameless attachment.
    std::string name = SafeFileName(a.name);
    if (a.name.empty() && a.type == "message/rfc822") name = "message.eml";
    if (a.name.empty() && a.type == "text/calendar") name = "invitation.ics";
    return Q(name);
}

// A text of more lines than this has up to kBlockLines of them in one
// block of the document, parted by line separators: the document and its
// layout cost some 500 bytes a block, more than most lines hold.
constexpr std::size_t kGroupAbove = 20000;
constexpr int kBlockLines = 64;
constexpr int kBlockCharacters = 8192;  // and a block's layout stays quick

// Inserts UTF-8 text a piece at a time, so that a large text is never
// held whole as UTF-16 beside the document's own copy.
void InsertText(QTextCursor& cursor, std::string_view text, const QTextCharFormat& format) {
    constexpr std::size_t kPiece = 256 * 1024;
    // Decided once from the whole text, before any piece is inserted, so that the grouping does
    // not change midway. Exactly 20000 line ends still give one block a line.
    const bool group = static_cast<std::size_t>(std::count(text.begin(), text.end(), '\n')) > kGroupAbove;
    // Kept outside the loop because a block may run on from one piece into the next.
    int lines = 0, characters = 0;  // of the block being filled
    while (!text.empty()) {
        // A cut inside a UTF-8 character would turn both halves into replacement characters, so
        // the piece grows over continuation bytes (10xxxxxx). With a three-byte character starting
        // at byte 262143, the cut moves from 262144 to 262146.
        std::size_t n = std::min(kPiece, text.size());
        while (n < text.size() && (static_cast<unsigned char>(text[n]) & 0xC0) == 0x80) ++n;  // a whole character
        QString piece = QString::fromUtf8(text.data(), static_cast<qsizetype>(n));
        if (group) {
            for (QChar& c : piece) {
                ++characters;
                if (c != u'\n') continue;
                // A line separator breaks the line but stays in the block, while a line end left
                // as it is makes insertText start a new block. The limits are tested only at line
                // ends, so a block can exceed 8192 characters by part of a line. Lines of 2000
                // characters count 2001 each: four make 8004 and are joined, the fifth makes 10005
                // and ends the block. Short lines end it at the 64th.
                if (++lines < kBlockLines && characters < kBlockCharacters) {
                    c = QChar::LineSeparator;
                } else {
                    lines = characters = 0;
                }
            }
        }
        cursor.insertText(piece, format);
        text.remove_prefix(n);
    }
}

}  // namespace

// The prompter is held by reference and must outlive the window. Nothing is read here; the window
// stays empty until Load.
ViewWindow::ViewWindow(const QString& path, Prompter& prompter)
    : path_(path), prompter_(prompter), text_(new QPlainTextEdit(this)), reaper_(new QTimer(this)),
      textViewer_(ViewerProgram()) {
    text_->setReadOnly(true);
    text_->setUndoRedoEnabled(false);  // nothing to undo in a read-only view, and no copy of the text kept for it
    text_->setTextInteractionFlags(Qt::TextSelectableByMouse | Qt::TextSelectableByKeyboard);
    text_->setFont(QFontDatabase::systemFont(QFontDatabase::FixedFont));

    auto* central = new QWidget(this);
    auto* layout = new QVBoxLayout(central);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    auto* splitter = new QSplitter(Qt::Vertical, central);
    splitter->addWidget(text_);
    // Each Build method sets the member pointers that the following lines use, so it has to run
    // before its widget is added to the layout.
    BuildAttachmentPane();
    splitter->addWidget(attachmentPane_);
    // Extra height goes to the text; the attachment pane keeps its own.
    splitter->setStretchFactor(0, 1);
    splitter->setStretchFactor(1, 0);
    layout->addWidget(splitter);
    BuildFindBar();
    layout->addWidget(findBar_);
    setCentralWidget(central);

    BuildMenus();
    // The timer is only set up here. OpenAttachment starts it and ReapOpeners stops it once no
    // opener is left, so an idle window does not wake.
    reaper_->setInterval(250);
    connect(reaper_, &QTimer::timeout, this, &ViewWindow::ReapOpeners);
    setWindowTitle(QStringLiteral("%1 - corvane-view").arg(QFileInfo(path_).fileName()));
    resize(720, 560);
}

ViewWindow::~ViewWindow() {
    // The copies are kept until now and not removed when an opener ends, because xdg-open can
    // return while the program it started is still reading the file.
    for (const std::string& copy : copies_) RemovePrivateCopy(copy);
}

void ViewWindow::BuildMenus() {
    QMenu* file = menuBar()->addMenu(QStringLiteral("&File"));
    QAction* save = file->addAction(QStringLiteral("&Save Attachment As..."), this,
                                    [this] { SaveAttachment(SelectedAttachment()); });
    save->setShortcut(QKeySequence::Save);
    QAction* open = file->addAction(QStringLiteral("&Open Attachment"), this,
                                    [this] { OpenAttachment(SelectedAttachment()); });
    // The two actions are brought up to date only as the menu opens. A shortcut can therefore
    // arrive with nothing selected; the index is then -1, which SaveAttachment and OpenAttachment
    // turn down.
    for (QAction* action : {save, open})
        connect(file, &QMenu::aboutToShow, action, [this, action] { action->setEnabled(SelectedAttachment() >= 0); });
    file->addSeparator();
    QAction* close = file->addAction(QStringLiteral("&Close"), this, &QWidget::close);
    close->setShortcuts({QKeySequence(Qt::CTRL | Qt::Key_Q), QKeySequence(Qt::CTRL | Qt::Key_W)});

    QMenu* edit = menuBar()->addMenu(QStringLiteral("&Edit"));
    QAction* copy = edit->addAction(QStringLiteral("&Copy"), text_, &QPlainTextEdit::copy);
    copy->setShortcut(QKeySequence::Copy);
    QAction* all = edit->addAction(QStringLiteral("Select &All"), text_, &QPlainTextEdit::selectAll);
    all->setShortcut(QKeySequence::SelectAll);
    edit->addSeparator();
    QAction* find = edit->addAction(QStringLiteral("&Find..."), this, &ViewWindow::ShowFindBar);
    find->setShortcut(QKeySequence::Find);
    QAction* next = edit->addAction(QStringLiteral("Find &Next"), this, [this] { FindFromBar(false); });
    next->setShortcut(QKeySequence::FindNext);
    QAction* previous = edit->addAction(QStringLiteral("Find &Previous"), this, [this] { FindFromBar(true); });
    previous->setShortcut(QKeySequence::FindPrevious);

    QMenu* viewMenu = menuBar()->addMenu(QStringLiteral("&View"));
    QAction* wrap = viewMenu->addAction(QStringLiteral("&Wrap long lines"));
    wrap->setCheckable(true);
    // Checked before the signal is connected, so this changes nothing in the text pane, whose
    // default is already to wrap at the widget's width.
    wrap->setChecked(true);
    connect(wrap, &QAction::toggled, this, [this](bool on) {
        text_->setLineWrapMode(on ? QPlainTextEdit::WidgetWidth : QPlainTextEdit::NoWrap);
    });
}

void ViewWindow::BuildFindBar() {
    findBar_ = new QWidget(this);
    auto* row = new QHBoxLayout(findBar_);
    row->setContentsMargins(6, 3, 6, 3);
    row->addWidget(new QLabel(QStringLiteral("Find:"), findBar_));
    findField_ = new QLineEdit(findBar_);
    row->addWidget(findField_, 1);
    auto* next = new QPushButton(QStringLiteral("&Next"), findBar_);
    auto* previous = new QPushButton(QStringLiteral("&Previous"), findBar_);
    findState_ = new QLabel(findBar_);
    auto* hide = new QToolButton(findBar_);
    hide->setText(QStringLiteral("x"));
    hide->setAutoRaise(true);
    row->addWidget(next);
    row->addWidget(previous);
    row->addWidget(findState_);
    row->addWidget(hide);
    connect(findField_, &QLineEdit::returnPressed, this, [this] { FindFromBar(false); });
    // textEdited comes only from the user's typing, not from setText, so ShowFindBar can fill the
    // field without starting a search.
    connect(findField_, &QLineEdit::textEdited, this, [this] {
        // Searching as one types starts from the start of the current match.
        QTextCursor c = text_->textCursor();
        // A forward search starts after the selection. With "me" selected at 10 to 12, typing
        // "mes" would miss the word at 10 and jump to a later one; moving back to 10 lets the
        // match grow in place.
        c.setPosition(c.selectionStart());
        text_->setTextCursor(c);
        FindFromBar(false);
    });
    connect(next, &QPushButton::clicked, this, [this] { FindFromBar(false); });
    connect(previous, &QPushButton::clicked, this, [this] { FindFromBar(true); });
    connect(hide, &QToolButton::clicked, findBar_, &QWidget::hide);
    auto* escape = new QShortcut(QKeySequence(Qt::Key_Escape), findBar_);
    // Escape acts only while the focus is in the bar or one of its controls, and gives the focus
    // back to the text.
    escape->setContext(Qt::WidgetWithChildrenShortcut);
    connect(escape, &QShortcut::activated, this, [this] {
        findBar_->hide();
        text_->setFocus();
    });
    // Taken as a shortcut of the field, Shift+Return searches backward instead of raising
    // returnPressed, which searches forward.
    auto* back = new QShortcut(QKeySequence(Qt::SHIFT | Qt::Key_Return), findField_);
    back->setContext(Qt::WidgetShortcut);
    connect(back, &QShortcut::activated, this, [this] { FindFromBar(true); });
    findBar_->hide();
}

void ViewWindow::BuildAttachmentPane() {
    attachmentPane_ = new QWidget(this);
    auto* column = new QVBoxLayout(attachmentPane_);
    column->setContentsMargins(6, 4, 6, 4);
    column->addWidget(new QLabel(QStringLiteral("Attachments:"), attachmentPane_));
    auto* row = new QHBoxLayout;
    list_ = new QTreeWidget(attachmentPane_);
    list_->setColumnCount(3);
    list_->setHeaderLabels({QStringLiteral("Name"), QStringLiteral("Type"), QStringLiteral("Size")});
    list_->setRootIsDecorated(false);
    list_->setUniformRowHeights(true);
    list_->setTextElideMode(Qt::ElideMiddle);  // a long name keeps its extension in sight
    list_->header()->setStretchLastSection(false);
    list_->header()->setSectionResizeMode(0, QHeaderView::Stretch);
    list_->header()->setSectionResizeMode(1, QHeaderView::ResizeToContents);
    list_->header()->setSectionResizeMode(2, QHeaderView::ResizeToContents);
    row->addWidget(list_, 1);
    auto* buttons = new QVBoxLayout;
    saveButton_ = new QPushButton(QStringLiteral("Save &As..."), attachmentPane_);
    openButton_ = new QPushButton(QStringLiteral("&Open"), attachmentPane_);
    buttons->addWidget(saveButton_);
    buttons->addWidget(openButton_);
    buttons->addStretch(1);
    row->addLayout(buttons);
    column->addLayout(row);
    connect(saveButton_, &QPushButton::clicked, this, [this] { SaveAttachment(SelectedAttachment()); });
    connect(openButton_, &QPushButton::clicked, this, [this] { OpenAttachment(SelectedAttachment()); });
    connect(list_, &QTreeWidget::itemActivated, this, [this] { OpenAttachment(SelectedAttachment()); });
    // The buttons follow the current row, including the one ShowMessage selects after filling the
    // list.
    connect(list_, &QTreeWidget::currentItemChanged, this, [this] {
        const bool any = SelectedAttachment() >= 0;
        saveButton_->setEnabled(any);
        openButton_->setEnabled(any);
    });
    // Stays hidden for a message without attachments; ShowMessage shows it when there are some.
    attachmentPane_->hide();
}

bool ViewWindow::Load() {
    // The file stays open: an attachment's bytes are read from it when they
    // are wanted, and its bytes are never held whole.
    std::string why = file_.Open(QFile::encodeName(path_).toStdString());
    // Parsed only if the file opened, so the first failure is the one reported. The same
    // descriptor later serves ReadAttachment.
    if (why.empty()) why = mime::ParseMessageAt(file_.Descriptor(), message_, mime::Content::Sizes);
    if (!why.empty()) {
        prompter_.Report(this, QStringLiteral("Cannot read %1:\n%2").arg(path_, Q(why)));
        return false;
    }
    ShowMessage();
    // Comes after ShowMessage because the status bar holds one message: a decoder failure replaces
    // the attachment count.
    if (!mime::DecoderError().empty())
        statusBar()->showMessage(QStringLiteral("Shown undecoded: ") + Q(mime::DecoderError()));
    return true;
}

void ViewWindow::ShowMessage() {
    QTextDocument* document = text_->document();
    document->clear();
    QTextCursor cursor(document);
    cursor.beginEditBlock();  // laid out once, not once an insertion
    QTextCharFormat plain = cursor.charFormat();
    QTextCharFormat bold = plain;
    bold.setFontWeight(QFont::Bold);
    // A file that is not a message gets no header fields and no empty line, only its text.
    if (message_.isMessage) {
        for (const auto& [label, value] : ShownFields(message_)) {
            cursor.insertText(Q(label) + QStringLiteral(": "), bold);
            cursor.insertText(Q(InPieces(value, kPieceWidth)), plain);
            cursor.insertBlock();
        }
        cursor.insertBlock();
    }
    {
        std::string shown = ShownBody(message_.text);
        std::string().swap(message_.text);  // the document holds it from here on (assigning keeps the buffer)
        shown = InPieces(std::move(shown), kPieceWidth);
        if (!shown.empty()) shown.pop_back();  // the document's last line needs no line end
        InsertText(cursor, shown, plain);
    }
    cursor.endEditBlock();
    text_->moveCursor(QTextCursor::Start);

    // The header value is first brought onto one line, as a title needs. Without a subject the
    // title keeps the file name set in the constructor.
    if (!message_.subject.empty())
        setWindowTitle(Q(ShownText(ShownValue(message_.subject))) + QStringLiteral(" - corvane-view"));
    list_->clear();
    // Rows are added in the order of message_.attachments, which SelectedAttachment relies on;
    // sorting the list would make it act on the wrong attachment. The kind shown here is judged
    // from a.head, and OpenAttachment judges again from the whole content.
    for (const mime::Attachment& a : message_.attachments)
        new QTreeWidgetItem(list_, {ShownName(a), ShownType(a, RunnableKind(a.name, a.type, a.head)), Q(SizeText(a.size))});
    if (!message_.attachments.empty()) {
        list_->setCurrentItem(list_->topLevelItem(0));
        // Room for at most six rows and one to spare, plus the header and a small margin: two
        // attachments give three row heights, ten give seven and the list scrolls.
        list_->setMaximumHeight(list_->sizeHintForRow(0) * (std::min<int>(6, message_.attachments.size()) + 1) +
                                list_->header()->sizeHint().height() + 4);
        attachmentPane_->show();
        const int n = static_cast<int>(message_.attachments.size());
        statusBar()->showMessage(n == 1 ? QStringLiteral("1 attachment") : QStringLiteral("%1 attachments").arg(n));
    }
}

std::string ViewWindow::ReadAttachment(int index, std::string& data) const {
    data.clear();
    // An index out of range gives empty data and no error, just as an empty attachment does, so
    // SaveAttachment and OpenAttachment check the range themselves first.
    if (index < 0 || index >= static_cast<int>(message_.attachments.size()) || !message_.isMessage) return {};
    // Read again from a file that changed, the parts would not be the ones listed.
    if (!file_.Unchanged()) return "the file has changed since it was shown";
    return mime::AttachmentDataAt(file_.Descriptor(), static_cast<std::size_t>(index), data);
}

std::string ViewWindow::AttachmentBytes(int index) const {
    std::string data;
    ReadAttachment(index, data);
    return data;
}

int ViewWindow::SelectedAttachment() const {
    QTreeWidgetItem* item = list_->currentItem();
    // The row number is the attachment's index; -1 means that no row is current.
    return item ? list_->indexOfTopLevelItem(item) : -1;
}

bool ViewWindow::SaveAttachment(int index) {
    if (index < 0 || index >= static_cast<int>(message_.attachments.size())) return false;
    const mime::Attachment& a = message_.attachments[static_cast<std::size_t>(index)];
    // The path is asked for before the content is read, so cancelling costs no decoding and
    // reports nothing.
    const QString path = prompter_.AskSavePath(this, SuggestedName(a));
    if (path.isEmpty()) return false;
    std::string data;
    std::string why = ReadAttachment(index, data);
    if (why.empty()) why = SaveFile(path.toStdString(), data);
    if (!why.empty()) {
        prompter_.Report(this, QStringLiteral("Cannot save %1:\n%2").arg(path, Q(why)));
        return false;
    }
    statusBar()->showMessage(QStringLiteral("Saved %1").arg(path), 5000);
    return true;
}

// Something that runs is never handed to the desktop's program for its
// type, which would run it: the user is told what it really is and may
// look at it as text instead.
bool ViewWindow::OpenAttachment(int index) {
    if (index < 0 || index >= static_cast<int>(message_.attachments.size())) return false;
    const mime::Attachment& a = message_.attachments[static_cast<std::size_t>(index)];
    std::string data;
    if (const std::string why = ReadAttachment(index, data); !why.empty()) {
        prompter_.Report(this, QStringLiteral("Cannot open %1:\n%2").arg(ShownName(a), Q(why)));
        return false;
    }
    // Judged before any copy is written, so when the user says no, nothing has reached the disk
    // and no program has started.
    const std::string kind = RunnableKind(a.name, a.type, data);
    QString opener = QStringLiteral("xdg-open");
    if (!kind.empty()) {
        const QString question = QStringLiteral("%1 is %2, not a document: opening it could run it.\n\n"
                                                "Show it as text instead?")
                                     .arg(ShownName(a), Q(kind));
        if (!prompter_.Ask(this, question)) return false;
        opener = textViewer_;
    }
    std::string copy;
    std::string why = WritePrivateCopy(a.name.empty() ? SuggestedName(a).toStdString() : a.name, data, copy);
    // Recorded before the opener is started, so that the copy is removed with the window even if
    // the start fails.
    if (why.empty()) copies_.push_back(copy);
    pid_t pid = -1;
    if (why.empty()) why = StartOpener(opener.toStdString(), copy, pid);
    if (!why.empty()) {
        prompter_.Report(this, QStringLiteral("Cannot open %1:\n%2").arg(ShownName(a), Q(why)));
        return false;
    }
    // Only a started opener's pid is recorded. The initial -1 must not get in, since waitpid would
    // take it to mean any child process.
    openers_.push_back(pid);
    reaper_->start();
    statusBar()->showMessage(QStringLiteral("Opening %1").arg(ShownName(a)), 5000);
    return true;
}

void ViewWindow::ReapOpeners() {
    for (auto it = openers_.begin(); it != openers_.end();) {
        int status = 0;
        // WNOHANG keeps the window responsive: 0 means still running, so the entry stays for the
        // next tick. Its own pid means it has ended, and -1 that there is nothing to wait for;
        // both drop the entry, but only an ended process with a nonzero exit status or killed by a
        // signal is reported.
        const pid_t done = ::waitpid(*it, &status, WNOHANG);
        if (done == 0) {
            ++it;
            continue;
        }
        if (done == *it && !(WIFEXITED(status) && WEXITSTATUS(status) == 0))
            statusBar()->showMessage(QStringLiteral("xdg-open could not open the attachment"), 8000);
        it = openers_.erase(it);
    }
    if (openers_.empty()) reaper_->stop();
}

void ViewWindow::ShowFindBar() {
    findBar_->show();
    const QString selected = text_->textCursor().selectedText();
    // A selection over several lines cannot serve as a search text in a one-line field. Both
    // separators are tested because InsertText may part lines within a block by line separators.
    if (!selected.isEmpty() && !selected.contains(QChar::ParagraphSeparator) && !selected.contains(QChar::LineSeparator))
        findField_->setText(selected);
    findField_->setFocus();
    findField_->selectAll();
}

void ViewWindow::FindFromBar(bool backward) {
    // Find Next with nothing typed yet opens the bar instead of reporting a failure.
    if (findField_->text().isEmpty()) {
        ShowFindBar();
        return;
    }
    const bool found = Find(findField_->text(), backward);
    findState_->setText(found ? QString() : QStringLiteral("Not found"));
}

bool ViewWindow::Find(const QString& text, bool backward) {
    if (text.isEmpty()) return false;
    // No flag asks for matching case, so "error" also finds "Error".
    const QTextDocument::FindFlags flags = backward ? QTextDocument::FindBackward : QTextDocument::FindFlags();
    if (text_->find(text, flags)) return true;
    // Round the end, once.
    const QTextCursor before = text_->textCursor();
    // The second search covers the whole text from the other end, so a sole match that is already
    // selected is found again and counts as success. If it fails too, the saved cursor brings back
    // the user's place and selection.
    text_->moveCursor(backward ? QTextCursor::End : QTextCursor::Start);
    if (text_->find(text, flags)) return true;
    text_->setTextCursor(before);
    return false;
}

}  // namespace view
