/*
 * Runs the peer script with node from the interop directory and turns its standard output into a
 * list of JSON reports, one per line, while standard error is kept as text for failure messages.
 * start waits for a listening report and takes the port from it. run writes one command line and
 * waits for a done report carrying its sequence number. start and run also stop waiting if the
 * process ends.
 */
#include "node_peer.h"

#include "wait.h"

#include <QDir>
#include <QFileInfo>
#include <QTest>

NodePeer::NodePeer(QStringList options) : m_options(std::move(options))
{
    connect(&m_process, &QProcess::readyReadStandardOutput, this, &NodePeer::readReports);
    connect(&m_process, &QProcess::readyReadStandardError, this,
            [this] { m_errors += QString::fromUtf8(m_process.readAllStandardError()); });
}

NodePeer::~NodePeer()
{
    if (m_process.state() != QProcess::NotRunning) {
        // The peer ends by itself when its input closes.
        m_process.closeWriteChannel();
        // Ten seconds for a clean exit, then a kill and another wait.
        if (!m_process.waitForFinished(10000)) {
            m_process.kill();
            m_process.waitForFinished(10000);
        }
    }
    if (QTest::currentTestFailed() && !m_errors.isEmpty())
        qWarning("node peer's standard error:\n%s", qPrintable(m_errors));
}

bool NodePeer::fail(const QString &why)
{
    m_error = why;
    // Node's standard error so far is appended to the message that errorString returns.
    if (!m_errors.isEmpty())
        m_error += QStringLiteral("\nnode said:\n") + m_errors;
    return false;
}

bool NodePeer::start()
{
    const QDir dir(QStringLiteral(QUENMOOR_INTEROP_DIR));
    if (!QFileInfo::exists(dir.filePath(QStringLiteral("node_modules/socket.io/package.json"))))
        return fail(QStringLiteral("socket.io is not installed in %1; run scripts/install-deps")
                        .arg(dir.path()));
    m_process.setWorkingDirectory(dir.path());
    m_process.start(QStringLiteral(QUENMOOR_NODE_EXECUTABLE),
                    QStringList{dir.filePath(QStringLiteral("peer.mjs"))} + m_options);
    if (!m_process.waitForStarted(30000))
        return fail(QStringLiteral("node did not start: ") + m_process.errorString());
    if (!waitUntil(
            [this] { return count("listening") > 0 || m_process.state() == QProcess::NotRunning; }))
        return fail(QStringLiteral("the peer did not report its port"));
    // The wait also ends when the process exits, so this tells an early exit apart from a
    // listening peer.
    if (count("listening") == 0)
        return fail(QStringLiteral("the peer ended before it listened"));
    // The port comes from the first listening report.
    m_port = reports("listening").front()["port"].get<quint16>();
    return true;
}

QUrl NodePeer::url(const QString &path) const
{
    return QUrl(QStringLiteral("http://127.0.0.1:%1%2").arg(m_port).arg(path));
}

bool NodePeer::run(std::string_view command)
{
    // The number of commands sent so far, matched against the seq field of the peer's done
    // reports; the first run waits for seq 1.
    const int seq = ++m_seq;
    const std::string line = std::string(command) + "\n";
    m_process.write(line.data(), static_cast<qint64>(line.size()));
    const auto done = [this, seq] {
        for (const auto &report : m_reports)
            if (report["type"] == "done" && report["seq"] == seq)
                return true;
        return false;
    };
    if (!waitUntil([&] { return done() || m_process.state() == QProcess::NotRunning; }) || !done())
        return fail(QStringLiteral("the peer did not carry out ") +
                    QString::fromUtf8(command.data(), static_cast<qsizetype>(command.size())));
    return true;
}

std::vector<sio::Json> NodePeer::reports(std::string_view type) const
{
    std::vector<sio::Json> out;
    for (const auto &report : m_reports)
        if (report["type"] == type)
            out.push_back(report);
    return out;
}

bool NodePeer::waitForCount(std::string_view type, int n)
{
    return waitUntil([&] { return count(type) >= n; });
}

void NodePeer::readReports()
{
    m_pending += m_process.readAllStandardOutput();
    qsizetype end;
    // Only whole lines are parsed; a partial line stays in m_pending until the rest arrives.
    while ((end = m_pending.indexOf('\n')) >= 0) {
        const QByteArray line = m_pending.left(end);
        m_pending.remove(0, end + 1);
        auto report =
            sio::Json::parse(line.constData(), line.constData() + line.size(), nullptr, false);
        if (report.is_object())
            m_reports.push_back(std::move(report));
        else
            m_errors += QStringLiteral("unreadable report: ") + QString::fromUtf8(line) + u'\n';
    }
}
