#pragma once
// A real socket.io server in a Node process (tests/interop/peer.mjs): started on a free
// loopback port, driven by JSON-line commands, and reporting what it sees as JSON lines.
// The process ends with the object.

#include "platform/socketio/packet_codec.h"

#include <QProcess>
#include <QStringList>
#include <QUrl>

#include <string_view>
#include <vector>

class NodePeer : public QObject {
    Q_OBJECT
public:
    // Options of peer.mjs, for example "--recovery" or "--refuse".
    explicit NodePeer(QStringList options = {});
    ~NodePeer() override;

    // Starts the peer and waits until it listens; false, with errorString(), otherwise.
    bool start();
    QString errorString() const { return m_error; }
    quint16 port() const { return m_port; }
    // http://127.0.0.1:PORT followed by the path.
    QUrl url(const QString &path = {}) const;

    // Runs one command, a JSON object as text, and waits until the peer has carried it out.
    bool run(std::string_view command);
    // The reports of one type, in the order they came.
    std::vector<sio::Json> reports(std::string_view type) const;
    int count(std::string_view type) const { return static_cast<int>(reports(type).size()); }
    // Waits until at least n reports of the type have come.
    bool waitForCount(std::string_view type, int n);

private:
    void readReports();
    bool fail(const QString &why);

    QStringList m_options;
    QProcess m_process;
    QByteArray m_pending;
    std::vector<sio::Json> m_reports;
    QString m_errors;
    QString m_error;
    quint16 m_port = 0;
    int m_seq = 0;
};
