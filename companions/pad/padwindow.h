// A plain-text window on one file, with Save.
#pragma once

#include <QMainWindow>
#include <QString>

#include "prompter.h"
#include "textfile.h"

class QPlainTextEdit;
class QLabel;

namespace pad {

class PadWindow final : public QMainWindow {
public:
    PadWindow(const QString& path, Prompter& prompter);

    // False, after telling the user, when the file exists but cannot be read.
    bool Load();
    // False, after telling the user, when the file was not written.
    bool Save();

    QPlainTextEdit* Editor() const { return editor_; }

protected:
    void closeEvent(QCloseEvent* event) override;

private:
    void BuildMenus();
    void ShowFormat();
    QString DisplayName() const;

    QString path_;
    Prompter& prompter_;
    QPlainTextEdit* editor_;
    QLabel* format_;
    Encoding encoding_ = Encoding::Utf8;
    LineEnd lineEnd_ = LineEnd::Lf;
};

}  // namespace pad
