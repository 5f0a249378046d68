#pragma once
// The notification volume as it is stored per user: a real from 0.0 (silent) to 1.0 (full)
// under "notificationVolume", read as 0.5 while nothing is stored.

#include <QObject>
#include <QString>

#include <functional>

namespace sound {

inline const QString notificationVolumeKey = QStringLiteral("notificationVolume");
inline constexpr double defaultNotificationVolume = 0.5;

// Obtains the preference store, reads the volume and continues with it, or with 0.5 when none
// is stored. A store that cannot be loaded or a value that is not a real ends the operation
// before `then`. Every step runs while `context` lives.
void loadNotificationVolume(QObject *context, std::function<void(double)> then);

// Obtains the preference store and stores the volume as it is. `done` gets the store's answer
// to the file's rewrite.
void saveNotificationVolume(double volume, QObject *context, std::function<void(bool)> done = {});

} // namespace sound
