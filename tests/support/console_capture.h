#pragma once
// Standard output and standard error, captured while the object lives. QTest writes its own
// messages to standard output too; when the running test has failed by the end, everything
// captured is written back to the console so that the failure message is not lost.

#include "temp_env.h"

#include <QString>
#include <QStringList>

#include <memory>

class ConsoleCapture {
public:
    ConsoleCapture();
    ~ConsoleCapture();
    ConsoleCapture(const ConsoleCapture &) = delete;
    ConsoleCapture &operator=(const ConsoleCapture &) = delete;

    QString out() const;
    QString err() const;
    // The lines written to standard output so far.
    QStringList outLines() const;
    // How many lines of standard output read exactly `line`.
    int outCount(const QString &line) const;

private:
    std::unique_ptr<CapturedStream> m_out;
    std::unique_ptr<CapturedStream> m_err;
};
