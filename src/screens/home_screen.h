#pragma once
// The app's one permanent screen: each copy's view of the shared group event. It keeps a
// copy of the running event's record, counts it down once a second, rings at zero and when
// the backend asks, and shows how many users are connected.

#include <QWidget>

#include <memory>

class SocketService;

namespace platform {
class AudioService;
class Clock;
} // namespace platform

class HomeScreen : public QWidget {
    Q_OBJECT
public:
    struct Dependencies {
        // The process-wide connection when unset; taking it is what starts connecting.
        SocketService *socketService = nullptr;
        platform::Clock *clock = nullptr;
        // The platform's audio service when unset.
        platform::AudioService *audioService = nullptr;
    };

    explicit HomeScreen(QWidget *parent = nullptr);
    explicit HomeScreen(Dependencies dependencies, QWidget *parent = nullptr);
    ~HomeScreen() override;

private:
    std::unique_ptr<class HomeScreenState> m_state;
};
