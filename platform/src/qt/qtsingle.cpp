// The one-copy protocol: the lock, the first copy's socket and its
// answer, and a later copy's request.
#include "qt/qtsingle.h"

#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <thread>

#include <fcntl.h>
#include <poll.h>
#include <sys/file.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <QGuiApplication>
#include <QLocalServer>
#include <QLocalSocket>

namespace qtui {

namespace {

// How long a later copy waits for the first one, which may still be starting.
constexpr auto kAskTimeout = std::chrono::seconds(5);

constexpr int kMaxRequestLine = 512;  // a later copy's request is one short line
constexpr const char* kShowRequest = "show";  // then, after a blank, the desktop's activation token
constexpr const char* kShowReply = "ok\n";
constexpr std::size_t kMaxToken = 400;

// The token by which the desktop lets the window that a launcher started
// come forward (Wayland's activation token, X11's startup id); it travels
// to the first copy, which shows itself with it.
std::string ActivationToken() {
    for (const char* name : {"XDG_ACTIVATION_TOKEN", "DESKTOP_STARTUP_ID"}) {
        const char* token = std::getenv(name);
        if (token && *token) return token;
    }
    return {};
}

// A token is printable ASCII without blanks; anything else is not passed on.
bool PlainToken(const std::string& token) {
    if (token.size() > kMaxToken) return false;
    for (const unsigned char c : token) {
        if (c <= ' ' || c >= 0x7f) return false;
    }
    return true;
}

bool OwnPrivateDirectory(const std::string& dir) {
    if (::mkdir(dir.c_str(), 0700) != 0 && errno != EEXIST) return false;
    struct stat st {};
    if (::lstat(dir.c_str(), &st) != 0 || !S_ISDIR(st.st_mode) || st.st_uid != ::getuid()) return false;
    if ((st.st_mode & 077) != 0 && ::chmod(dir.c_str(), 0700) != 0) return false;
    return true;
}

std::string SafeName(const char* programName) {
    std::string name = programName && *programName ? programName : "corvane";
    for (char& c : name) {
        const bool plain = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') ||
                           c == '-' || c == '_' || c == '.';
        if (!plain) c = '_';
    }
    if (name[0] == '.') name[0] = '_';
    return name;
}

bool SocketAddress(const std::string& path, sockaddr_un* address) {
    std::memset(address, 0, sizeof *address);
    address->sun_family = AF_UNIX;
    if (path.size() >= sizeof address->sun_path) return false;
    std::memcpy(address->sun_path, path.c_str(), path.size() + 1);
    return true;
}

// One request and its reply; false when nobody answered.
bool AskOnce(const std::string& path) {
    sockaddr_un address;
    if (!SocketAddress(path, &address)) return false;
    const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0) return false;
    bool answered = false;
    if (::connect(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address) == 0) {
        std::string request = kShowRequest;
        const std::string token = ActivationToken();
        if (!token.empty() && PlainToken(token)) request += " " + token;
        request += "\n";
        if (::send(fd, request.data(), request.size(), MSG_NOSIGNAL) == static_cast<ssize_t>(request.size())) {
            std::string reply;
            pollfd wait{fd, POLLIN, 0};
            while (reply.find('\n') == std::string::npos && ::poll(&wait, 1, 2000) > 0) {
                char buffer[16];
                const ssize_t got = ::read(fd, buffer, sizeof buffer);
                if (got <= 0) break;
                reply.append(buffer, static_cast<std::size_t>(got));
            }
            answered = reply == kShowReply;
        }
    }
    ::close(fd);
    return answered;
}

}  // namespace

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
    const std::string name = SafeName(programName.c_str());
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

bool CopyServer::AskFirstToShow(const std::string& programName) {
    const std::string dir = RuntimeDirectory();
    if (dir.empty()) return false;
    const std::string path = dir + "/" + SafeName(programName.c_str()) + ".socket";
    const auto until = std::chrono::steady_clock::now() + kAskTimeout;
    while (!AskOnce(path)) {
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
        connect(socket, &QLocalSocket::readyRead, this, [this, socket] {
            if (!socket->canReadLine()) {
                if (socket->bytesAvailable() > kMaxRequestLine) socket->disconnectFromServer();
                return;
            }
            QByteArray line = socket->readLine(kMaxRequestLine);
            if (line.endsWith('\n')) line.chop(1);
            const QByteArray show(kShowRequest);
            if (line == show || line.startsWith(show + ' ')) {
                const std::string token = line.mid(show.size() + 1).toStdString();
                // The Wayland plugin takes the token from the environment
                // when the window next asks to be activated.
                if (!token.empty() && PlainToken(token) && QGuiApplication::platformName() == QLatin1String("wayland"))
                    qputenv("XDG_ACTIVATION_TOKEN", QByteArray::fromStdString(token));
                host_.Queue(core::Input{core::Input::Activate});
                socket->write(kShowReply);
                socket->flush();
            }
            socket->disconnectFromServer();
        });
    }
}

}  // namespace qtui
