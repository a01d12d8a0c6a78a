/*
 * Sends each notice as one asynchronous D-Bus call and keeps the id from the reply, which the next
 * call passes as the notice to replace. Replies arrive through the event loop, so calls made
 * before one comes back carry the same earlier id.
 */
#include "qt/qtnotify.h"

#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusPendingCallWatcher>
#include <QDBusPendingReply>
#include <QStringList>
#include <QVariantMap>

namespace qtui {

namespace {

constexpr const char* kService = "org.freedesktop.Notifications";
constexpr const char* kPath = "/org/freedesktop/Notifications";
constexpr int kServerDecidesTimeout = -1;

// The body may hold markup for the service: the message's own text must
// not be read as some.
QString PlainForMarkup(const QString& text) { return text.toHtmlEscaped(); }

}  // namespace

Notifier::Notifier(QString appName, QString entry) : appName_(std::move(appName)), entry_(std::move(entry)) {}

bool Notifier::Show(const QString& summary, const QString& body) {
    QDBusConnection bus = QDBusConnection::sessionBus();
    if (!bus.isConnected()) return false;
    QDBusMessage call = QDBusMessage::createMethodCall(QLatin1String(kService), QLatin1String(kPath),
                                                       QLatin1String(kService), QStringLiteral("Notify"));
    QVariantMap hints;
    hints.insert(QStringLiteral("category"), QStringLiteral("email.arrived"));
    if (!entry_.isEmpty()) hints.insert(QStringLiteral("desktop-entry"), entry_);
    // The order and types must match the service's Notify signature, so the id stays a uint; 0,
    // its starting value, replaces nothing.
    call << appName_ << lastId_ << QStringLiteral("corvane") << summary << PlainForMarkup(body) << QStringList()
         << hints << kServerDecidesTimeout;
    // Asynchronous: a service that is slow or missing holds nothing up.
    auto* watcher = new QDBusPendingCallWatcher(bus.asyncCall(call), this);
    // The watcher is a child of this object, so no reply reaches a destroyed notifier.
    connect(watcher, &QDBusPendingCallWatcher::finished, this, [this](QDBusPendingCallWatcher* done) {
        const QDBusPendingReply<uint> reply = *done;
        // An error reply leaves the earlier id in place.
        if (reply.isValid()) lastId_ = reply.value();
        // Deferred, since the watcher is still emitting its signal here.
        done->deleteLater();
    });
    return true;
}

}  // namespace qtui
