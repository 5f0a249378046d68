/*
 * Both operations first wait for the preference store and go on only inside its callback, so
 * nothing is read or written before the store is obtained.
 */
#include "sound/volume_preference.h"

#include "platform/preferences/preference_store.h"

namespace sound {

void loadNotificationVolume(QObject *context, std::function<void(double)> then)
{
    platform::PreferenceStore::obtain(context, [then = std::move(then)](auto &store) {
        then(store.getDouble(notificationVolumeKey).value_or(defaultNotificationVolume));
    });
}

void saveNotificationVolume(double volume, QObject *context, std::function<void(bool)> done)
{
    platform::PreferenceStore::obtain(
        context, [volume, context, done = std::move(done)](auto &store) {
            store.setDouble(notificationVolumeKey, volume, context, done);
        });
}

} // namespace sound
