// The WebSocket address that a configured backend URL leads to, and the waits between
// reconnection attempts.

#include "mock_clock.h"
#include "platform/socketio/manager.h"

#include <QTest>

#include <utility>

namespace {

// Options with the test clock and a draw that always returns the given value, which fixes the
// jitter of delayFor; the options hold the clock by address, so it must stay alive while they are
// in use.
sio::ManagerOptions pinned(MockClock &clock, double random)
{
    sio::ManagerOptions options;
    options.clock = &clock;
    options.random = [random] { return random; };
    return options;
}

} // namespace

class TestHandshake : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void handshakeUrl_data();
    void handshakeUrl();
    void delayStaysInItsRange_data();
    void delayStaysInItsRange();
    void delayForPinnedRandom_data();
    void delayForPinnedRandom();
};

void TestHandshake::handshakeUrl_data()
{
    QTest::addColumn<QString>("url");
    QTest::addColumn<QString>("token");
    QTest::addColumn<QByteArray>("expected");

    // Port 3009 is no default for ws, so it stays in the address.
    QTest::newRow("default backend keeps its port 3009")
        << u"http://127.0.0.1:3009"_qs << u"TOKEN"_qs
        << QByteArray("ws://127.0.0.1:3009/socket.io/?token=TOKEN&EIO=4&transport=websocket");
    QTest::newRow("https without a port goes to wss without a port")
        << u"https://quenmoor.example.org"_qs << u"TOKEN"_qs
        << QByteArray(
               "wss://quenmoor.example.org/socket.io/?token=TOKEN&EIO=4&transport=websocket");
    // Ports 80 for ws and 443 for wss are the defaults and are left out of the address.
    QTest::newRow("http on port 80 names no port")
        << u"http://quenmoor.example.org:80"_qs << u"TOKEN"_qs
        << QByteArray("ws://quenmoor.example.org/socket.io/?token=TOKEN&EIO=4&transport=websocket");
    QTest::newRow("https on port 443 names no port")
        << u"https://quenmoor.example.org:443"_qs << u"TOKEN"_qs
        << QByteArray(
               "wss://quenmoor.example.org/socket.io/?token=TOKEN&EIO=4&transport=websocket");
    QTest::newRow("https on another port keeps it")
        << u"https://quenmoor.example.org:8443"_qs << u"TOKEN"_qs
        << QByteArray(
               "wss://quenmoor.example.org:8443/socket.io/?token=TOKEN&EIO=4&transport=websocket");
    // Only the scheme decides between ws and wss; 443 under http is not the ws default, so it
    // stays.
    QTest::newRow("http on port 443 is not secure and keeps the port")
        << u"http://quenmoor.example.org:443"_qs << u"TOKEN"_qs
        << QByteArray(
               "ws://quenmoor.example.org:443/socket.io/?token=TOKEN&EIO=4&transport=websocket");
    QTest::newRow("an IPv6 host keeps its brackets")
        << u"http://[::1]:3009"_qs << u"TOKEN"_qs
        << QByteArray("ws://[::1]:3009/socket.io/?token=TOKEN&EIO=4&transport=websocket");
    // Scheme and host come out in lower case.
    QTest::newRow("a scheme in capitals is still secure")
        << u"HTTPS://Quenmoor.Example.ORG"_qs << u"TOKEN"_qs
        << QByteArray(
               "wss://quenmoor.example.org/socket.io/?token=TOKEN&EIO=4&transport=websocket");
    QTest::newRow("a wss URL stays wss")
        << u"wss://quenmoor.example.org:443"_qs << u"TOKEN"_qs
        << QByteArray(
               "wss://quenmoor.example.org/socket.io/?token=TOKEN&EIO=4&transport=websocket");
    // The /team path is not part of the handshake address; the request path stays /socket.io/.
    QTest::newRow("a path is the namespace; the Engine.IO path stays /socket.io/")
        << u"http://127.0.0.1:3009/team"_qs << u"TOKEN"_qs
        << QByteArray("ws://127.0.0.1:3009/socket.io/?token=TOKEN&EIO=4&transport=websocket");
    // When the URL carries a query, that query is sent in place of the token pair, with the EIO
    // and transport parameters after it.
    QTest::newRow("the URL's own query takes the place of the token")
        << u"http://127.0.0.1:3009/team?room=a%20b&x=1"_qs << u"TOKEN"_qs
        << QByteArray("ws://127.0.0.1:3009/socket.io/?room=a%20b&x=1&EIO=4&transport=websocket");
    // Each reserved character of the token is escaped, and ü goes out as its two UTF-8 bytes,
    // %C3%BC.
    QTest::newRow("token is percent-encoded as a query component")
        << u"http://127.0.0.1:3009"_qs << u"a b&c=d/ü+%"_qs
        << QByteArray("ws://127.0.0.1:3009/socket.io/"
                      "?token=a%20b%26c%3Dd%2F%C3%BC%2B%25&EIO=4&transport=websocket");
    // Letters, digits and - _ . ! ~ * ' ( ) pass through unescaped.
    QTest::newRow("characters that a query component keeps stay as they are")
        << u"http://127.0.0.1:3009"_qs << u"A-z_0.9!~*'()"_qs
        << QByteArray(
               "ws://127.0.0.1:3009/socket.io/?token=A-z_0.9!~*'()&EIO=4&transport=websocket");
    QTest::newRow("empty token is sent as an empty value")
        << u"http://127.0.0.1:3009"_qs << QString()
        << QByteArray("ws://127.0.0.1:3009/socket.io/?token=&EIO=4&transport=websocket");
}

void TestHandshake::handshakeUrl()
{
    QFETCH(QString, url);
    QFETCH(QString, token);
    QFETCH(QByteArray, expected);

    // The second argument is a list of query pairs; the token is given under the name token.
    const QUrl result = sio::handshakeUrl(QUrl(url), {{u"token"_qs, token}});
    QVERIFY2(result.isValid(), qPrintable(result.errorString()));
    // toEncoded gives the percent-encoded bytes, so the comparison checks the encoding as well as
    // the structure.
    QCOMPARE(result.toEncoded(), expected);
}

void TestHandshake::delayStaysInItsRange_data()
{
    QTest::addColumn<int>("attempt");
    QTest::addColumn<int>("low");
    QTest::addColumn<int>("high");

    // The rows follow a base of 1000 ms doubled per attempt, moved by up to half the base either
    // way and capped at 5000: attempt 2 spans 4000 plus or minus 2000, so 2000 to 5000.
    QTest::newRow("first attempt after a loss waits 500 to 1500 ms") << 0 << 500 << 1500;
    QTest::newRow("second attempt waits 1000 to 3000 ms") << 1 << 1000 << 3000;
    QTest::newRow("third attempt waits 2000 to 5000 ms") << 2 << 2000 << 5000;
    QTest::newRow("fourth attempt waits 4000 to 5000 ms") << 3 << 4000 << 5000;
    // From the fifth attempt even the shortest wait, 16000 minus 8000, is above the cap.
    QTest::newRow("fifth attempt waits exactly 5000 ms") << 4 << 5000 << 5000;
    QTest::newRow("tenth attempt waits exactly 5000 ms") << 9 << 5000 << 5000;
    // The cap must hold even for an attempt count far beyond where a doubled base fits in any
    // integer type.
    QTest::newRow("a very late attempt waits exactly 5000 ms") << 100000 << 5000 << 5000;
}

void TestHandshake::delayStaysInItsRange()
{
    QFETCH(int, attempt);
    QFETCH(int, low);
    QFETCH(int, high);

    // Values that reach either end of the jitter, both ways.
    for (const double random : {0.0, 0.05, 0.1, 0.15, 0.45, 0.5, 0.8999, 0.9, 0.999999}) {
        // A fresh clock and manager for each draw, so no state carries over from one draw to the
        // next; the clock, declared first, outlives the manager.
        MockClock clock;
        sio::Manager manager(QUrl(u"http://127.0.0.1:3009"_qs), pinned(clock, random));
        // count() gives the wait in milliseconds, the unit the rows use.
        const auto delay = manager.delayFor(attempt).count();
        QVERIFY2(delay >= low && delay <= high,
                 qPrintable(u"random %1 gave %2 ms"_qs.arg(random).arg(delay)));
    }
}

void TestHandshake::delayForPinnedRandom_data()
{
    QTest::addColumn<double>("random");
    QTest::addColumn<int>("attempt");
    QTest::addColumn<int>("delay");

    // One draw decides both: its tenths digit, even or odd, moves the wait down or up, by
    // the draw times half the base.
    QTest::newRow("no jitter at a draw of 0") << 0.0 << 0 << 1000;
    // 0.25 has tenths digit 2, even: 1000 minus 0.25 times 500 is 875.
    QTest::newRow("even tenths digit shortens the first wait") << 0.25 << 0 << 875;
    // 0.125 has tenths digit 1, odd: 1000 plus 0.125 times 500 is 1062.5, expected as 1062.
    QTest::newRow("odd tenths digit lengthens the first wait") << 0.125 << 0 << 1062;
    QTest::newRow("the base doubles for the second attempt") << 0.25 << 1 << 1750;
    // Base 4000 and an odd digit: 4000 plus 0.125 times 2000 is 4250.
    QTest::newRow("the base doubles again for the third attempt") << 0.125 << 2 << 4250;
    // Base 8000: 8000 minus 0.25 times 4000 is 7000, above the cap, so 5000.
    QTest::newRow("the cap holds once the jittered wait is above it") << 0.25 << 3 << 5000;
    // 8000 minus 0.8999 times 4000 is 4400.4, expected as 4401: this and 1062 both fit a jitter
    // whose fraction is dropped before it is applied, 3599 here and 62 above.
    QTest::newRow("the largest shortening of the fourth attempt stays above 4000 ms")
        << 0.8999 << 3 << 4401;
}

void TestHandshake::delayForPinnedRandom()
{
    QFETCH(double, random);
    QFETCH(int, attempt);
    QFETCH(int, delay);

    MockClock clock;
    sio::Manager manager(QUrl(u"http://127.0.0.1:3009"_qs), pinned(clock, random));
    QCOMPARE(manager.delayFor(attempt).count(), delay);
}

QTEST_APPLESS_MAIN(TestHandshake)
#include "tst_handshake.moc"
