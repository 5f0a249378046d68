// The Socket.IO client and SocketService against the real socket.io server (peer.mjs).

#include "json_qtest.h"
#include "mock_clock.h"
#include "node_peer.h"
#include "service_harness.h"
#include "wait.h"

#include "platform/socketio/client_socket.h"
#include "platform/socketio/manager.h"

#include <QTest>

#include <stdexcept>

using namespace std::chrono_literals;
using sio::Json;

// On failure QVERIFY2 returns from the current test function, so these macros stop the test there
// and report the peer's own error text.
#define START(peer) QVERIFY2((peer).start(), qPrintable((peer).errorString()))
#define RUN(peer, command) QVERIFY2((peer).run(command), qPrintable((peer).errorString()))

namespace {

// Strings compare as plain text and any other JSON value as its dumped form, so one QCOMPARE works
// for both kinds.
QString str(const Json &json)
{
    return json.is_string() ? QString::fromStdString(json.get<std::string>()) : dumped(json);
}

// The two lines of the connection, in the order printed.
QStringList connectionLines(const ConsoleCapture &console)
{
    // Keeps only the two exact connection lines, so other console output cannot disturb a
    // comparison of their order.
    QStringList lines;
    for (const QString &line : console.outLines())
        if (line == u"Connected to backend"_qs || line == u"Disconnected from backend"_qs)
            lines << line;
    return lines;
}

} // namespace

// Each test starts its own peer and client, so no state carries over from one test to the next.
class TestSocketIoInterop : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void connectsWithTheTokenAndSaysSoOnce();
    void namespaceComesFromTheUrlPath();
    void emitsArriveInOrder();
    void bufferedEmitsGoOutInOrderWithTheirLatestContent();
    void serverRestartLeadsToReconnection();
    void serverSideDisconnectEndsWithoutReconnection();
    void middlewareRefusalEndsSilentlyWithoutReconnection();
    void recoveryReplaysMissedEventsWithoutTheirOffset();
    void handlerArgumentShape_data();
    void handlerArgumentShape();
    void failingHandlerSkipsOnlyTheRestOfItsEvent();
    void disposeWhileConnectedSaysGoodbyeOnce();
    void namespacesOfOneOriginShareOneConnection();
    void quickHeartbeatKeepsTheConnection();
};

void TestSocketIoInterop::connectsWithTheTokenAndSaysSoOnce()
{
    NodePeer peer;
    START(peer);
    // The token holds a space, reserved query characters and a non-ASCII letter. This proves the
    // value is percent-encoded in the URL and still arrives unchanged.
    const QString token = u"s3cret token&=ü/+%?#"_qs;
    ServiceHarness client(peer.url(), token);
    QVERIFY(client.waitForConnectedLines(1));
    QVERIFY(peer.waitForCount("connection", 1));

    const Json connection = peer.reports("connection").front();
    QCOMPARE(str(connection["nsp"]), u"/"_qs);
    QCOMPARE(str(connection["query"]["token"]), token);
    QCOMPARE(str(connection["query"]["EIO"]), u"4"_qs);
    QCOMPARE(str(connection["query"]["transport"]), u"websocket"_qs);
    // The request as it reached the server: no time stamp, no session id.
    QCOMPARE(
        str(peer.reports("engine").front()["url"]),
        u"/socket.io/?token=s3cret%20token%26%3D%C3%BC%2F%2B%25%3F%23&EIO=4&transport=websocket"_qs);

    // Still one line after a round trip over the connection.
    client.service().emit(u"ping"_qs, Json::object());
    // Waiting for the server to see the event ensures the connection has carried traffic before
    // the lines are counted.
    QVERIFY(peer.waitForCount("event", 1));
    QCOMPARE(client.connectedLines(), 1);
    QCOMPARE(client.disconnectedLines(), 0);
    // A single Engine.IO connection shows the client neither reconnected nor opened a second
    // transport.
    QCOMPARE(peer.count("engine"), 1);
}

void TestSocketIoInterop::namespaceComesFromTheUrlPath()
{
    NodePeer peer;
    START(peer);
    // The URL's path picks the namespace, while the Engine.IO request path stays /socket.io/.
    ServiceHarness client(peer.url(u"/team"_qs));
    // The recorder is set before the connection so that no early event is missed.
    client.record(u"news"_qs);
    QVERIFY(client.waitForConnectedLines(1));
    QVERIFY(peer.waitForCount("connection", 1));
    QCOMPARE(str(peer.reports("connection").front()["nsp"]), u"/team"_qs);
    QVERIFY(str(peer.reports("engine").front()["url"]).startsWith(u"/socket.io/?"_qs));

    client.service().emit(u"hello"_qs, Json{{"n", 1}});
    QVERIFY(peer.waitForCount("event", 1));
    QCOMPARE(str(peer.reports("event").front()["nsp"]), u"/team"_qs);

    // A server-side emit to /team checks the reverse direction on the same namespace.
    RUN(peer, R"({"cmd":"emit","nsp":"/team","event":"news","args":["for the team"]})");
    QVERIFY(client.waitForReceived(u"news"_qs, 1));
    QCOMPARE(str(client.received(u"news"_qs).front()), u"for the team"_qs);
}

void TestSocketIoInterop::emitsArriveInOrder()
{
    NodePeer peer;
    START(peer);
    ServiceHarness client(peer.url());
    QVERIFY(client.waitForConnectedLines(1));

    // Fifty emits in a row, with no waiting between them, check that the client keeps their order
    // on the wire.
    constexpr int count = 50;
    for (int n = 0; n < count; ++n)
        client.service().emit(u"step"_qs, Json{{"n", n}});
    QVERIFY(peer.waitForCount("event", count));
    const auto events = peer.reports("event");
    for (int n = 0; n < count; ++n) {
        QCOMPARE(str(events[n]["event"]), u"step"_qs);
        QCOMPARE(dumped(events[n]["args"]), dumped(Json::array({Json{{"n", n}}})));
    }
}

void TestSocketIoInterop::bufferedEmitsGoOutInOrderWithTheirLatestContent()
{
    NodePeer peer;
    START(peer);
    ServiceHarness client(peer.url());
    // Before the first connection has completed.
    client.service().emit(u"queued"_qs, Json{{"n", 0}});
    // These two wait in the buffer and must go out once the client connects, in the order emitted.
    client.service().emit(u"queued"_qs, Json{{"n", 1}});
    QVERIFY(client.waitForConnectedLines(1));
    QVERIFY(peer.waitForCount("event", 2));

    // During an outage.
    RUN(peer, R"({"cmd":"stop"})");
    QVERIFY(client.waitForDisconnectedLines(1));
    // The payload is shared rather than built inline, so the test can change it after the emit
    // while it still sits in the buffer.
    auto shared = std::make_shared<Json>(Json{{"n", 2}, {"note", "as emitted"}});
    client.service().emit(u"queued"_qs, shared);
    client.service().emit(u"queued"_qs, Json{{"n", 3}});
    // A buffered event is encoded when it goes out, so it carries what the payload holds then.
    (*shared)["note"] = "changed later";
    RUN(peer, R"({"cmd":"listen"})");
    // The mock clock drives the reconnection timer. Advancing it 5 s lets the next attempt run
    // against the server, which is listening again.
    client.clock().advance(5s);
    QVERIFY(client.waitForConnectedLines(2));
    QVERIFY(peer.waitForCount("event", 4));

    QStringList arrived;
    for (const Json &event : peer.reports("event"))
        arrived << dumped(event["args"][0]);
    QCOMPARE(arrived, (QStringList{uR"({"n":0})"_qs, uR"({"n":1})"_qs,
                                   uR"({"n":2,"note":"changed later"})"_qs, uR"({"n":3})"_qs}));
    // Two namespace connections: the first one, and the one after the outage.
    QCOMPARE(peer.count("connection"), 2);
}

void TestSocketIoInterop::serverRestartLeadsToReconnection()
{
    NodePeer peer;
    START(peer);
    // On the real clock: the first attempt after the loss comes 0.5 to 1.5 s later by itself.
    ServiceHarness client(peer.url(), u"test-token"_qs, ServiceHarness::Time::Real);
    QVERIFY(client.waitForConnectedLines(1));

    // Unlike the server-side disconnect in the next test, a restart leads to a new connection, and
    // that connection carries the same token in its query.
    RUN(peer, R"({"cmd":"restart"})");
    QVERIFY(client.waitForConnectedLines(2));
    QCOMPARE(connectionLines(client.console()),
             (QStringList{u"Connected to backend"_qs, u"Disconnected from backend"_qs,
                          u"Connected to backend"_qs}));
    QCOMPARE(peer.count("connection"), 2);
    QCOMPARE(str(peer.reports("connection").back()["query"]["token"]), u"test-token"_qs);
}

void TestSocketIoInterop::serverSideDisconnectEndsWithoutReconnection()
{
    NodePeer peer;
    START(peer);
    ServiceHarness client(peer.url());
    QVERIFY(client.waitForConnectedLines(1));

    // The server closes the namespace on purpose. The reason it reports is the one after which the
    // client stops for good.
    RUN(peer, R"({"cmd":"disconnectAll"})");
    QVERIFY(client.waitForDisconnectedLines(1));
    QCOMPARE(str(peer.reports("disconnect").front()["reason"]), u"server namespace disconnect"_qs);
    // The server leaves the Engine.IO connection open; the client closes it.
    QVERIFY(peer.waitForCount("engineClose", 1));
    // Every timer of the client runs on the mock clock: none left means no attempt can follow.
    QCOMPARE(client.clock().activeTimerCount(), 0);
    // A full minute on the mock clock would fire any pending reconnection timer. The engine count
    // staying at 1 shows that none ran.
    client.clock().advance(60s);
    // An emit after the final disconnect never reaches the server, as the event count of 0
    // confirms.
    client.service().emit(u"afterwards"_qs, Json::object());
    QCOMPARE(peer.count("engine"), 1);
    QCOMPARE(peer.count("event"), 0);
    QCOMPARE(connectionLines(client.console()),
             (QStringList{u"Connected to backend"_qs, u"Disconnected from backend"_qs}));
}

void TestSocketIoInterop::middlewareRefusalEndsSilentlyWithoutReconnection()
{
    // With --refuse the server's middleware rejects the namespace connection. The client logs
    // neither a connected nor a disconnected line and makes no further attempt.
    NodePeer peer({u"--refuse"_qs});
    START(peer);
    ServiceHarness client(peer.url());
    QVERIFY(peer.waitForCount("refused", 1));
    QVERIFY(peer.waitForCount("engineClose", 1));
    QCOMPARE(client.clock().activeTimerCount(), 0);
    client.clock().advance(60s);
    QCOMPARE(peer.count("engine"), 1);
    QCOMPARE(peer.count("connection"), 0);
    QCOMPARE(connectionLines(client.console()), QStringList());
}

void TestSocketIoInterop::recoveryReplaysMissedEventsWithoutTheirOffset()
{
    // With --recovery the server keeps the session, so events sent while the client is away are
    // replayed when it reconnects.
    NodePeer peer({u"--recovery"_qs});
    START(peer);
    ServiceHarness client(peer.url());
    client.record(u"news"_qs);
    QVERIFY(client.waitForConnectedLines(1));

    // A received event gives the client an offset to recover from.
    RUN(peer, R"({"cmd":"emit","event":"news","args":[{"n":1}]})");
    QVERIFY(client.waitForReceived(u"news"_qs, 1));

    // Dropping the transport counts as a loss, unlike a namespace disconnect. The client
    // reconnects, and the server reports the session as recovered.
    RUN(peer, R"({"cmd":"dropEngines"})");
    QVERIFY(client.waitForDisconnectedLines(1));
    RUN(peer, R"({"cmd":"emit","event":"news","args":[{"n":2}]})");
    // With recovery on, an offset follows the arguments. A genuine text argument that looks like
    // an offset must survive the removal of that offset.
    RUN(peer, R"({"cmd":"emit","event":"news","args":["text looks like an offset"]})");
    client.clock().advance(5s);
    QVERIFY(client.waitForConnectedLines(2));
    QVERIFY(client.waitForReceived(u"news"_qs, 3));

    QVERIFY(peer.waitForCount("connection", 2));
    // recovered true shows that the second connection resumed the old session instead of starting
    // a new one.
    QCOMPARE(dumped(peer.reports("connection").back()["recovered"]), u"true"_qs);
    const auto &news = client.received(u"news"_qs);
    QCOMPARE(news.size(), size_t(3));
    QCOMPARE(dumped(news[0]), uR"({"n":1})"_qs);
    QCOMPARE(dumped(news[1]), uR"({"n":2})"_qs);
    QCOMPARE(dumped(news[2]), uR"("text looks like an offset")"_qs);
}

// Each row gives the peer's options, the command it runs, the JSON text the handler must receive,
// and whether the handler gets a reply function.
void TestSocketIoInterop::handlerArgumentShape_data()
{
    QTest::addColumn<QStringList>("peerOptions");
    QTest::addColumn<QByteArray>("command");
    QTest::addColumn<QString>("value");
    QTest::addColumn<bool>("withReply");

    const QStringList plain;
    const QStringList recovery{u"--recovery"_qs};

    // Zero arguments give null, one gives the argument itself, and two give a list. An ack id
    // turns even a single argument into a list.
    QTest::newRow("an event without arguments reaches the handler as null")
        << plain << QByteArray(R"({"cmd":"emit","event":"shape","args":[]})") << u"null"_qs
        << false;
    QTest::newRow("a one-argument event reaches the handler as the argument itself")
        << plain << QByteArray(R"({"cmd":"emit","event":"shape","args":[{"a":1}]})")
        << uR"({"a":1})"_qs << false;
    QTest::newRow("a two-argument event reaches the handler as a list")
        << plain << QByteArray(R"({"cmd":"emit","event":"shape","args":[1,"b"]})")
        << uR"([1,"b"])"_qs << false;
    QTest::newRow("a text argument is no offset when the server keeps no session")
        << plain << QByteArray(R"({"cmd":"emit","event":"shape","args":["plain"]})")
        << uR"("plain")"_qs << false;
    QTest::newRow("an event with an ack id reaches the handler as a list with a reply")
        << plain << QByteArray(R"({"cmd":"emitWithAck","event":"shape","args":[{"a":1}]})")
        << uR"([{"a":1}])"_qs << true;
    QTest::newRow("with a session kept, the offset after a text argument is taken off")
        << recovery << QByteArray(R"({"cmd":"emit","event":"shape","args":["plain"]})")
        << uR"("plain")"_qs << false;
    QTest::newRow("with a session kept, an event with an ack id carries no offset")
        << recovery << QByteArray(R"({"cmd":"emitWithAck","event":"shape","args":["plain"]})")
        << uR"(["plain"])"_qs << true;
}

void TestSocketIoInterop::handlerArgumentShape()
{
    QFETCH(QStringList, peerOptions);
    QFETCH(QByteArray, command);
    QFETCH(QString, value);
    QFETCH(bool, withReply);

    NodePeer peer(peerOptions);
    START(peer);
    ServiceHarness client(peer.url());
    // Collects every call so the test can inspect the first argument and its reply function.
    std::vector<sio::HandlerArgument> arguments;
    client.service().on(
        u"shape"_qs, [&](const sio::HandlerArgument &argument) { arguments.push_back(argument); });
    QVERIFY(client.waitForConnectedLines(1));

    RUN(peer, command.toStdString());
    QVERIFY(waitUntil([&] { return !arguments.empty(); }));
    QCOMPARE(dumped(arguments.front().value), value);
    // reply is empty unless the server asked for an acknowledgement.
    QCOMPARE(bool(arguments.front().reply), withReply);
    if (withReply) {
        // Calling reply sends the acknowledgement, and the peer reports the arguments it got back.
        arguments.front().reply(Json::array({"thanks", 2}));
        QVERIFY(peer.waitForCount("ack", 1));
        QCOMPARE(dumped(peer.reports("ack").front()["args"]), uR"(["thanks",2])"_qs);
    }
}

// There are three handlers on x, and the middle one throws. The third never runs for either x
// event, while y and the second x still reach their handlers.
void TestSocketIoInterop::failingHandlerSkipsOnlyTheRestOfItsEvent()
{
    NodePeer peer;
    START(peer);
    ServiceHarness client(peer.url());
    QStringList ran;
    auto &service = client.service();
    service.on(u"x"_qs,
               [&](const sio::HandlerArgument &a) { ran << u"first "_qs + dumped(a.value); });
    service.on(u"x"_qs, [&](const sio::HandlerArgument &a) {
        ran << u"second "_qs + dumped(a.value);
        throw std::runtime_error("handler failed");
    });
    service.on(u"x"_qs,
               [&](const sio::HandlerArgument &a) { ran << u"third "_qs + dumped(a.value); });
    service.on(u"y"_qs, [&](const sio::HandlerArgument &a) { ran << u"y "_qs + dumped(a.value); });
    QVERIFY(client.waitForConnectedLines(1));

    RUN(peer, R"({"cmd":"emit","event":"x","args":[1]})");
    RUN(peer, R"({"cmd":"emit","event":"y","args":[2]})");
    RUN(peer, R"({"cmd":"emit","event":"x","args":[3]})");
    // Five entries are expected: first and second for each x event, and y once.
    QVERIFY(waitUntil([&] { return ran.size() >= 5; }));
    QCOMPARE(ran, (QStringList{u"first 1"_qs, u"second 1"_qs, u"y 2"_qs, u"first 3"_qs,
                               u"second 3"_qs}));
    // Each throw is reported once on the error output with the exception's type and message, so
    // two throws give two lines.
    QCOMPARE(client.console().err().count(u"Unhandled error: runtime_error: handler failed\n"_qs),
             2);
    // The failure ended one dispatch, not the connection.
    QCOMPARE(client.disconnectedLines(), 0);
    QCOMPARE(peer.count("engine"), 1);
}

void TestSocketIoInterop::disposeWhileConnectedSaysGoodbyeOnce()
{
    NodePeer peer;
    START(peer);
    ServiceHarness client(peer.url());
    QVERIFY(client.waitForConnectedLines(1));

    client.service().dispose();
    // dispose prints the disconnected line before it returns, with no waiting.
    QCOMPARE(client.disconnectedLines(), 1);
    QVERIFY(peer.waitForCount("disconnect", 1));
    QCOMPARE(str(peer.reports("disconnect").front()["reason"]), u"client namespace disconnect"_qs);

    // A second dispose, and an emit after it, must have no effect: no second disconnect and no
    // event.
    client.service().dispose();
    client.service().emit(u"late"_qs, Json::object());
    // Whatever the client wrote comes before the end of its connection.
    QVERIFY(peer.waitForCount("engineClose", 1));
    // With no timer left on the mock clock, no reconnection can follow.
    QCOMPARE(client.clock().activeTimerCount(), 0);
    client.clock().advance(60s);
    QCOMPARE(peer.count("event"), 0);
    QCOMPARE(peer.count("engine"), 1);
    QCOMPARE(peer.count("disconnect"), 1);
    QCOMPARE(connectionLines(client.console()),
             (QStringList{u"Connected to backend"_qs, u"Disconnected from backend"_qs}));
}

// Uses the socket layer directly, without SocketService, to check that sockets of one origin share
// a transport.
void TestSocketIoInterop::namespacesOfOneOriginShareOneConnection()
{
    NodePeer peer;
    START(peer);
    MockClock clock;
    sio::ManagerOptions options;
    options.clock = &clock;
    // Uses the same fixed random value as the harness, so timing does not vary between runs.
    options.random = [] { return ServiceHarness::pinnedRandom; };
    const auto manager = sio::Manager::forUrl(peer.url(u"/team"_qs), options);
    // The manager for /team and the one for the root URL are the same object, because both URLs
    // share one origin.
    QCOMPARE(sio::Manager::forUrl(peer.url(), options), manager);
    const auto main = manager->socket("/");
    const auto team = manager->socket("/team");
    QStringList got;
    for (const auto &socket : {main, team})
        socket->on("news", [&got, nsp = socket->nsp()](const sio::HandlerArgument &a) {
            got << QString::fromStdString(nsp + " " + a.value.dump());
        });
    QVERIFY(waitUntil([&] { return main->connected() && team->connected(); }));
    // One Engine.IO connection carries both namespace connections.
    QCOMPARE(peer.count("engine"), 1);
    QCOMPARE(peer.count("connection"), 2);

    // Closing one namespace leaves the connection to the other.
    main->dispose();
    // Only the root namespace is reported as disconnected, and no engineClose follows it.
    QVERIFY(peer.waitForCount("disconnect", 1));
    QCOMPARE(str(peer.reports("disconnect").front()["nsp"]), u"/"_qs);
    RUN(peer, R"({"cmd":"emit","nsp":"/team","event":"news","args":[1]})");
    QVERIFY(waitUntil([&] { return !got.isEmpty(); }));
    QCOMPARE(got, QStringList{u"/team 1"_qs});
    QCOMPARE(peer.count("engineClose"), 0);

    // The last one closes it.
    team->dispose();
    QVERIFY(peer.waitForCount("engineClose", 1));
    // Closing the last socket also leaves no reconnection timer behind.
    QCOMPARE(clock.activeTimerCount(), 0);
    QCOMPARE(peer.count("engine"), 1);
}

void TestSocketIoInterop::quickHeartbeatKeepsTheConnection()
{
    // The server pings every 300 ms and waits up to 2 s for each pong; the client, on the
    // real clock, would give up after 2.3 s without a frame. Neither side loses patience.
    NodePeer peer({u"--ping=300,2000"_qs});
    // The 2.3 s limit is the ping interval plus the ping timeout, 300 + 2000 ms. Each ping every
    // 300 ms restarts that limit.
    START(peer);
    ServiceHarness client(peer.url(), u"test-token"_qs, ServiceHarness::Time::Real);
    QVERIFY(client.waitForConnectedLines(1));
    // Five pongs need at least five pings, about 1.5 s, which is long enough to show that the
    // client keeps answering.
    QVERIFY(peer.waitForCount("pong", 5));
    QCOMPARE(client.disconnectedLines(), 0);
    QCOMPARE(peer.count("engine"), 1);
    QCOMPARE(peer.count("engineClose"), 0);
}

// Runs under QCoreApplication, so the tests need no display.
QTEST_GUILESS_MAIN(TestSocketIoInterop)
#include "tst_socketio_interop.moc"
