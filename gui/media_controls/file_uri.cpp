#include "gui/media_controls/file_uri.h"

#include "player/platform/file_uri.h"

#include <QByteArray>
#include <string_view>

namespace kestrune::desktop {

QString fileUriFromPath(const std::string& path) {
    const QByteArray bytes(path.data(), static_cast<qsizetype>(path.size()));
    return QStringLiteral("file://") + QString::fromLatin1(bytes.toPercentEncoding("/"));
}

std::optional<std::string> pathFromFileUri(const QString& uri) {
    // Characters beyond ASCII in the URI stand for their UTF-8 bytes; "%XX" for one byte.
    const QByteArray bytes = uri.toUtf8();
    return platform::pathFromFileUri(std::string_view(bytes.constData(), size_t(bytes.size())));
}

} // namespace kestrune::desktop
