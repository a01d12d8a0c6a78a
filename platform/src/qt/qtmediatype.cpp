// The shared MIME database (shared-mime-info) through Qt; it needs no
// application object, so the headless backend and the mailer use it too.
#include <QMimeDatabase>
#include <QString>

#include "platform/platform.h"

std::string GetFileMediaType(const std::string& path) {
    const QMimeDatabase database;
    const QMimeType type = database.mimeTypeForFile(QString::fromLocal8Bit(path.c_str()));
    const std::string name = type.isValid() ? type.name().toStdString() : std::string();
    return name.empty() ? "application/octet-stream" : name;
}
