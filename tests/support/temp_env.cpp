/*
 * TempHome points HOME and XDG_CONFIG_HOME into a temporary directory and restores them on
 * destruction. CapturedStream swaps a C stream's file descriptor for a file and swaps it back when
 * it is destroyed.
 */
#include "temp_env.h"

#include <QDir>
#include <QFile>

#include <unistd.h>

TempHome::TempHome() : m_oldHome(qgetenv("HOME")), m_oldXdg(qgetenv("XDG_CONFIG_HOME"))
{
    QDir(m_dir.path()).mkpath(QStringLiteral("config"));
    qputenv("HOME", m_dir.path().toUtf8());
    qputenv("XDG_CONFIG_HOME", configHome().toUtf8());
}

TempHome::~TempHome()
{
    qputenv("HOME", m_oldHome);
    // A null value means the variable was unset, as opposed to set but empty.
    if (m_oldXdg.isNull())
        qunsetenv("XDG_CONFIG_HOME");
    else
        qputenv("XDG_CONFIG_HOME", m_oldXdg);
}

CapturedStream::CapturedStream(FILE *stream) : m_stream(stream)
{
    m_path = m_dir.path() + QStringLiteral("/captured.txt");
    // Output buffered so far goes to the old target before the descriptor is swapped.
    std::fflush(m_stream);
    m_savedFd = dup(fileno(m_stream));
    FILE *file = std::fopen(m_path.toLocal8Bit().constData(), "w");
    dup2(fileno(file), fileno(m_stream));
    std::fclose(file);
}

CapturedStream::~CapturedStream()
{
    std::fflush(m_stream);
    dup2(m_savedFd, fileno(m_stream));
    close(m_savedFd);
}

QString CapturedStream::text() const
{
    // Flushed first so that text written but still buffered is included.
    std::fflush(m_stream);
    QFile file(m_path);
    if (!file.open(QIODevice::ReadOnly))
        return {};
    return QString::fromUtf8(file.readAll());
}
