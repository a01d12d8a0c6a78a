// The help window: the program's help file shown as HTML pages.
#pragma once

#include <string>

#include <QString>
#include <QWidget>

class QTextBrowser;

namespace qtui {

// Where the help pages of a help file are: $CORVANE_HELP_DIR when set, else
// share/corvane/help beside the executable's directory.  One program, one
// help file, so every help file name maps to it.
QString HelpDirectory();

// The page for a key: the "keys" file of the help directory has a line
// "KEY<TAB>FILE.html" for each key (keys compare without regard to case).
// Empty when the key is unknown or its page is not a plain file name there.
QString PageForKey(const QString& directory, const std::string& key);

class HelpWindow : public QWidget {
    Q_OBJECT
public:
    explicit HelpWindow(const std::string& helpFile);

    bool ShowIndex();
    bool ShowKey(const std::string& key);

private:
    bool ShowPage(const QString& page);

    std::string helpFile_;
    QString directory_;
    QTextBrowser* browser_;
};

}  // namespace qtui
