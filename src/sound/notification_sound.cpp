#include "sound/notification_sound.h"

#include "platform/audio/audio_player.h"
#include "sound/volume_preference.h"

namespace sound {

void playNotificationSound(platform::AudioPlayer &player, std::function<void()> started)
{
    // The player is the context of every step: once it is gone, the operation is too.
    loadNotificationVolume(&player, [&player, started = std::move(started)](double volume) {
        player.setVolume(volume,
                         [&player, started] { player.play(notificationSoundPath, started); });
    });
}

} // namespace sound
