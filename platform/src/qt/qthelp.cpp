/*
 * Finds help pages on disk and shows them in a QTextBrowser. The directory is settled once, when a
 * HelpWindow is built. ShowIndex and ShowKey both end in ShowPage, which checks that the file is
 * there before loading it and otherwise shows a message and returns false.
 */
#include "qt/qthelp.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QHBoxLayout>
#include <QPushButton>
#include <QTextBrowser>
#include <QTextStream>
#include <QUrl>
#include <QVBoxLayout>

#include "qt/qttext.h"

namespace qtui {

namespace {

constexpr const char* kIndexPage = "index.html";
constexpr const char* kKeysFile = "keys";

// A name with a slash is refused, so "pages/a.html" counts as no page.
bool PlainFileName(const QString& name) {
    return !name.isEmpty() && !name.contains(u'/') && name != u"." && name != u"..";
}

}  // namespace

QString HelpDirectory() {
    const QByteArray configured = qgetenv("CORVANE_HELP_DIR");
    if (!configured.isEmpty()) return QString::fromLocal8Bit(configured);
    // An executable in /opt/app/bin gives /opt/app/share/corvane/help. applicationDirPath() needs
    // the application object to exist already.
    return QDir::cleanPath(QCoreApplication::applicationDirPath() + "/../share/corvane/help");
}

QString PageForKey(const QString& directory, const std::string& key) {
    QFile keys(QDir(directory).filePath(kKeysFile));
    if (key.empty() || !keys.open(QIODevice::ReadOnly | QIODevice::Text)) return {};
    const QString wanted = ToQt(key).trimmed();
    QTextStream in(&keys);
    while (!in.atEnd()) {
        const QString line = in.readLine();
        const qsizetype tab = line.indexOf(u'\t');
        // Skips a line without a tab (-1) and one that starts with it (0), which has no key.
        if (tab <= 0) continue;
        if (line.left(tab).trimmed().compare(wanted, Qt::CaseInsensitive) != 0) continue;
        const QString page = line.mid(tab + 1).trimmed();
        // The first line with the key decides: if its page name is refused, later lines are not
        // tried.
        return PlainFileName(page) ? page : QString();
    }
    return {};
}

HelpWindow::HelpWindow(const std::string& helpFile)
    : QWidget(nullptr, Qt::Window), helpFile_(helpFile), directory_(HelpDirectory()),
      browser_(new QTextBrowser(this)) {
    setWindowTitle(tr("Corvane Help"));
    auto* contents = new QPushButton(tr("&Contents"), this);
    auto* back = new QPushButton(tr("&Back"), this);
    // backwardAvailable is emitted on later navigation, so the button has to start disabled.
    back->setEnabled(false);
    connect(contents, &QPushButton::clicked, this, [this] { ShowIndex(); });
    connect(back, &QPushButton::clicked, browser_, &QTextBrowser::backward);
    connect(browser_, &QTextBrowser::backwardAvailable, back, &QPushButton::setEnabled);
    // Pages link to each other; a link out of the help is not followed.
    browser_->setOpenLinks(false);
    connect(browser_, &QTextBrowser::anchorClicked, this, [this](const QUrl& link) {
        // With openLinks off the browser loads nothing by itself, so the link is resolved against
        // the current page here: "b.html" on /h/a.html becomes /h/b.html.
        const QUrl target = browser_->source().resolved(link);
        if (target.isLocalFile()) browser_->setSource(target);
    });
    browser_->setSearchPaths({directory_});

    auto* buttons = new QHBoxLayout;
    buttons->addWidget(contents);
    buttons->addWidget(back);
    buttons->addStretch();
    auto* layout = new QVBoxLayout(this);
    layout->addLayout(buttons);
    layout->addWidget(browser_);
    resize(560, 480);
}

bool HelpWindow::ShowIndex() { return ShowPage(kIndexPage); }

bool HelpWindow::ShowKey(const std::string& key) {
    const QString page = PageForKey(directory_, key);
    // An unknown key shows the index, so true means that a page was shown, not that the key was
    // found.
    return ShowPage(page.isEmpty() ? QString(kIndexPage) : page);
}

bool HelpWindow::ShowPage(const QString& page) {
    const QString path = QDir(directory_).filePath(page);
    if (!QFileInfo(path).isFile()) {
        // Clearing the history also disables Back while the message is shown.
        browser_->clearHistory();
        browser_->setPlainText(tr("The help file %1 cannot be shown: there is no %2 in %3.")
                                   .arg(ToQt(helpFile_), page, QDir::toNativeSeparators(directory_)));
        return false;
    }
    browser_->setSource(QUrl::fromLocalFile(path));
    return true;
}

}  // namespace qtui
