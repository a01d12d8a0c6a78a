// The questions and reports of the view window, apart from the window so
// that tests can answer them.
#pragma once

#include <QString>

class QWidget;

namespace view {

class Prompter {
public:
    virtual ~Prompter() = default;
    // The file to save an attachment in; empty when the user cancelled.
    virtual QString AskSavePath(QWidget* parent, const QString& suggested) = 0;
    virtual void Report(QWidget* parent, const QString& text) = 0;
    // A question with Yes and No (the default); true for Yes.
    virtual bool Ask(QWidget* parent, const QString& text) = 0;
};

class BoxPrompter final : public Prompter {
public:
    QString AskSavePath(QWidget* parent, const QString& suggested) override;
    void Report(QWidget* parent, const QString& text) override;
    bool Ask(QWidget* parent, const QString& text) override;
};

}  // namespace view
