#pragma once
// The notification sound at the stored volume, as the home screen plays it.

#include <QString>

#include <functional>

namespace platform {
class AudioPlayer;
}

namespace sound {

// The packaged notification sound, relative to the players' "assets/".
inline const QString notificationSoundPath = QStringLiteral("sounds/notification.mp3");

// Reads the stored volume (0.5 when none is stored), sets it on the player and waits until the
// player has taken it, then plays the notification sound and waits until it has started; then
// `started` runs. Each step follows the one before; a failing step ends the operation there
// and the guard reports it. The caller goes on at once. Nothing runs once the player is gone.
void playNotificationSound(platform::AudioPlayer &player, std::function<void()> started = {});

} // namespace sound
