#pragma once
// The app's one permanent screen: each copy's view of the shared group event. It keeps a
// copy of the running event's record, counts it down once a second, rings at zero and when
// the backend asks, and shows how many users are connected.

#include <QWidget>

#include <functional>
#include <memory>

class SocketService;

namespace platform {
class Clock;
}

class HomeScreen : public QWidget {
    Q_OBJECT
public:
    struct Dependencies {
        // The process-wide connection when unset; taking it is what starts connecting.
        SocketService *socketService = nullptr;
        platform::Clock *clock = nullptr;
        // Plays the notification; the real sound when unset.
        std::function<void()> playNotification;
    };

    explicit HomeScreen(QWidget *parent = nullptr);
    explicit HomeScreen(Dependencies dependencies, QWidget *parent = nullptr);
    ~HomeScreen() override;

private:
    std::unique_ptr<class HomeScreenState> m_state;
};
