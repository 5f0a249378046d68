#pragma once
// Read-only files packaged with the app, in data/ beside the executable.

#include <QByteArray>
#include <QString>

#include <stdexcept>

namespace platform {

// The bundle has no file of that name.
class AssetNotFoundError : public std::runtime_error {
public:
    explicit AssetNotFoundError(const QString &name);
};

// The file is there but could not be read, or is not the text it should be.
class AssetReadError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

class AssetBundle {
public:
    explicit AssetBundle(QString root);

    // The bundle packaged with the running executable: data/ in the executable's folder.
    static const AssetBundle &app();

    QString root() const { return m_root; }
    // Absolute path of a packaged file, for services that can only open files.
    QString filePath(const QString &name) const;
    QByteArray load(const QString &name) const;
    // The file as UTF-8 text; bytes that are not UTF-8 fail with AssetReadError.
    QString loadString(const QString &name) const;

private:
    QString m_root;
};

} // namespace platform
