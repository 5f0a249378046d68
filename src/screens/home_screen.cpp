/*
 * Keeps the home screen's state and widgets in one HomeScreenState, which the HomeScreen widget
 * owns. Backend events registered at construction change that state through setState: a started
 * event stores a copy of its record and starts a one-second timer, an adjustment replaces the
 * record, an abort clears it, and count updates refresh the user count. Each tick works out the
 * seconds left from the record and the clock. At zero it stops the timer, plays the notification
 * sound and drops the record. Each rebuild shows a countdown while a record is held and the event
 * list otherwise.
 */
#include "screens/home_screen.h"

#include "platform/async.h"
#include "platform/audio/audio_player.h"
#include "platform/clock.h"
#include "platform/guard.h"
#include "screens/settings_screen.h"
#include "services/socket_service.h"
#include "sound/notification_sound.h"
#include "widgets/app_bar.h"
#include "widgets/component_state.h"
#include "widgets/countdown_view.h"
#include "widgets/event_list.h"
#include "widgets/icons.h"
#include "widgets/navigator.h"

#include <QFont>
#include <QLabel>
#include <QPushButton>
#include <QToolButton>
#include <QVBoxLayout>

#include <cstdio>
#include <limits>
#include <stdexcept>

namespace {

// A payload that is not of the type its handler needs.
class PayloadTypeError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// A copy of an event record: a new map with the payload's entries in the payload's order.
std::shared_ptr<const sio::Json> copyRecord(const sio::Json &payload)
{
    // Only a JSON object passes; an array, string or number throws before the caller's assignment,
    // so the record already held stays as it was.
    if (!payload.is_object())
        throw PayloadTypeError("event record is not a map with text keys");
    return std::make_shared<const sio::Json>(payload);
}

// An integer of the record, 0 when missing or null.
qint64 integerField(const sio::Json &record, const char *key)
{
    const auto it = record.find(key);
    if (it == record.end() || it->is_null())
        return 0;
    // A float such as 1.5, a string or a bool throws, and so does an unsigned value above the
    // qint64 maximum, which get<qint64> could not hold.
    if (!it->is_number_integer() ||
        (it->is_number_unsigned() &&
         it->get<quint64>() > quint64(std::numeric_limits<qint64>::max())))
        throw PayloadTypeError(std::string("\"") + key + "\" is not an integer");
    return it->get<qint64>();
}

// The count from a connectionCount payload. Unlike integerField, a null payload is not read as 0
// but throws, as do non-integers and unsigned values above the qint64 maximum.
qint64 toCount(const sio::Json &payload)
{
    if (!payload.is_number_integer() ||
        (payload.is_number_unsigned() &&
         payload.get<quint64>() > quint64(std::numeric_limits<qint64>::max())))
        throw PayloadTypeError("connection count is not an integer");
    return payload.get<qint64>();
}

// Seconds left: duration less the whole seconds since the start, truncated toward zero,
// never below 0. The arithmetic is wide enough that no record can overflow it.
__extension__ typedef __int128 Wide;

qint64 remainingFor(qint64 startTime, qint64 duration, qint64 nowMs)
{
    // startTime is in milliseconds and duration in seconds. With nowMs 2500 after startTime and
    // duration 10, elapsed is 2 and 8 seconds remain. With a clock 1500 ms before the start,
    // elapsed truncates to -1 and duration plus 1 remains.
    const Wide elapsed = (static_cast<Wide>(nowMs) - startTime) / 1000;
    const Wide remaining = static_cast<Wide>(duration) - elapsed;
    if (remaining <= 0)
        return 0;
    // Going past the qint64 range takes a duration near the maximum and a clock behind the start;
    // such a result is capped instead of wrapped.
    return remaining > std::numeric_limits<qint64>::max() ? std::numeric_limits<qint64>::max()
                                                          : static_cast<qint64>(remaining);
}

// Writes the line as UTF-8 with a newline and flushes, so it reaches a piped stdout at once.
void printLine(const QString &line)
{
    const QByteArray bytes = line.toUtf8() + '\n';
    std::fputs(bytes.constData(), stdout);
    std::fflush(stdout);
}

} // namespace

class HomeScreenState : public ComponentState {
    // Declared first: the fields below are made from them.
    HomeScreen &m_screen;
    HomeScreen::Dependencies m_deps;

public:
    // The state's fields, in this order.
    SocketService &socketService;
    // The running event's record, shared with each countdown view built from it; empty while no
    // event runs, which is how build chooses the body.
    std::shared_ptr<const sio::Json> currentEvent;
    qint64 remainingSeconds = 0;
    qint64 connectionCount = 0;
    std::unique_ptr<platform::Timer> countdownTimer;
    std::unique_ptr<platform::AudioPlayer> audioPlayer;

    // The listeners are registered before the widgets exist. build runs last because it writes
    // into the widgets that createContent made. The clock must already be set then, because build
    // hands it to the event list.
    HomeScreenState(HomeScreen &screen, HomeScreen::Dependencies deps)
        : ComponentState(&screen), m_screen(screen), m_deps(std::move(deps)),
          socketService(m_deps.socketService ? *m_deps.socketService : SocketService::instance()),
          audioPlayer(std::make_unique<platform::AudioPlayer>(
              m_deps.audioService ? *m_deps.audioService : platform::AudioService::system()))
    {
        if (!m_deps.clock)
            m_deps.clock = &platform::Clock::system();
        initState();
        createContent();
        build();
    }

    ~HomeScreenState() override { dispose(); }

    // Started and not waited for: its outcome never reaches the screen's state.
    void playNotificationSound() { sound::playNotificationSound(*audioPlayer); }

private:
    void initState() { _initializeSocketListeners(); }

    void _initializeSocketListeners()
    {
        // If the payload is not a map, it throws inside setState before the countdown restarts, so
        // the previous record and timer stay.
        socketService.on(QStringLiteral("eventStarted"), [this](const sio::HandlerArgument &arg) {
            setState([&] { currentEvent = copyRecord(arg.value); });
            _startCountdown();
        });
        // Replaces the record without restarting the timer; the next tick reads the new start time
        // and duration.
        socketService.on(QStringLiteral("timerAdjusted"), [this](const sio::HandlerArgument &arg) {
            setState([&] { currentEvent = copyRecord(arg.value); });
        });
        socketService.on(QStringLiteral("timerAborted"), [this](const sio::HandlerArgument &) {
            setState([&] {
                currentEvent.reset();
                remainingSeconds = 0;
            });
            if (countdownTimer)
                countdownTimer->stop();
        });
        socketService.on(QStringLiteral("playNotification"),
                         [this](const sio::HandlerArgument &) { playNotificationSound(); });
        socketService.on(QStringLiteral("connectionCount"),
                         [this](const sio::HandlerArgument &arg) {
                             // A payload that is not an integer throws here, so nothing is printed
                             // for it.
                             setState([&] { connectionCount = toCount(arg.value); });
                             printLine(QStringLiteral("Aktuelle Verbindunganzahl: ") +
                                       QString::number(connectionCount));
                         });
    }

    void _startCountdown()
    {
        if (countdownTimer)
            countdownTimer->stop();
        // The old timer, already stopped, is destroyed when the new one takes its place.
        auto timer = m_deps.clock->createTimer();
        // Ticks call back into this state. dispose stops the timer, and the unique_ptr destroys it
        // along with the state.
        timer->onTimeout = [this] { tick(); };
        timer->start(std::chrono::seconds(1), true);
        countdownTimer = std::move(timer);
    }

    void tick()
    {
        if (!currentEvent)
            return;
        const qint64 startTime = integerField(*currentEvent, "startTime");
        const qint64 duration = integerField(*currentEvent, "duration");
        const qint64 remaining = remainingFor(startTime, duration, m_deps.clock->nowMillis());
        setState([&] { remainingSeconds = remaining; });
        if (remaining > 0)
            return;
        // At zero the timer stops before the sound plays. The record is dropped last, which turns
        // the next rebuild back to the event list.
        countdownTimer->stop();
        playNotificationSound();
        setState([&] { currentEvent.reset(); });
    }

    void dispose()
    {
        if (countdownTimer)
            countdownTimer->stop();
        // Closes the service's connection for good; when no service was given, that is the
        // process-wide one.
        socketService.dispose();
        audioPlayer->dispose();
    }

    void createContent()
    {
        auto *column = new QVBoxLayout(&m_screen);
        column->setContentsMargins(0, 0, 0, 0);
        column->setSpacing(0);

        auto *appBar = new AppBar(QStringLiteral("Quenmoor"), &m_screen);
        m_count = new QLabel(&m_screen);
        m_count->setObjectName(QStringLiteral("connectionCount"));
        QFont countFont = m_count->font();
        countFont.setPointSize(16);
        m_count->setFont(countFont);
        appBar->addAction(m_count);
        QToolButton *gear =
            appBar->addIconButton(icons::gear(Qt::white), QStringLiteral("settingsButton"),
                                  QStringLiteral("Einstellungen"));
        // Opens a new settings screen through the enclosing navigator; without a navigator the
        // press does nothing.
        QObject::connect(gear, &QToolButton::clicked, &m_screen, platform::guard([this] {
                             if (auto *navigator = Navigator::of(&m_screen))
                                 navigator->push(new SettingsScreen);
                         }));
        column->addWidget(appBar);

        m_bodyLayout = new QVBoxLayout;
        m_bodyLayout->setContentsMargins(0, 0, 0, 0);
        column->addLayout(m_bodyLayout, 1);

        m_broadcast = new QPushButton(icons::bell(QColor(0x15, 0x65, 0xc0)),
                                      QStringLiteral("Audio an alle senden"), &m_screen);
        m_broadcast->setObjectName(QStringLiteral("broadcastButton"));
        m_broadcast->setIconSize(QSize(20, 20));
        m_broadcast->setMinimumHeight(48);
        // Sends an empty object; the press itself plays nothing on this device.
        QObject::connect(m_broadcast, &QPushButton::clicked, &m_screen, platform::guard([this] {
                             socketService.emit(QStringLiteral("triggerNotification"),
                                                sio::Json::object());
                         }));
        auto *buttonRow = new QVBoxLayout;
        buttonRow->setContentsMargins(16, 8, 16, 16);
        buttonRow->addWidget(m_broadcast);
        column->addLayout(buttonRow);
    }

    // Brings the content up to date with the state. The body's view is made anew each time;
    // its widgets stay when the kind of body stays, so a press is never lost to a tick.
    void build() override
    {
        m_count->setText(QString::number(connectionCount) + QStringLiteral(" User"));
        if (!currentEvent) {
            auto *list = qobject_cast<EventListWidget *>(m_body);
            if (!list)
                list = replaceBody(new EventListWidget);
            // The event list gets a fresh view on every rebuild, including a rebuild caused only
            // by a count change.
            list->setView(std::make_shared<const EventList>(socketService, *m_deps.clock));
        } else {
            auto *view = qobject_cast<CountdownViewWidget *>(m_body);
            if (!view)
                view = replaceBody(new CountdownViewWidget);
            view->setView(std::make_shared<const CountdownView>(currentEvent, remainingSeconds,
                                                                socketService));
        }
        m_broadcast->setVisible(!currentEvent);
    }

    template <typename W> W *replaceBody(W *body)
    {
        // The old body leaves the layout at once, but the event loop deletes it after this call
        // instead of right here.
        if (m_body) {
            m_bodyLayout->removeWidget(m_body);
            m_body->deleteLater();
        }
        m_body = body;
        m_bodyLayout->addWidget(body);
        return body;
    }

    QLabel *m_count = nullptr;
    QVBoxLayout *m_bodyLayout = nullptr;
    QWidget *m_body = nullptr;
    QPushButton *m_broadcast = nullptr;
};

// Every dependency unset: the process-wide connection, the system clock and the system audio
// service.
HomeScreen::HomeScreen(QWidget *parent) : HomeScreen(Dependencies{}, parent) {}

HomeScreen::HomeScreen(Dependencies dependencies, QWidget *parent)
    : QWidget(parent), m_state(std::make_unique<HomeScreenState>(*this, std::move(dependencies)))
{
}

// Defined here, where HomeScreenState is complete, so the unique_ptr can destroy it; that
// destruction runs dispose.
HomeScreen::~HomeScreen() = default;
