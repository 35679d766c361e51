#include "desktop/file_uri.h"

#include <QByteArray>
#include <QRegularExpression>

namespace kestrune::desktop {

QString fileUriFromPath(const std::string& path) {
    const QByteArray bytes(path.data(), static_cast<qsizetype>(path.size()));
    return QStringLiteral("file://") + QString::fromLatin1(bytes.toPercentEncoding("/"));
}

std::optional<std::string> pathFromFileUri(const QString& uri) {
    static const QString scheme = QStringLiteral("file://");
    if (!uri.startsWith(scheme, Qt::CaseInsensitive))
        return std::nullopt;
    QString rest = uri.mid(scheme.size());
    const qsizetype slash = rest.indexOf(u'/');
    if (slash < 0)
        return std::nullopt;
    const QString host = rest.left(slash);
    if (!host.isEmpty() && host.compare(QStringLiteral("localhost"), Qt::CaseInsensitive) != 0)
        return std::nullopt;
    rest = rest.mid(slash);
    // A query or fragment has no place in a file name; a literal "?" or "#" would have been
    // percent-encoded.
    const qsizetype end = rest.indexOf(QRegularExpression(QStringLiteral("[?#]")));
    if (end >= 0)
        rest.truncate(end);
    // Characters beyond ASCII in the URI stand for their UTF-8 bytes; "%XX" for one byte.
    const QByteArray decoded = QByteArray::fromPercentEncoding(rest.toUtf8());
    if (decoded.isEmpty() || decoded.contains('\0'))
        return std::nullopt;
    return std::string(decoded.constData(), static_cast<size_t>(decoded.size()));
}

} // namespace kestrune::desktop
