// The process-wide SocketService: made from the configuration on first use, never again.
// One test in a process of its own, since the instance lives as long as the process.

#include "config/app_config.h"
#include "config/config_errors.h"
#include "console_capture.h"
#include "platform/asset_bundle.h"
#include "scripted_peer.h"
#include "services/socket_service.h"
#include "wait.h"

#include <QFile>
#include <QTemporaryDir>
#include <QTest>

using sio::Json;

class TestSocketServiceInstance : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void oneInstanceFromTheConfiguration();
};

void TestSocketServiceInstance::oneInstanceFromTheConfiguration()
{
    // Before the configuration is loaded there is nothing to connect to.
    QVERIFY_THROWS_EXCEPTION(ConfigNotLoadedError, SocketService::instance());

    ScriptedPeer peer;
    QVERIFY(peer.listen());
    QTemporaryDir bundle;
    QFile env(bundle.filePath(u".env"_qs));
    QVERIFY(env.open(QIODevice::WriteOnly));
    // No API_TOKEN: the handshake carries an empty one.
    env.write(u"BACKEND_URL=http://127.0.0.1:%1/team\n"_qs.arg(peer.port()).toUtf8());
    env.close();
    AppConfig::instance().load(platform::AssetBundle(bundle.path()));

    ConsoleCapture console;
    SocketService &service = SocketService::instance();
    QCOMPARE(&SocketService::instance(), &service);
    QVERIFY(peer.waitForConnections(1));
    QCOMPARE(peer.at(0).requestUrl.path(), u"/socket.io/"_qs);
    QCOMPARE(peer.at(0).requestUrl.query(QUrl::FullyEncoded),
             u"token=&EIO=4&transport=websocket"_qs);
    QVERIFY(peer.waitForFrame(0, u"40/team,"_qs));
    QVERIFY(waitUntil([&] { return console.outCount(u"Connected to backend"_qs) == 1; }));

    service.dispose();
    QVERIFY(peer.waitForFrame(0, u"41/team,"_qs));
    // Closed for good, and still the one instance: later emits and handlers go nowhere.
    QCOMPARE(&SocketService::instance(), &service);
    bool ran = false;
    service.on(u"news"_qs, [&](const sio::HandlerArgument &) { ran = true; });
    service.emit(u"late"_qs, Json::object());
    peer.send(0, uR"(42/team,["news",1])"_qs);
    QVERIFY(peer.waitForDisconnect(0));
    QVERIFY(!ran);
    QCOMPARE(peer.count(), 1);
    QVERIFY(!peer.at(0).received.contains(uR"(42/team,["late",{}])"_qs));
    QCOMPARE(console.outLines().filter(u"backend"_qs),
             (QStringList{u"Connected to backend"_qs, u"Disconnected from backend"_qs}));
}

QTEST_GUILESS_MAIN(TestSocketServiceInstance)
#include "tst_socket_service_instance.moc"
