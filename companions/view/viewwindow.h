// A read-only window on one message: its header fields and text, found in
// with Ctrl+F, and its attachments to save or open.
#pragma once

#include <QMainWindow>
#include <QString>
#include <sys/types.h>
#include <string>
#include <vector>

#include "attachfile.h"
#include "mime.h"
#include "prompter.h"

class QLabel;
class QLineEdit;
class QPlainTextEdit;
class QPushButton;
class QTimer;
class QTreeWidget;
class QWidget;

namespace view {

class ViewWindow final : public QMainWindow {
public:
    ViewWindow(const QString& path, Prompter& prompter);
    // The private copies of opened attachments go with the window.
    ~ViewWindow() override;

    // False, after telling the user, when the file cannot be read.
    bool Load();

    // The attachment at index: saved where the user says, or opened by the
    // desktop's program for it (one that runs only after asking, and then
    // as text, in the viewer).  False, after telling the user, on failure
    // or when the user said no.
    bool SaveAttachment(int index);
    bool OpenAttachment(int index);

    // Selects the next (or previous) place of text, going round the end;
    // false when the text holds none.
    bool Find(const QString& text, bool backward = false);
    void ShowFindBar();

    QPlainTextEdit* Text() const { return text_; }
    QTreeWidget* AttachmentList() const { return list_; }
    QLineEdit* FindField() const { return findField_; }
    // The message shown; its text is in the window's document, not here.
    const mime::Message& Shown() const { return message_; }
    // The decoded content of an attachment, read from the file into data;
    // empty on success, else why not.
    std::string ReadAttachment(int index, std::string& data) const;
    // The same, empty on failure.
    std::string AttachmentBytes(int index) const;
    // Openers started and not yet ended.
    const std::vector<pid_t>& Openers() const { return openers_; }
    // The program that shows something that runs as text.
    void SetTextViewer(const QString& program) { textViewer_ = program; }
    void ReapOpeners();

private:
    void BuildMenus();
    void BuildFindBar();
    void BuildAttachmentPane();
    void ShowMessage();
    void FindFromBar(bool backward);
    int SelectedAttachment() const;

    QString path_;
    Prompter& prompter_;
    RegularFile file_;  // the message's, open
    mime::Message message_;
    QPlainTextEdit* text_;
    QWidget* attachmentPane_ = nullptr;
    QTreeWidget* list_ = nullptr;
    QPushButton* saveButton_ = nullptr;
    QPushButton* openButton_ = nullptr;
    QWidget* findBar_ = nullptr;
    QLineEdit* findField_ = nullptr;
    QLabel* findState_ = nullptr;
    QTimer* reaper_;
    std::vector<pid_t> openers_;
    QString textViewer_;
    std::vector<std::string> copies_;
};

}  // namespace view
