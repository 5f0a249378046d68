// The Engine.IO and Socket.IO packet codec, fed with frames as text: no sockets.

#include "json_qtest.h"
#include "platform/socketio/packet_codec.h"

#include <QTest>

using sio::EnginePacketType;
using sio::Json;
using sio::Packet;
using sio::PacketType;

namespace {

// The codec takes std::string; this copies the bytes unchanged.
std::string text(const QByteArray &bytes)
{
    return bytes.toStdString();
}

// A Socket.IO packet from a whole Engine.IO text frame.
std::optional<Packet> decodeFrame(const QByteArray &frame)
{
    // A frame carries a Socket.IO packet only when its Engine.IO type is message, the leading 4;
    // any other type gives no packet.
    const auto engine = sio::decodeEnginePacket(text(frame));
    if (!engine || engine->type != EnginePacketType::Message)
        return std::nullopt;
    return sio::decodePacket(engine->data);
}

QByteArray encodeFrame(const Packet &packet)
{
    // The inverse of decodeFrame: the Socket.IO packet text wrapped as an Engine.IO message.
    return QByteArray::fromStdString(
        sio::encodeEnginePacket(EnginePacketType::Message, sio::encodePacket(packet)));
}

} // namespace

class TestPacketCodec : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void goldenFrameDecodesAndEncodesAgain_data();
    void goldenFrameDecodesAndEncodesAgain();
    void eventFrameIsCompactOrderedUtf8_data();
    void eventFrameIsCompactOrderedUtf8();
    void malformedPacketIsRejected_data();
    void malformedPacketIsRejected();
    void enginePacketTypes_data();
    void enginePacketTypes();
    void openPacket_data();
    void openPacket();
    void nestingLimit_data();
    void nestingLimit();
};

void TestPacketCodec::goldenFrameDecodesAndEncodesAgain_data()
{
    QTest::addColumn<QByteArray>("frame");
    QTest::addColumn<int>("type");
    QTest::addColumn<QString>("nsp");
    QTest::addColumn<qint64>("id");       // -1: none
    QTest::addColumn<QByteArray>("data"); // empty: none

    // 42 is the Engine.IO message type 4 followed by the event type 2; with no namespace named,
    // the namespace is /.
    QTest::newRow("event with an empty object")
        << QByteArray(R"(42["abortTimer",{}])") << 2 << u"/"_qs << qint64(-1)
        << QByteArray(R"(["abortTimer",{}])");
    QTest::newRow("event names its namespace before a comma")
        << QByteArray(R"(42/team,["x",1])") << 2 << u"/team"_qs << qint64(-1)
        << QByteArray(R"(["x",1])");
    // The digits between the type and the JSON, 12 here, are the acknowledgement id.
    QTest::newRow("event with an acknowledgement id")
        << QByteArray(R"(4212["foo"])") << 2 << u"/"_qs << qint64(12) << QByteArray(R"(["foo"])");
    QTest::newRow("connect answer with session and recovery ids")
        << QByteArray(R"(40{"sid":"a","pid":"b"})") << 0 << u"/"_qs << qint64(-1)
        << QByteArray(R"({"sid":"a","pid":"b"})");
    QTest::newRow("connect error with a message")
        << QByteArray(R"(44{"message":"m"})") << 4 << u"/"_qs << qint64(-1)
        << QByteArray(R"({"message":"m"})");
    // The comma after the namespace is kept even with no data, and re-encoding must give it back.
    QTest::newRow("disconnect of a namespace has no data")
        << QByteArray("41/team,") << 1 << u"/team"_qs << qint64(-1) << QByteArray();
    // Without a namespace or data the disconnect packet is just the two type digits.
    QTest::newRow("disconnect of the main namespace is one digit")
        << QByteArray("41") << 1 << u"/"_qs << qint64(-1) << QByteArray();
    QTest::newRow("ack with namespace and id")
        << QByteArray(R"(43/team,7["ok",2])") << 3 << u"/team"_qs << qint64(7)
        << QByteArray(R"(["ok",2])");
    // Key order in the decoded JSON follows the text, b before a, and must survive re-encoding
    // byte for byte.
    QTest::newRow("event keeps non-ASCII text and nested order")
        << QByteArray(R"(42["eventStarted",{"name":"Für alle","z":{"b":1,"a":[true,null,-3]}}])")
        << 2 << u"/"_qs << qint64(-1)
        << QByteArray(R"(["eventStarted",{"name":"Für alle","z":{"b":1,"a":[true,null,-3]}}])");
}

void TestPacketCodec::goldenFrameDecodesAndEncodesAgain()
{
    QFETCH(QByteArray, frame);
    QFETCH(int, type);
    QFETCH(QString, nsp);
    QFETCH(qint64, id);
    QFETCH(QByteArray, data);

    const auto packet = decodeFrame(frame);
    QVERIFY(packet);
    QCOMPARE(static_cast<int>(packet->type), type);
    QCOMPARE(QString::fromStdString(packet->nsp), nsp);
    // value_or(-1) maps a packet without an id to the -1 of the column.
    QCOMPARE(qint64(packet->id.value_or(-1)), id);
    // An empty data column stands for a packet without data, so the two must agree.
    QCOMPARE(packet->data.has_value(), !data.isEmpty());
    if (packet->data)
        QCOMPARE(dumped(*packet->data), dumped(Json::parse(text(data))));
    // Re-encoding must reproduce the input frame exactly, so namespace, id, separators and JSON
    // spacing all round-trip.
    QCOMPARE(encodeFrame(*packet), frame);
}

void TestPacketCodec::eventFrameIsCompactOrderedUtf8_data()
{
    QTest::addColumn<QString>("nsp");
    QTest::addColumn<QString>("event");
    QTest::addColumn<QByteArray>("payloadJson");
    QTest::addColumn<QByteArray>("frame");

    // Whole numbers go out without a fraction: 60, not 60.0.
    QTest::newRow("adjustment is a whole number")
        << u"/"_qs << u"adjustTimer"_qs << QByteArray(R"({"adjustmentInSeconds":60})")
        << QByteArray(R"(42["adjustTimer",{"adjustmentInSeconds":60}])");
    QTest::newRow("negative adjustment is a whole number")
        << u"/"_qs << u"adjustTimer"_qs << QByteArray(R"({"adjustmentInSeconds":-60})")
        << QByteArray(R"(42["adjustTimer",{"adjustmentInSeconds":-60}])");
    // The 13-digit millisecond time stays an integer in the output.
    QTest::newRow("event record keeps its key order and a millisecond start time")
        << u"/"_qs << u"startEvent"_qs
        << QByteArray(R"({"id":"sammel","name":"Sammel","duration":720,"startTime":1765843200123})")
        << QByteArray(
               R"(42["startEvent",{"id":"sammel","name":"Sammel","duration":720,"startTime":1765843200123}])");
    // Keys are written in insertion order: zeta before alpha.
    QTest::newRow("keys stay in insertion order, not sorted")
        << u"/"_qs << u"x"_qs << QByteArray(R"({"zeta":1,"alpha":2})")
        << QByteArray(R"(42["x",{"zeta":1,"alpha":2}])");
    QTest::newRow("empty object for a request without data")
        << u"/"_qs << u"triggerNotification"_qs << QByteArray("{}")
        << QByteArray(R"(42["triggerNotification",{}])");
    QTest::newRow("non-ASCII text goes out as UTF-8, not escaped")
        << u"/"_qs << u"x"_qs << QByteArray(R"({"label":"Für alle"})")
        << QByteArray(R"(42["x",{"label":"Für alle"}])");
    QTest::newRow("event on a namespace names it")
        << u"/team"_qs << u"abortTimer"_qs << QByteArray("{}")
        << QByteArray(R"(42/team,["abortTimer",{}])");
    // The event name's quotes and the payload's line feed are written as JSON escapes.
    QTest::newRow("quotes and control characters in text are escaped")
        << u"/"_qs << u"say \"hi\""_qs << QByteArray(R"("a\nb")")
        << QByteArray(R"(42["say \"hi\"","a\nb"])");
}

void TestPacketCodec::eventFrameIsCompactOrderedUtf8()
{
    QFETCH(QString, nsp);
    QFETCH(QString, event);
    QFETCH(QByteArray, payloadJson);
    const Json payload = Json::parse(text(payloadJson));
    QFETCH(QByteArray, frame);

    // encodeEventFrame produces the whole frame, the leading 4 included, from namespace, event
    // name and payload.
    const std::string encoded =
        sio::encodeEventFrame(nsp.toStdString(), event.toStdString(), payload);
    QCOMPARE(QByteArray::fromStdString(encoded), frame);
    // What goes out is what a peer reads back.
    const auto packet = decodeFrame(frame);
    QVERIFY(packet);
    // The decoded data is the two-element array of event name and payload.
    QCOMPARE(dumped(*packet->data), dumped(Json::array({event.toStdString(), payload})));
}

void TestPacketCodec::malformedPacketIsRejected_data()
{
    // The Socket.IO packet as it stands inside an Engine.IO message, without the leading 4.
    QTest::addColumn<QByteArray>("packet");

    QTest::newRow("empty message") << QByteArray("");
    QTest::newRow("invalid JSON in an event") << QByteArray(R"(2["x",)");
    QTest::newRow("invalid JSON after a namespace") << QByteArray(R"(2/team,{"a")");
    // A second closing bracket after complete JSON is enough for refusal.
    QTest::newRow("trailing garbage after the JSON") << QByteArray(R"(2["x"]])");
    QTest::newRow("unknown packet type 7") << QByteArray(R"(7["x"])");
    QTest::newRow("unknown packet type 9") << QByteArray(R"(9["x"])");
    QTest::newRow("packet type is no digit") << QByteArray(R"(x["x"])");
    // Types 5 and 6 are the binary event and ack, which the codec refuses.
    QTest::newRow("binary event is not taken")
        << QByteArray(R"(51-["x",{"_placeholder":true,"num":0}])");
    QTest::newRow("binary ack is not taken")
        << QByteArray(R"(61-3[{"_placeholder":true,"num":0}])");
    // From here each row breaks one rule for its type: event data must be a non-empty array
    // starting with a string name.
    QTest::newRow("event data must be present") << QByteArray("2");
    QTest::newRow("event data must be an array, not an object") << QByteArray(R"(2{"x":1})");
    QTest::newRow("event data must be an array, not a string") << QByteArray(R"(2"x")");
    QTest::newRow("event data must not be an empty array") << QByteArray("2[]");
    QTest::newRow("event data must start with a string, not a number") << QByteArray(R"(2[1,"x"])");
    QTest::newRow("event data must start with a string, not null") << QByteArray("2[null]");
    QTest::newRow("event data must start with a string, not an object")
        << QByteArray(R"(2[{"a":1}])");
    // disconnect is refused as an event name even with otherwise valid data.
    QTest::newRow("event name must not be a reserved one") << QByteArray(R"(2["disconnect"])");
    // Connect takes only an object, disconnect takes no data, ack needs an id and array data, and
    // connect error needs data that is not a number.
    QTest::newRow("connect answer must carry an object") << QByteArray("0");
    QTest::newRow("connect answer must not carry an array") << QByteArray(R"(0["sid"])");
    QTest::newRow("disconnect must carry no data") << QByteArray(R"(1{"a":1})");
    QTest::newRow("ack must have an id") << QByteArray(R"(3["x"])");
    QTest::newRow("ack data must be an array") << QByteArray(R"(35{"x":1})");
    QTest::newRow("connect error must carry data") << QByteArray("4");
    QTest::newRow("connect error must not carry a number") << QByteArray("47");
    // 24 digits exceed the signed 64-bit range, whose largest value has 19 digits.
    QTest::newRow("id too large for 64 bits") << QByteArray(R"(299999999999999999999999["x"])");
}

void TestPacketCodec::malformedPacketIsRejected()
{
    QFETCH(QByteArray, packet);
    QVERIFY(!sio::decodePacket(text(packet)));
}

void TestPacketCodec::enginePacketTypes_data()
{
    QTest::addColumn<QByteArray>("frame");
    QTest::addColumn<int>("type"); // -1: rejected
    QTest::addColumn<QByteArray>("data");

    // Engine types: 1 close, 2 ping, 4 message, 6 noop; whatever follows the digit is the data, as
    // with 2probe.
    QTest::newRow("ping") << QByteArray("2") << 2 << QByteArray();
    QTest::newRow("ping with a probe") << QByteArray("2probe") << 2 << QByteArray("probe");
    QTest::newRow("close") << QByteArray("1") << 1 << QByteArray();
    QTest::newRow("noop") << QByteArray("6") << 6 << QByteArray();
    QTest::newRow("message keeps its text")
        << QByteArray(R"(42["x"])") << 4 << QByteArray(R"(2["x"])");
    QTest::newRow("empty frame is no packet") << QByteArray() << -1 << QByteArray();
    // The digit 7 names no engine type, and a non-digit or a leading b is refused.
    QTest::newRow("unknown engine type 7") << QByteArray("7") << -1 << QByteArray();
    QTest::newRow("engine type is no digit") << QByteArray("p") << -1 << QByteArray();
    QTest::newRow("binary attachment marker is no text packet")
        << QByteArray("b4AAAA") << -1 << QByteArray();
}

void TestPacketCodec::enginePacketTypes()
{
    QFETCH(QByteArray, frame);
    QFETCH(int, type);
    QFETCH(QByteArray, data);

    // A refused frame must give no packet at all, checked before any field is read.
    const auto packet = sio::decodeEnginePacket(text(frame));
    QCOMPARE(packet.has_value(), type >= 0);
    if (!packet)
        return;
    QCOMPARE(static_cast<int>(packet->type), type);
    QCOMPARE(QByteArray::fromStdString(packet->data), data);
    // Encoding the type and data back must give the original frame.
    QCOMPARE(QByteArray::fromStdString(sio::encodeEnginePacket(packet->type, packet->data)), frame);
}

void TestPacketCodec::openPacket_data()
{
    QTest::addColumn<QByteArray>("data");
    QTest::addColumn<bool>("valid");

    // The accepted row must yield sid abc, pingInterval 25000 and pingTimeout 20000, the values
    // checked below.
    QTest::newRow("what a server sends")
        << QByteArray(
               R"({"sid":"abc","upgrades":[],"pingInterval":25000,"pingTimeout":20000,"maxPayload":1000000})")
        << true;
    QTest::newRow("invalid JSON") << QByteArray(R"({"sid":"abc","pingInterval":25000,)") << false;
    QTest::newRow("not an object") << QByteArray(R"(["abc",25000,20000])") << false;
    // sid must be present as text, and both ping values must be present as non-negative whole
    // numbers.
    QTest::newRow("without sid") << QByteArray(R"({"pingInterval":25000,"pingTimeout":20000})")
                                 << false;
    QTest::newRow("sid must be text")
        << QByteArray(R"({"sid":7,"pingInterval":25000,"pingTimeout":20000})") << false;
    QTest::newRow("without pingInterval")
        << QByteArray(R"({"sid":"abc","pingTimeout":20000})") << false;
    QTest::newRow("without pingTimeout")
        << QByteArray(R"({"sid":"abc","pingInterval":25000})") << false;
    QTest::newRow("pingInterval must be a number")
        << QByteArray(R"({"sid":"abc","pingInterval":"25000","pingTimeout":20000})") << false;
    QTest::newRow("pingTimeout must not be negative")
        << QByteArray(R"({"sid":"abc","pingInterval":25000,"pingTimeout":-1})") << false;
    QTest::newRow("pingTimeout must be whole")
        << QByteArray(R"({"sid":"abc","pingInterval":25000,"pingTimeout":0.5})") << false;
}

void TestPacketCodec::openPacket()
{
    QFETCH(QByteArray, data);
    QFETCH(bool, valid);

    // decodeOpenInfo reads the JSON text of an open packet, without any type digit in front.
    const auto info = sio::decodeOpenInfo(text(data));
    QCOMPARE(info.has_value(), valid);
    if (!info)
        return;
    QCOMPARE(info->sid, std::string("abc"));
    QCOMPARE(info->pingInterval, std::int64_t(25000));
    QCOMPARE(info->pingTimeout, std::int64_t(20000));
}

void TestPacketCodec::nestingLimit_data()
{
    QTest::addColumn<QByteArray>("packet");
    QTest::addColumn<bool>("taken");

    // The event's own array is the first level.
    const auto arrays = [](int levels) {
        // arrays(3) gives 2["x",[[]]]: the event array and two nested ones make three levels.
        return "2[\"x\"," + QByteArray(levels - 1, '[') + QByteArray(levels - 1, ']') + "]";
    };
    const auto objects = [](int levels) {
        // objects(3) gives 2["x",{"a":{"a":null}}]: the event array and two objects make three
        // levels.
        QByteArray text = "2[\"x\",";
        for (int i = 1; i < levels; ++i)
            text += "{\"a\":";
        text += "null";
        for (int i = 1; i < levels; ++i)
            text += "}";
        return text + "]";
    };
    // 128 levels is the deepest nesting accepted, for arrays and objects alike.
    QTest::newRow("128 levels of arrays are taken") << arrays(128) << true;
    QTest::newRow("129 levels of arrays are refused") << arrays(129) << false;
    QTest::newRow("128 levels of objects are taken") << objects(128) << true;
    QTest::newRow("129 levels of objects are refused") << objects(129) << false;
    // A crash instead of a refusal here would end the whole test run, not only this row.
    QTest::newRow("100000 levels are refused without exhausting the stack")
        << arrays(100000) << false;
}

void TestPacketCodec::nestingLimit()
{
    QFETCH(QByteArray, packet);
    QFETCH(bool, taken);

    const auto decoded = sio::decodePacket(text(packet));
    QCOMPARE(decoded.has_value(), taken);
    if (decoded) {
        // What is taken can be copied and encoded as the client does.
        const Json copy = *decoded->data;
        QCOMPARE(QByteArray::fromStdString(sio::encodePacket(*decoded)), packet);
        // Size 2: the event name and the nested value.
        QCOMPARE(copy.size(), size_t(2));
    }
}

QTEST_APPLESS_MAIN(TestPacketCodec)
#include "tst_packet_codec.moc"
