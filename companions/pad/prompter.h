// The questions and reports of the pad window, apart from the window so
// that tests can answer them.
#pragma once

#include <QString>

class QWidget;

namespace pad {

enum class UnsavedAnswer { Save, Discard, Cancel };

class Prompter {
public:
    virtual ~Prompter() = default;
    virtual UnsavedAnswer AskUnsaved(QWidget* parent, const QString& fileName) = 0;
    virtual bool AskUtf8(QWidget* parent, const QString& fileName) = 0;  // save as UTF-8 instead?
    virtual void Report(QWidget* parent, const QString& text) = 0;
};

class BoxPrompter final : public Prompter {
public:
    UnsavedAnswer AskUnsaved(QWidget* parent, const QString& fileName) override;
    bool AskUtf8(QWidget* parent, const QString& fileName) override;
    void Report(QWidget* parent, const QString& text) override;
};

}  // namespace pad
