// The one-copy protocol: the lock, the first copy's socket and its
// answer, and a later copy's request.
#include "qt/qtsingle.h"

#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <thread>

#include <fcntl.h>
#include <poll.h>
#include <sys/file.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <QLocalServer>
#include <QLocalSocket>

namespace qtui {

namespace {

// How long a later copy waits for the first one, which may still be starting.
constexpr auto kAskTimeout = std::chrono::seconds(5);

// A later copy's request is one short line: "show", then after a blank
// the desktop's activation token; or "data TAG LENGTH", followed by LENGTH
// bytes for the first copy's main window.
constexpr int kMaxRequestLine = 512;
constexpr std::size_t kMaxData = 64 * 1024;
constexpr const char* kShowRequest = "show";
constexpr const char* kDataRequest = "data ";
constexpr const char* kOkReply = "ok\n";
constexpr std::size_t kMaxToken = 400;

struct Tokens {
    std::string wayland;  // XDG_ACTIVATION_TOKEN
    std::string x11;      // DESKTOP_STARTUP_ID
};

// As the process found them, before Qt's plugins took them.
const Tokens& StartTokens() {
    static const Tokens tokens = [] {
        Tokens t;
        if (const char* token = std::getenv("XDG_ACTIVATION_TOKEN")) t.wayland = token;
        if (const char* token = std::getenv("DESKTOP_STARTUP_ID")) t.x11 = token;
        return t;
    }();
    return tokens;
}

// The token by which the desktop lets the window that a launcher started
// come forward: Wayland's activation token (a launcher may give it as a
// startup id only), X11's startup id.  It travels to the first copy, which
// shows itself with it.
std::string ActivationToken() {
    const Tokens& tokens = StartTokens();
    if (OnWayland()) return tokens.wayland.empty() ? tokens.x11 : tokens.wayland;
    return tokens.x11;
}

// A token is printable ASCII without blanks; anything else is not passed on.
bool PlainToken(const std::string& token) {
    if (token.size() > kMaxToken) return false;
    for (const unsigned char c : token) {
        if (c <= ' ' || c >= 0x7f) return false;
    }
    return true;
}

// An existing directory is accepted, then checked. lstat looks at the entry itself, so a link
// fails S_ISDIR even when it points to a directory. Looser modes are tightened: 0755 & 077 leaves
// 055, so chmod sets 0700.
bool OwnPrivateDirectory(const std::string& dir) {
    if (::mkdir(dir.c_str(), 0700) != 0 && errno != EEXIST) return false;
    struct stat st {};
    if (::lstat(dir.c_str(), &st) != 0 || !S_ISDIR(st.st_mode) || st.st_uid != ::getuid()) return false;
    if ((st.st_mode & 077) != 0 && ::chmod(dir.c_str(), 0700) != 0) return false;
    return true;
}

// Claim and AskFirstToShow both build their file names here, so both copies arrive at the same
// socket. "My App/2" becomes "My_App_2", which keeps the name a single path component.
std::string SafeName(const char* programName) {
    std::string name = programName && *programName ? programName : "corvane";
    for (char& c : name) {
        const bool plain = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') ||
                           c == '-' || c == '_' || c == '.';
        if (!plain) c = '_';
    }
    // The fallback above means the name has at least one character here.
    if (name[0] == '.') name[0] = '_';
    return name;
}

bool SocketAddress(const std::string& path, sockaddr_un* address) {
    std::memset(address, 0, sizeof *address);
    address->sun_family = AF_UNIX;
    // An equal length is refused too, since the terminating zero must also fit.
    if (path.size() >= sizeof address->sun_path) return false;
    std::memcpy(address->sun_path, path.c_str(), path.size() + 1);
    return true;
}

// One copy per display: the X server (its screen number aside) or the
// Wayland session's socket.  Empty where no display is named (the offscreen
// platform of tests), which keeps one copy per user.
std::string DisplayKey() {
    const char* wayland = std::getenv("WAYLAND_DISPLAY");
    if (OnWayland()) {
        if (!wayland || !*wayland) wayland = "wayland-0";  // the plugin's own default
        const char* slash = std::strrchr(wayland, '/');
        return std::string("wayland-") + (slash ? slash + 1 : wayland);
    }
    const char* x11 = std::getenv("DISPLAY");
    if (!x11 || !*x11) return std::string();
    std::string display = x11;
    const std::size_t colon = display.rfind(':');
    const std::size_t dot = display.find('.', colon == std::string::npos ? 0 : colon);
    if (colon != std::string::npos && dot != std::string::npos) display.resize(dot);  // :0.1 is :0's
    if (!display.empty() && display[0] == ':') display = "x" + display;
    return display;
}

// The lock's and the socket's name without their suffix.
std::string CopyName(const std::string& programName) {
    const std::string key = DisplayKey();
    return SafeName(programName.c_str()) + (key.empty() ? std::string() : "-" + SafeName(key.c_str()));
}

// One request and its reply; false when nobody answered.
bool AskOnce(const std::string& path, const std::string& request) {
    sockaddr_un address;
    if (!SocketAddress(path, &address)) return false;
    const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0) return false;
    bool answered = false;
    if (::connect(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address) == 0) {
        std::size_t sent = 0;
        while (sent < request.size()) {
            const ssize_t n = ::send(fd, request.data() + sent, request.size() - sent, MSG_NOSIGNAL);
            if (n <= 0) break;
            sent += static_cast<std::size_t>(n);
        }
        if (sent == request.size()) {
            std::string reply;
            pollfd wait{fd, POLLIN, 0};
            while (reply.find('\n') == std::string::npos && ::poll(&wait, 1, 2000) > 0) {
                char buffer[16];
                const ssize_t got = ::read(fd, buffer, sizeof buffer);
                if (got <= 0) break;
                reply.append(buffer, static_cast<std::size_t>(got));
            }
            answered = reply == kOkReply;
        }
    }
    ::close(fd);
    return answered;
}

}  // namespace

void KeepActivationTokens() { (void)StartTokens(); }

std::string RuntimeDirectory() {
    const char* runtime = std::getenv("XDG_RUNTIME_DIR");
    if (runtime && runtime[0] == '/') {
        const std::string dir = std::string(runtime) + "/corvane";
        if (OwnPrivateDirectory(dir)) return dir;
    }
    const std::string dir = "/tmp/corvane-" + std::to_string(::getuid());
    return OwnPrivateDirectory(dir) ? dir : std::string();
}

CopyServer::CopyServer(Host& host) : host_(host) {}

CopyServer::~CopyServer() {
    server_.reset();
    Release();
}

// The lock file goes while it is still held: a later copy that opened it
// meanwhile finds its lock on a file that is no longer the lock's name, and
// tries again (Claim).
void CopyServer::Release() {
    if (lockFd_ < 0) return;
    ::unlink(lockPath_.c_str());
    ::close(lockFd_);
    lockFd_ = -1;
}

void CopyServer::Abandon() {
    if (!socketPath_.empty()) ::unlink(socketPath_.c_str());
    Release();
}

bool CopyServer::Claim(const std::string& programName) {
    if (lockFd_ >= 0) return true;
    const std::string dir = RuntimeDirectory();
    if (dir.empty()) return true;  // nowhere to keep the lock: run, rather than refuse to
    const std::string name = CopyName(programName);
    const std::string lockPath = dir + "/" + name + ".lock";
    for (int attempt = 0; attempt < 10; ++attempt) {
        const int fd = ::open(lockPath.c_str(), O_RDWR | O_CREAT | O_NOFOLLOW | O_CLOEXEC, 0600);
        if (fd < 0) return true;
        if (::flock(fd, LOCK_EX | LOCK_NB) != 0) {
            const bool held = errno == EWOULDBLOCK;
            ::close(fd);
            return !held;
        }
        // The first copy removes its lock file as it ends: a lock on a file
        // that is no longer under the name locks nothing.
        struct stat held {}, named {};
        if (::fstat(fd, &held) == 0 && ::stat(lockPath.c_str(), &named) == 0 && held.st_dev == named.st_dev &&
            held.st_ino == named.st_ino) {
            lockFd_ = fd;
            lockPath_ = lockPath;
            Listen(dir + "/" + name + ".socket");
            return true;
        }
        ::close(fd);
    }
    return true;
}

// A later copy asks once, whatever it calls (ShowWindow, then
// BringWindowToTop): the desktop's token is good for one activation, and
// an activation after it, without its time, would only undo its user time
// on X11.
bool CopyServer::AskFirstToShow(const std::string& programName) {
    static bool answered = false;
    if (answered) return true;
    std::string request = kShowRequest;
    const std::string token = ActivationToken();
    if (!token.empty() && PlainToken(token)) request += " " + token;
    answered = Ask(programName, request + "\n");
    return answered;
}

bool CopyServer::HandFirst(const std::string& programName, std::uintptr_t tag, const std::string& bytes) {
    if (bytes.size() > kMaxData) return false;
    return Ask(programName, kDataRequest + std::to_string(tag) + " " + std::to_string(bytes.size()) + "\n" + bytes);
}

bool CopyServer::Ask(const std::string& programName, const std::string& request) {
    const std::string dir = RuntimeDirectory();
    if (dir.empty()) return false;
    const std::string path = dir + "/" + CopyName(programName) + ".socket";
    const auto until = std::chrono::steady_clock::now() + kAskTimeout;
    while (!AskOnce(path, request)) {
        if (std::chrono::steady_clock::now() >= until) return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    return true;
}

void CopyServer::Listen(const std::string& socketPath) {
    auto server = std::make_unique<QLocalServer>();
    server->setSocketOptions(QLocalServer::UserAccessOption);
    const QString path = QString::fromLocal8Bit(socketPath.c_str());
    QLocalServer::removeServer(path);  // we hold the lock: what is there is stale
    if (!server->listen(path)) return;
    socketPath_ = socketPath;
    connect(server.get(), &QLocalServer::newConnection, this, [this] { Answer(); });
    server_ = std::move(server);
}

void CopyServer::Answer() {
    while (QLocalSocket* socket = server_->nextPendingConnection()) {
        connect(socket, &QLocalSocket::disconnected, socket, &QObject::deleteLater);
        auto pending = std::make_shared<QByteArray>();
        connect(socket, &QLocalSocket::readyRead, this, [this, socket, pending] {
            pending->append(socket->readAll());
            const qsizetype end = pending->indexOf('\n');
            if (end < 0) {
                if (pending->size() > kMaxRequestLine) socket->disconnectFromServer();
                return;
            }
            QByteArray line = pending->left(end + 1);
            const qsizetype consumed = line.size();
            line.chop(1);
            const QByteArray show(kShowRequest);
            if (line == show || line.startsWith(show + ' ')) {
                core::Input input{core::Input::Activate};
                const std::string token = line.mid(show.size() + 1).toStdString();
                if (PlainToken(token)) input.text = token;
                host_.Queue(std::move(input));
            } else if (line.startsWith(kDataRequest)) {
                const QList<QByteArray> words = line.trimmed().split(' ');
                bool tagOk = false, lengthOk = false;
                const qulonglong tag = words.size() == 3 ? words[1].toULongLong(&tagOk) : 0;
                const qulonglong length = words.size() == 3 ? words[2].toULongLong(&lengthOk) : 0;
                if (!tagOk || !lengthOk || length > kMaxData) {
                    socket->disconnectFromServer();
                    return;
                }
                if (static_cast<qulonglong>(pending->size() - consumed) < length) return;  // more to come
                core::Input input{core::Input::CopyData};
                input.id = static_cast<UINT>(tag);
                input.text = pending->mid(consumed, static_cast<qsizetype>(length)).toStdString();
                host_.Queue(std::move(input));
            } else {
                socket->disconnectFromServer();
                return;
            }
            socket->write(kOkReply);
            socket->flush();
            socket->disconnectFromServer();
        });
    }
}

}  // namespace qtui
