// One copy of the program per user and display: a lock and a local socket
// in the user's runtime directory, named after the program and the display.  The first copy holds the lock and listens;
// a later one asks it to show its main window, and ends.
#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include <QObject>

#include "qt/qthost.h"

class QLocalServer;

namespace qtui {

// $XDG_RUNTIME_DIR/corvane, or /tmp/corvane-UID without a runtime directory;
// made with mode 0700 and checked to be this user's own directory (not a
// link).  Empty when no such directory can be had.
std::string RuntimeDirectory();

// Keeps the tokens by which the desktop lets the window of a launched
// program come forward (XDG_ACTIVATION_TOKEN, DESKTOP_STARTUP_ID): a later
// copy passes its own on to the first one.  Called before the application
// is made, as Qt's platform plugins take them out of the environment.
void KeepActivationTokens();

class CopyServer : public QObject {
    Q_OBJECT
public:
    explicit CopyServer(Host& host);
    ~CopyServer() override;

    // True when this process is the first copy of `programName`: it then
    // holds the lock for its life and listens, and a later copy's request
    // arrives as Input::Activate.  False when another copy runs.
    bool Claim(const std::string& programName);
    bool Listening() const { return server_ != nullptr; }

    // Removes the socket and the lock without touching Qt: for an end in
    // which nothing else may run.
    void Abandon();

    // Asks the first copy to show its main window normally and on top;
    // false when none answered in time.
    static bool AskFirstToShow(const std::string& programName);
    // Hands bytes to the first copy's main window (Input::CopyData there).
    static bool HandFirst(const std::string& programName, std::uintptr_t tag, const std::string& bytes);

private:
    static bool Ask(const std::string& programName, const std::string& request);
    void Listen(const std::string& socketPath);
    void Answer();
    void Release();

    Host& host_;
    int lockFd_ = -1;
    std::string lockPath_;
    std::string socketPath_;
    std::unique_ptr<QLocalServer> server_;
};

}  // namespace qtui
