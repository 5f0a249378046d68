// The Socket.IO client against a WebSocket server scripted by the test: broken frames,
// silence, resets, and the order of what goes over the wire.

#include "json_qtest.h"
#include "scripted_peer.h"
#include "service_harness.h"
#include "wait.h"

#include <QTcpServer>
#include <QTcpSocket>
#include <QTest>
#include <QWebSocket>

using namespace std::chrono_literals;
using sio::Json;

namespace {

// How a faulty-connection row breaks the link: Text sends the row's frame as a text message,
// Binary sends a three-byte binary message, and Abort resets the peer's socket without a close
// handshake.
enum class Fault { Text, Binary, Abort };

} // namespace

// Each slot puts a ScriptedPeer on the server side and a ServiceHarness on the client side, and
// most fire the client's timers by advancing the harness clock by hand;
// silentServerLosesTheConnectionOnTheRealClock passes Time::Real instead.
class TestSocketIoScripted : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void faultyConnectionIsALossThenReconnects_data();
    void faultyConnectionIsALossThenReconnects();
    void ignoredFramesKeepTheConnection_data();
    void ignoredFramesKeepTheConnection();
    void everyPingIsAnsweredWithAPong();
    void everyFrameRestartsTheHeartbeat();
    void silentServerLosesTheConnectionOnTheRealClock();
    void missingOpenPacketTimesOutAfter20Seconds();
    void failedWebSocketHandshakeIsRetriedSilently_data();
    void failedWebSocketHandshakeIsRetriedSilently();
    void closeBeforeTheConnectAnswerSaysDisconnected();
    void connectAnswerDeliversThenFlushesThenConnects();
    void eventBeforeTheAnswerWaitsAcrossALoss();
    void namespacePathNamesEveryPacket();
    void unreachableBackendIsRetriedOnSchedule();
    void disposeWhileConnectedWritesDisconnectThenCloses();
    void disposeBeforeConnectedPrintsNothingAndEndsAttempts_data();
    void disposeBeforeConnectedPrintsNothingAndEndsAttempts();
};

void TestSocketIoScripted::faultyConnectionIsALossThenReconnects_data()
{
    QTest::addColumn<bool>("afterConnect"); // false: in place of the open packet
    // The Fault is stored as its int value and cast back in the test function.
    QTest::addColumn<int>("fault");
    QTest::addColumn<QString>("frame");

    const auto text = static_cast<int>(Fault::Text);
    // Rows with afterConnect false test the open packet itself: a truncated one, one missing
    // pingTimeout or sid, and one that is the wrong packet type.
    QTest::newRow("invalid JSON in the open packet")
        << false << text << uR"(0{"sid":"e","pingInterval":)"_qs;
    QTest::newRow("open packet without pingTimeout")
        << false << text << uR"(0{"sid":"e","pingInterval":25000})"_qs;
    QTest::newRow("open packet without sid")
        << false << text << uR"(0{"pingInterval":25000,"pingTimeout":20000})"_qs;
    QTest::newRow("first frame is not the open packet") << false << text << uR"(40{"sid":"s"})"_qs;
    QTest::newRow("binary frame in place of the open packet")
        << false << static_cast<int>(Fault::Binary) << QString();
    QTest::newRow("reset before the open packet")
        << false << static_cast<int>(Fault::Abort) << QString();
    // From here on the fault follows a full connection, so the loss must print one disconnected
    // line.
    QTest::newRow("unknown Engine.IO packet type") << true << text << u"7"_qs;
    QTest::newRow("empty frame") << true << text << QString();
    QTest::newRow("unknown Socket.IO packet type") << true << text << uR"(47["news",1])"_qs;
    QTest::newRow("invalid JSON in an event") << true << text << uR"(42["news",{"a":])"_qs;
    QTest::newRow("event data is an object, not an array") << true << text << uR"(42{"news":1})"_qs;
    QTest::newRow("event data is an empty array") << true << text << u"42[]"_qs;
    QTest::newRow("event data does not start with a string")
        << true << text << uR"(42[1,"news"])"_qs;
    QTest::newRow("binary event packet")
        << true << text << uR"(451-["news",{"_placeholder":true,"num":0}])"_qs;
    QTest::newRow("binary frame") << true << static_cast<int>(Fault::Binary) << QString();
    QTest::newRow("Engine.IO close packet") << true << text << u"1"_qs;
    QTest::newRow("abrupt reset") << true << static_cast<int>(Fault::Abort) << QString();
    // The event is valid JSON, with 100000 nested brackets; the test expects a loss and a
    // reconnection for it too, and no handler call.
    QTest::newRow("event nested far deeper than any packet")
        << true << text
        << u"42[\"news\","_qs + QString(100000, u'[') + QString(100000, u']') + u"]"_qs;
}

void TestSocketIoScripted::faultyConnectionIsALossThenReconnects()
{
    QFETCH(bool, afterConnect);
    QFETCH(int, fault);
    QFETCH(QString, frame);

    // With the greeting cleared, the peer accepts the WebSocket but sends no open packet, so the
    // row's fault comes where the open packet would.
    ScriptedPeer peer;
    if (!afterConnect)
        peer.greeting.clear();
    QVERIFY(peer.listen());
    ServiceHarness client(peer.url());
    client.record(u"news"_qs);
    QVERIFY(peer.waitForConnections(1));
    // Waiting for the connected line makes the fault hit a connected namespace, not the handshake.
    if (afterConnect)
        QVERIFY(client.waitForConnectedLines(1));

    switch (static_cast<Fault>(fault)) {
    case Fault::Text:
        peer.send(0, frame);
        break;
    case Fault::Binary:
        peer.at(0).socket->sendBinaryMessage(QByteArrayLiteral("\x04\x01\x02"));
        break;
    case Fault::Abort:
        peer.at(0).socket->abort();
        break;
    }
    // The client gives the connection up: it closes its side, and it waits to try again.
    if (static_cast<Fault>(fault) != Fault::Abort)
        QVERIFY(peer.waitForDisconnect(0));
    // After Abort the peer's side is already gone, so only the retry timer is checked; firstDelay
    // shows this is the first attempt after the loss.
    QVERIFY(client.waitForTimers({ServiceHarness::firstDelay}));
    // A loss before the connection was announced prints no line; a loss after it prints one
    // disconnected line after the one connected line.
    QCOMPARE(client.disconnectedLines(), afterConnect ? 1 : 0);
    QCOMPARE(client.connectedLines(), afterConnect ? 1 : 0);

    // Advancing the clock by firstDelay fires the retry, and the peer numbers the new connection
    // 1.
    client.clock().advance(ServiceHarness::firstDelay);
    QVERIFY(peer.waitForConnections(2));
    // Without a greeting, the peer must be told to send a proper open packet on the second
    // connection.
    if (!afterConnect)
        peer.send(1, ScriptedPeer::openPacket());
    // Two connected lines if the first connection had connected, one if it never did.
    QVERIFY(client.waitForConnectedLines(afterConnect ? 2 : 1));
    peer.send(1, uR"(42["news","fine"])"_qs);
    QVERIFY(client.waitForReceived(u"news"_qs, 1));
    // Nothing of the broken frame reached a handler.
    QCOMPARE(client.received(u"news"_qs).size(), size_t(1));
    // The unchanged disconnected count shows the second connection was not lost in its turn.
    QCOMPARE(client.disconnectedLines(), afterConnect ? 1 : 0);
}

void TestSocketIoScripted::ignoredFramesKeepTheConnection_data()
{
    QTest::addColumn<QString>("frame");
    // Each row is a frame the client drops without effect: an event for another namespace, an
    // acknowledgement with id 1 that no emit asked for, a noop and a pong.
    QTest::newRow("event for another namespace") << uR"(42/other,["news","elsewhere"])"_qs;
    QTest::newRow("acknowledgement nobody asked for") << uR"(431["news"])"_qs;
    QTest::newRow("noop") << u"6"_qs;
    QTest::newRow("pong") << u"3"_qs;
}

void TestSocketIoScripted::ignoredFramesKeepTheConnection()
{
    QFETCH(QString, frame);
    ScriptedPeer peer;
    QVERIFY(peer.listen());
    ServiceHarness client(peer.url());
    client.record(u"news"_qs);
    QVERIFY(client.waitForConnectedLines(1));

    // The event sent right after it arrives on the same connection, so its delivery proves the
    // frame before it was dropped without closing anything.
    peer.send(0, frame);
    peer.send(0, uR"(42["news","here"])"_qs);
    QVERIFY(client.waitForReceived(u"news"_qs, 1));
    // Only "here" was recorded, so the "news" event for /other reached no handler.
    QCOMPARE(dumped(Json(client.received(u"news"_qs))), uR"(["here"])"_qs);
    QCOMPARE(client.disconnectedLines(), 0);
    // A single connection and no disconnected line show that no reconnection happened in between.
    QCOMPARE(peer.count(), 1);
    QVERIFY(!peer.at(0).disconnected);
}

void TestSocketIoScripted::everyPingIsAnsweredWithAPong()
{
    ScriptedPeer peer;
    QVERIFY(peer.listen());
    ServiceHarness client(peer.url());
    QVERIFY(client.waitForConnectedLines(1));

    // A pong carries the data of its ping, whatever the text.
    for (const QString &ping : {u"2"_qs, u"2"_qs, u"2probe"_qs, u"2Grüße"_qs, u"2"_qs})
        peer.send(0, ping);
    // Six frames: the CONNECT written when the connection opened, then one pong for each of the
    // five pings.
    QVERIFY(waitUntil([&] { return peer.at(0).received.size() >= 6; }));
    // CONNECT first, then one pong for each ping, in order; the client sends no ping itself.
    QCOMPARE(peer.at(0).received,
             (QStringList{u"40"_qs, u"3"_qs, u"3"_qs, u"3probe"_qs, u"3Grüße"_qs, u"3"_qs}));
}

void TestSocketIoScripted::everyFrameRestartsTheHeartbeat()
{
    ScriptedPeer peer;
    // The two 50 ms values of the open packet add up to a 100 ms watch: 90 ms passes, and 90 ms
    // more after a ping also passes because the ping restarted the watch.
    peer.greeting = ScriptedPeer::openPacket(50, 50);
    QVERIFY(peer.listen());
    ServiceHarness client(peer.url());
    QVERIFY(client.waitForConnectedLines(1));

    // 90 ms of silence is within pingInterval + pingTimeout; a ping then starts the watch anew.
    client.clock().advance(90ms);
    peer.send(0, u"2"_qs);
    // Waiting for the pong makes sure the client has handled the ping before the clock moves
    // again.
    QVERIFY(peer.waitForFrame(0, u"3"_qs));
    client.clock().advance(90ms);
    QCOMPARE(client.disconnectedLines(), 0);
    // 100 ms after the last frame the connection is lost.
    client.clock().advance(10ms);
    // The line is checked without waiting, so the loss happens during the 10 ms advance itself.
    QCOMPARE(client.disconnectedLines(), 1);
    QVERIFY(peer.waitForDisconnect(0));

    client.clock().advance(ServiceHarness::firstDelay);
    QVERIFY(peer.waitForConnections(2));
    QVERIFY(client.waitForConnectedLines(2));
}

void TestSocketIoScripted::silentServerLosesTheConnectionOnTheRealClock()
{
    ScriptedPeer peer;
    peer.greeting = ScriptedPeer::openPacket(50, 50);
    QVERIFY(peer.listen());
    // With the real clock the 100 ms watch runs by itself, so the test only waits for its effects.
    ServiceHarness client(peer.url(), u"test-token"_qs, ServiceHarness::Time::Real);
    // The server never pings and never closes: after 100 ms the client gives the connection
    // up by itself, and a new attempt follows by itself. (Whether "Connected to backend" made
    // it within those 100 ms depends on the machine's speed, so it is not asked here.)
    QVERIFY(peer.waitForConnections(1));
    QVERIFY(client.waitForDisconnectedLines(1));
    QVERIFY(peer.waitForDisconnect(0));
    QVERIFY(peer.waitForConnections(2));
}

void TestSocketIoScripted::missingOpenPacketTimesOutAfter20Seconds()
{
    ScriptedPeer peer;
    peer.greeting.clear();
    QVERIFY(peer.listen());
    ServiceHarness client(peer.url());
    QVERIFY(peer.waitForConnections(1));
    // The clock is advanced only once the peer's socket is connected, so the 20 s time-out counts
    // from an open WebSocket.
    QVERIFY(
        waitUntil([&] { return peer.at(0).socket->state() == QAbstractSocket::ConnectedState; }));

    // At 19999 ms the connect time-out is still the only timer; 1 ms more fires it.
    client.clock().advance(19999ms);
    QVERIFY(client.timersAre({20000ms}));
    client.clock().advance(1ms);
    // Abandoned: the next attempt is the first one after a failed start.
    QVERIFY(client.timersAre({ServiceHarness::firstDelay}));
    QVERIFY(peer.waitForDisconnect(0));

    client.clock().advance(ServiceHarness::firstDelay);
    QVERIFY(peer.waitForConnections(2));
    peer.send(1, ScriptedPeer::openPacket());
    QVERIFY(client.waitForConnectedLines(1));
    // No disconnected line: the abandoned attempt had never announced a connection.
    QCOMPARE(client.disconnectedLines(), 0);
}

void TestSocketIoScripted::failedWebSocketHandshakeIsRetriedSilently_data()
{
    QTest::addColumn<QByteArray>("answer"); // empty: the server says nothing at all
    QTest::newRow("the server refuses the upgrade")
        << QByteArray("HTTP/1.1 403 Forbidden\r\nContent-Length: 0\r\nConnection: close\r\n\r\n");
    QTest::newRow("the server accepts the connection and never answers") << QByteArray();
}

void TestSocketIoScripted::failedWebSocketHandshakeIsRetriedSilently()
{
    QFETCH(QByteArray, answer);
    // Plain TCP: no WebSocket server behind it.
    QTcpServer server;
    // Counts the attempts; the sockets taken from nextPendingConnection are children of the
    // server.
    QList<QTcpSocket *> connections;
    connect(&server, &QTcpServer::newConnection, this, [&] {
        // Takes every pending connection, since one newConnection signal can cover several.
        while (QTcpSocket *socket = server.nextPendingConnection()) {
            connections << socket;
            if (!answer.isEmpty())
                connect(socket, &QTcpSocket::readyRead, socket, [socket, answer] {
                    socket->readAll();
                    socket->write(answer);
                    socket->disconnectFromHost();
                });
        }
    });
    QVERIFY(server.listen(QHostAddress::LocalHost));
    // An http URL to a plain TCP server, so the WebSocket handshake fails either on the 403 answer
    // or on silence.
    ServiceHarness client(QUrl(u"http://127.0.0.1:%1"_qs.arg(server.serverPort())));
    QVERIFY(waitUntil([&] { return connections.size() == 1; }));
    if (answer.isEmpty()) {
        // Only the connect time-out ends this attempt.
        QVERIFY(client.timersAre({20000ms}));
        client.clock().advance(20000ms);
    }
    // Both kinds of failure schedule the retry at firstDelay.
    QVERIFY(client.waitForTimers({ServiceHarness::firstDelay}));
    client.clock().advance(ServiceHarness::firstDelay);
    QVERIFY(waitUntil([&] { return connections.size() == 2; }));
    // Silently: neither failed attempt writes anything to the console.
    QCOMPARE(client.console().out(), QString());
    QCOMPARE(client.console().err(), QString());
}

void TestSocketIoScripted::closeBeforeTheConnectAnswerSaysDisconnected()
{
    ScriptedPeer peer;
    // With answerConnect false the peer sends the open packet but never answers the namespace
    // CONNECT.
    peer.answerConnect = false;
    QVERIFY(peer.listen());
    ServiceHarness client(peer.url());
    // The CONNECT goes over the connection that the open packet came on.
    QVERIFY(peer.waitForFrame(0, u"40"_qs));

    peer.at(0).socket->close();
    QVERIFY(client.waitForDisconnectedLines(1));
    // The client still prints a disconnected line, though it never printed a connected one.
    QCOMPARE(client.connectedLines(), 0);
    QVERIFY(client.waitForTimers({ServiceHarness::firstDelay}));

    client.clock().advance(ServiceHarness::firstDelay);
    // The retry sends CONNECT again, on connection 1.
    QVERIFY(peer.waitForFrame(1, u"40"_qs));
    // The retry itself prints nothing; the counts stay where the first loss left them.
    QCOMPARE(client.disconnectedLines(), 1);
    QCOMPARE(client.connectedLines(), 0);
}

void TestSocketIoScripted::connectAnswerDeliversThenFlushesThenConnects()
{
    ScriptedPeer peer;
    peer.answerConnect = false;
    QVERIFY(peer.listen());
    ServiceHarness client(peer.url());
    // Records the order in which the two handlers run.
    QStringList order;
    client.service().on(u"early"_qs, [&](const sio::HandlerArgument &a) {
        order << u"early "_qs + QString::fromStdString(a.value.dump());
    });
    client.service().on(u"connect"_qs, [&](const sio::HandlerArgument &) {
        order << u"connect"_qs;
        // Goes out at once, so after whatever the connection flushed before.
        client.service().emit(u"fromConnectHandler"_qs, Json::object());
    });
    // Emitted before the namespace is connected, these two must go out after the CONNECT and
    // before the event emitted from the connect handler.
    client.service().emit(u"a"_qs, Json{{"n", 1}});
    client.service().emit(u"b"_qs, Json{{"n", 2}});

    QVERIFY(peer.waitForFrame(0, u"40"_qs));
    // The event comes before the CONNECT answer, so the client has to hold it back.
    peer.send(0, uR"(42["early",1])"_qs);
    peer.send(0, uR"(40{"sid":"s"})"_qs);
    // Four frames: the CONNECT, the two held events, and the event emitted by the connect handler.
    QVERIFY(waitUntil([&] { return peer.at(0).received.size() >= 4; }));
    QCOMPARE(peer.at(0).received,
             (QStringList{u"40"_qs, uR"(42["a",{"n":1}])"_qs, uR"(42["b",{"n":2}])"_qs,
                          uR"(42["fromConnectHandler",{}])"_qs}));
    // The event that came before the answer waited for it, and ran before "connect".
    QCOMPARE(order, (QStringList{u"early 1"_qs, u"connect"_qs}));
    // Exactly one "backend" line is printed, the connected line.
    QCOMPARE(client.console().outLines().filter(u"backend"_qs),
             QStringList{u"Connected to backend"_qs});
}

void TestSocketIoScripted::eventBeforeTheAnswerWaitsAcrossALoss()
{
    ScriptedPeer peer;
    peer.answerConnect = false;
    QVERIFY(peer.listen());
    ServiceHarness client(peer.url());
    client.record(u"early"_qs);
    QVERIFY(peer.waitForFrame(0, u"40"_qs));
    peer.send(0, uR"(42["early",1])"_qs);
    // The connection is closed after the early event and before any CONNECT answer.
    peer.at(0).socket->close();
    QVERIFY(client.waitForDisconnectedLines(1));

    client.clock().advance(ServiceHarness::firstDelay);
    QVERIFY(peer.waitForFrame(1, u"40"_qs));
    // The held event survives the loss and the new CONNECT, and it is delivered only on the answer
    // that comes over connection 1.
    QVERIFY(client.received(u"early"_qs).empty());
    peer.send(1, uR"(40{"sid":"s"})"_qs);
    QVERIFY(client.waitForReceived(u"early"_qs, 1));
    QCOMPARE(dumped(Json(client.received(u"early"_qs))), u"[1]"_qs);
}

void TestSocketIoScripted::namespacePathNamesEveryPacket()
{
    ScriptedPeer peer;
    QVERIFY(peer.listen());
    // The namespace /team comes from the URL, while the WebSocket path stays at /socket.io/.
    ServiceHarness client(peer.url(u"http"_qs, u"/team"_qs));
    client.record(u"news"_qs);
    QVERIFY(client.waitForConnectedLines(1));
    QCOMPARE(peer.at(0).requestUrl.path(), u"/socket.io/"_qs);
    // Every packet for /team carries the namespace and a comma, even the CONNECT with no data.
    QCOMPARE(peer.at(0).received.front(), u"40/team,"_qs);

    client.service().emit(u"hello"_qs, Json::object());
    QVERIFY(peer.waitForFrame(0, uR"(42/team,["hello",{}])"_qs));
    // The event for the main namespace is dropped; only the one for /team is recorded.
    peer.send(0, uR"(42["news","main"])"_qs);
    peer.send(0, uR"(42/team,["news","team"])"_qs);
    QVERIFY(client.waitForReceived(u"news"_qs, 1));
    QCOMPARE(dumped(Json(client.received(u"news"_qs))), uR"(["team"])"_qs);

    // Dispose writes the namespace's DISCONNECT, 41/team.
    client.service().dispose();
    QVERIFY(peer.waitForFrame(0, u"41/team,"_qs));
}

void TestSocketIoScripted::unreachableBackendIsRetriedOnSchedule()
{
    ScriptedPeer peer;
    QVERIFY(peer.listen());
    // Keeps the port and stops listening, so each attempt is refused until the peer listens on the
    // same port again.
    const quint16 port = peer.port();
    peer.stopListening();

    ServiceHarness client(peer.url());
    // 1000·2^n ms, shortened by the pinned jitter, capped at 5000 ms, for ever.
    for (const auto delay : {875ms, 1750ms, 3500ms, 5000ms, 5000ms, 5000ms}) {
        // Each delay must be the only timer before the clock advances by exactly that amount.
        QVERIFY2(client.waitForTimers({delay}),
                 qPrintable(u"waiting for %1 ms"_qs.arg(delay.count())));
        client.clock().advance(delay);
    }
    // Once the delay is at its cap it stays at 5000 ms; the peer listens again before that timer
    // fires.
    QVERIFY(client.waitForTimers({5000ms}));
    QVERIFY(peer.listen(port));
    client.clock().advance(5000ms);
    QVERIFY(client.waitForConnectedLines(1));
    // One connection only, because the refused attempts never reached the peer.
    QCOMPARE(peer.count(), 1);
    QCOMPARE(client.console().outLines().filter(u"backend"_qs),
             QStringList{u"Connected to backend"_qs});

    // The connection that opened set the counter back: a later loss starts from attempt 0.
    peer.at(0).socket->abort();
    QVERIFY(client.waitForTimers({ServiceHarness::firstDelay}));
}

void TestSocketIoScripted::disposeWhileConnectedWritesDisconnectThenCloses()
{
    ScriptedPeer peer;
    QVERIFY(peer.listen());
    ServiceHarness client(peer.url());
    QVERIFY(client.waitForConnectedLines(1));

    // Emitted just before dispose, the event still goes out before the 41 and the close.
    client.service().emit(u"last"_qs, Json::object());
    client.service().dispose();
    // Dispose prints the disconnected line at once, with no wait.
    QCOMPARE(client.disconnectedLines(), 1);
    QVERIFY(peer.waitForDisconnect(0));
    QCOMPARE(peer.at(0).received, (QStringList{u"40"_qs, uR"(42["last",{}])"_qs, u"41"_qs}));

    // A second dispose prints nothing and leaves no timer running.
    client.service().dispose();
    QCOMPARE(client.disconnectedLines(), 1);
    QCOMPARE(client.clock().activeTimerCount(), 0);
}

void TestSocketIoScripted::disposeBeforeConnectedPrintsNothingAndEndsAttempts_data()
{
    QTest::addColumn<int>("stage");
    // The stages: 0 sends no open packet, 1 never answers the CONNECT, and 2 waits for a retry
    // after an abort.
    QTest::newRow("while the WebSocket waits for the open packet") << 0;
    QTest::newRow("while the namespace waits for its CONNECT answer") << 1;
    QTest::newRow("while waiting to reconnect") << 2;
}

void TestSocketIoScripted::disposeBeforeConnectedPrintsNothingAndEndsAttempts()
{
    QFETCH(int, stage);
    ScriptedPeer peer;
    peer.answerConnect = false;
    if (stage == 0)
        peer.greeting.clear();
    QVERIFY(peer.listen());
    ServiceHarness client(peer.url());
    QVERIFY(peer.waitForConnections(1));
    if (stage >= 1)
        QVERIFY(peer.waitForFrame(0, u"40"_qs));
    if (stage == 2) {
        peer.at(0).socket->abort();
        QVERIFY(client.waitForTimers({ServiceHarness::firstDelay}));
    }
    // The "backend" lines printed so far, taken before dispose so the check below sees only what
    // dispose adds.
    const int printed = client.console().outLines().filter(u"backend"_qs).size();

    client.service().dispose();
    QCOMPARE(client.clock().activeTimerCount(), 0);
    QVERIFY(peer.waitForDisconnect(0));
    // Sixty seconds of clock time cover many retry delays, yet no second connection is made.
    client.clock().advance(60s);
    QCOMPARE(peer.count(), 1);
    QCOMPARE(client.console().outLines().filter(u"backend"_qs).size(), printed);
    // No DISCONNECT is written, because the namespace was never connected.
    QVERIFY(!peer.at(0).received.contains(u"41"_qs));
}

QTEST_GUILESS_MAIN(TestSocketIoScripted)
#include "tst_socketio_scripted.moc"
