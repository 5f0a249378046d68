/*
 * Captures standard output and standard error, one CapturedStream each, and gives their text whole
 * or as lines. On destruction it reads both texts, releases err and then out, and prints both
 * texts to stdout if the current test has failed.
 */
#include "console_capture.h"

#include <QTest>

#include <cstdio>

ConsoleCapture::ConsoleCapture()
    : m_out(std::make_unique<CapturedStream>(stdout)),
      m_err(std::make_unique<CapturedStream>(stderr))
{
}

ConsoleCapture::~ConsoleCapture()
{
    const QString out = m_out->text();
    const QString err = m_err->text();
    m_err.reset();
    m_out.reset();
    if (QTest::currentTestFailed()) {
        std::fprintf(stdout,
                     "--- captured standard output:\n%s--- captured standard error:\n%s---\n",
                     out.toLocal8Bit().constData(), err.toLocal8Bit().constData());
        std::fflush(stdout);
    }
}

QString ConsoleCapture::out() const
{
    return m_out->text();
}

QString ConsoleCapture::err() const
{
    return m_err->text();
}

QStringList ConsoleCapture::outLines() const
{
    // Empty lines are dropped, including the one after a final newline.
    return out().split(u'\n', Qt::SkipEmptyParts);
}

int ConsoleCapture::outCount(const QString &line) const
{
    return static_cast<int>(outLines().count(line));
}
