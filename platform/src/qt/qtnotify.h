// Desktop notices through the desktop's notification service
// (org.freedesktop.Notifications on the session bus).
#pragma once

#include <QObject>
#include <QString>

namespace qtui {

class Notifier : public QObject {
    Q_OBJECT
public:
    // `appName` is the program's name as the service shows it, `entry` its
    // desktop entry (for the service's icon and grouping), may be empty.
    Notifier(QString appName, QString entry);

    // Hands the notice to the service without waiting for it; false when
    // there is no session bus.  A later notice replaces the one before.
    bool Show(const QString& summary, const QString& body);

private:
    QString appName_;
    QString entry_;
    uint lastId_ = 0;  // the service's id of the notice shown last
};

}  // namespace qtui
