#pragma once
// Test helpers: a temporary HOME and XDG_CONFIG_HOME, so no test touches the user's folders,
// and a captured standard stream.

#include <QByteArray>
#include <QTemporaryDir>

#include <cstdio>
#include <string>

class TempHome {
public:
    TempHome();
    ~TempHome();
    QString path() const { return m_dir.path(); }
    QString configHome() const { return m_dir.path() + QStringLiteral("/config"); }

private:
    QTemporaryDir m_dir;
    QByteArray m_oldHome, m_oldXdg;
};

// Redirects a C stream (stdout or stderr) to a file while it lives; text() reads it so far.
class CapturedStream {
public:
    explicit CapturedStream(FILE *stream);
    ~CapturedStream();
    QString text() const;

private:
    FILE *m_stream;
    int m_savedFd;
    QTemporaryDir m_dir;
    QString m_path;
};
