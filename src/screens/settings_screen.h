#pragma once
// Sets the volume of the notification sound, stores it per user, and tries the sound out on a
// player of its own. Made anew each time it is opened.

#include <QWidget>

#include <memory>

namespace platform {
class AudioPlayer;
class AudioService;
} // namespace platform

class SettingsScreen : public QWidget {
    Q_OBJECT
public:
    struct Dependencies {
        // The platform's audio service when unset.
        platform::AudioService *audioService = nullptr;
    };

    explicit SettingsScreen(QWidget *parent = nullptr);
    explicit SettingsScreen(Dependencies dependencies, QWidget *parent = nullptr);
    ~SettingsScreen() override;

private:
    std::unique_ptr<class SettingsScreenState> m_state;
};
