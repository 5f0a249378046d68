// The connection's security: the default certificate checks of wss, and a token that stays
// out of the console.

#include "scripted_peer.h"
#include "service_harness.h"
#include "wait.h"

#include <QFile>
#include <QProcess>
#include <QSslCertificate>
#include <QSslConfiguration>
#include <QSslKey>
#include <QSslSocket>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTest>
#include <QWebSocket>

#include <stdexcept>

using namespace std::chrono_literals;
using sio::Json;

class TestSocketIoSecurity : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void initTestCase();
    void cleanup();
    void untrustedCertificateFailsAndIsRetried();
    void tokenNeverReachesTheConsole();

private:
    // A TLS peer with the certificate made for this run.
    void makeSecure(ScriptedPeer &peer) const;

    QTemporaryDir m_dir;
    QSslCertificate m_certificate;
    QSslKey m_key;
    QSslConfiguration m_defaultConfiguration;
};

void TestSocketIoSecurity::initTestCase()
{
    QVERIFY(QSslSocket::supportsSsl());
    m_defaultConfiguration = QSslConfiguration::defaultConfiguration();
    // A self-signed certificate that is right for 127.0.0.1 in every way but trust.
    const QString openssl = QStandardPaths::findExecutable(u"openssl"_qs);
    QVERIFY2(!openssl.isEmpty(), "openssl is needed to make the test certificate");
    QVERIFY(m_dir.isValid());
    QProcess make;
    make.setProcessChannelMode(QProcess::MergedChannels);
    make.start(openssl,
               {u"req"_qs, u"-x509"_qs, u"-newkey"_qs, u"rsa:2048"_qs, u"-nodes"_qs, u"-days"_qs,
                u"2"_qs, u"-subj"_qs, u"/CN=127.0.0.1"_qs, u"-addext"_qs,
                u"subjectAltName=IP:127.0.0.1"_qs, u"-keyout"_qs, m_dir.filePath(u"key.pem"_qs),
                u"-out"_qs, m_dir.filePath(u"cert.pem"_qs)});
    QVERIFY(make.waitForFinished(60000));
    QVERIFY2(make.exitCode() == 0, make.readAll().constData());
    QFile cert(m_dir.filePath(u"cert.pem"_qs));
    QFile key(m_dir.filePath(u"key.pem"_qs));
    QVERIFY(cert.open(QIODevice::ReadOnly) && key.open(QIODevice::ReadOnly));
    m_certificate = QSslCertificate(&cert, QSsl::Pem);
    m_key = QSslKey(&key, QSsl::Rsa, QSsl::Pem);
    QVERIFY(!m_certificate.isNull() && !m_key.isNull());
}

void TestSocketIoSecurity::cleanup()
{
    QSslConfiguration::setDefaultConfiguration(m_defaultConfiguration);
}

void TestSocketIoSecurity::makeSecure(ScriptedPeer &peer) const
{
    QSslConfiguration configuration = QSslConfiguration::defaultConfiguration();
    configuration.setLocalCertificate(m_certificate);
    configuration.setPrivateKey(m_key);
    configuration.setPeerVerifyMode(QSslSocket::VerifyNone);
    peer.server().setSslConfiguration(configuration);
}

void TestSocketIoSecurity::untrustedCertificateFailsAndIsRetried()
{
    ScriptedPeer peer(QWebSocketServer::SecureMode);
    makeSecure(peer);
    QVERIFY(peer.listen());

    // What a plain TLS client finds wrong with the peer: only that nobody vouches for it.
    QSslSocket probe;
    QList<QSslError::SslError> found;
    connect(&probe, &QSslSocket::sslErrors, this, [&](const QList<QSslError> &errors) {
        for (const QSslError &error : errors)
            found << error.error();
    });
    probe.connectToHostEncrypted(u"127.0.0.1"_qs, peer.port());
    QVERIFY(waitUntil([&] { return !found.isEmpty(); }));
    QCOMPARE(found, QList<QSslError::SslError>{QSslError::SelfSignedCertificate});
    probe.abort();

    ServiceHarness client(peer.url(u"https"_qs));
    // Each attempt fails in its TLS handshake and the next one is scheduled.
    QVERIFY(client.waitForTimers({ServiceHarness::firstDelay}));
    client.clock().advance(ServiceHarness::firstDelay);
    QVERIFY(client.waitForTimers({ServiceHarness::secondDelay}));
    QCOMPARE(peer.count(), 0);
    QCOMPARE(client.console().outLines().filter(u"backend"_qs), QStringList());

    // Once the platform trusts the certificate, the next attempt gets through.
    QSslConfiguration trusting = QSslConfiguration::defaultConfiguration();
    trusting.addCaCertificate(m_certificate);
    QSslConfiguration::setDefaultConfiguration(trusting);
    client.clock().advance(ServiceHarness::secondDelay);
    QVERIFY(peer.waitForConnections(1));
    QVERIFY(client.waitForConnectedLines(1));
    QCOMPARE(peer.at(0).requestUrl.scheme(), u"wss"_qs);
}

void TestSocketIoSecurity::tokenNeverReachesTheConsole()
{
    const QString token = u"tok-4b1d-secret"_qs;
    ScriptedPeer peer;
    QVERIFY(peer.listen());
    ScriptedPeer tls(QWebSocketServer::SecureMode);
    makeSecure(tls);
    QVERIFY(tls.listen());

    QString console;
    {
        // A failing TLS handshake, with the URL that carries the token.
        ServiceHarness client(tls.url(u"https"_qs), token);
        QVERIFY(client.waitForTimers({ServiceHarness::firstDelay}));
        console += client.console().out() + client.console().err();
    }
    {
        ServiceHarness client(peer.url(), token);
        client.service().on(u"news"_qs, [](const sio::HandlerArgument &) {
            throw std::runtime_error("handler failed");
        });
        QVERIFY(client.waitForConnectedLines(1));
        // A failing handler, a broken frame and the reconnection after it.
        peer.send(0, uR"(42["news",1])"_qs);
        peer.send(0, uR"(42["news",)"_qs);
        QVERIFY(client.waitForDisconnectedLines(1));
        client.clock().advance(5s);
        QVERIFY(client.waitForConnectedLines(2));
        // A refusal that ends it.
        peer.send(1, uR"(44{"message":"not allowed"})"_qs);
        QVERIFY(peer.waitForDisconnect(1));
        QVERIFY(
            client.console().err().contains(u"Unhandled error: runtime_error: handler failed"_qs));
        console += client.console().out() + client.console().err();
    }
    // The token did travel, in the handshake only.
    QVERIFY(peer.at(0).requestUrl.query().contains(u"token="_qs + token));
    QVERIFY(!console.isEmpty());
    QVERIFY2(!console.contains(token), qPrintable(console));
    // Nor anything else: the connection's two lines and the handler's failure are all.
    const QStringList expected{u"Connected to backend"_qs, u"Disconnected from backend"_qs,
                               u"Unhandled error: runtime_error: handler failed"_qs};
    for (const QString &line : console.split(u'\n', Qt::SkipEmptyParts))
        QVERIFY2(expected.contains(line), qPrintable(line));
}

QTEST_GUILESS_MAIN(TestSocketIoSecurity)
#include "tst_socketio_security.moc"
