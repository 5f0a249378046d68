/*
 * Reads files packaged under a root folder, as raw bytes or as UTF-8 text, and reports a missing
 * or unreadable file as an exception. app() builds one shared bundle on first use, from the
 * executable's folder. loadString goes through load, and load through filePath, so every lookup
 * joins the root and the name with a slash.
 */
#include "platform/asset_bundle.h"

#include <QCoreApplication>
#include <QFile>
#include <QFileInfo>
#include <QStringDecoder>

namespace platform {

AssetNotFoundError::AssetNotFoundError(const QString &name)
    : std::runtime_error("asset not found: " + name.toStdString())
{
}

AssetBundle::AssetBundle(QString root) : m_root(std::move(root)) {}

const AssetBundle &AssetBundle::app()
{
    // Built on the first call, so a QCoreApplication must exist by then for applicationDirPath to
    // give the executable's folder.
    static const AssetBundle bundle(QCoreApplication::applicationDirPath() +
                                    QStringLiteral("/data"));
    return bundle;
}

QString AssetBundle::filePath(const QString &name) const
{
    return m_root + QLatin1Char('/') + name;
}

QByteArray AssetBundle::load(const QString &name) const
{
    QFile file(filePath(name));
    // A missing path and a directory both count as not found; only a file that exists but cannot
    // be opened is a read error.
    if (!QFileInfo(file).isFile())
        throw AssetNotFoundError(name);
    if (!file.open(QIODevice::ReadOnly))
        throw AssetReadError("cannot read asset " + name.toStdString() + ": " +
                             file.errorString().toStdString());
    return file.readAll();
}

QString AssetBundle::loadString(const QString &name) const
{
    const QByteArray bytes = load(name);
    // A byte-order mark stays in the text, as U+FEFF; the reader decides what it means.
    QStringDecoder decoder(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless |
                                                     QStringDecoder::Flag::ConvertInitialBom);
    QString text = decoder.decode(bytes);
    if (decoder.hasError())
        throw AssetReadError("asset " + name.toStdString() + " is not valid UTF-8");
    return text;
}

} // namespace platform
