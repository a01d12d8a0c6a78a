// A small desktop notification service for the tests: it takes the name
// org.freedesktop.Notifications on the session bus and writes each notice
// it gets to the file named by its first argument, one line each:
// "APP|REPLACES|SUMMARY|BODY|DESKTOP-ENTRY".  It writes "ready" once it
// has the name.
#include <QCoreApplication>
#include <QDBusConnection>
#include <QDBusError>
#include <QFile>
#include <QObject>
#include <QStringList>
#include <QTextStream>
#include <QVariantMap>
#include <cstdio>

class Service : public QObject {
    Q_OBJECT
    Q_CLASSINFO("D-Bus Interface", "org.freedesktop.Notifications")
public:
    explicit Service(QString log) : log_(std::move(log)) {}

public slots:
    uint Notify(const QString& app, uint replaces, const QString& icon, const QString& summary, const QString& body,
                const QStringList& actions, const QVariantMap& hints, int timeout) {
        (void)icon, (void)actions, (void)timeout;
        Write(app + "|" + QString::number(replaces) + "|" + summary + "|" + QString(body).replace('\n', "\\n") + "|" +
              hints.value(QStringLiteral("desktop-entry")).toString());
        return ++last_;
    }
    QStringList GetCapabilities() { return {QStringLiteral("body")}; }
    void CloseNotification(uint) {}

public:
    void Write(const QString& line) {
        QFile file(log_);
        if (!file.open(QIODevice::Append | QIODevice::Text)) return;
        QTextStream(&file) << line << "\n";
    }

private:
    QString log_;
    uint last_ = 40;
};

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    if (argc < 2) return 2;
    Service service(QString::fromLocal8Bit(argv[1]));
    QDBusConnection bus = QDBusConnection::sessionBus();
    if (!bus.registerObject(QStringLiteral("/org/freedesktop/Notifications"), &service,
                            QDBusConnection::ExportAllSlots) ||
        !bus.registerService(QStringLiteral("org.freedesktop.Notifications"))) {
        std::fprintf(stderr, "notify_server: cannot take the name: %s\n", qPrintable(bus.lastError().message()));
        return 1;
    }
    service.Write(QStringLiteral("ready"));
    return QCoreApplication::exec();
}

#include "notify_server.moc"
