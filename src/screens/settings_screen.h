#pragma once
// Sets the notification volume, stores it per user, and tries the sound out.

#include <QWidget>

class SettingsScreen : public QWidget {
    Q_OBJECT
public:
    explicit SettingsScreen(QWidget *parent = nullptr);
};
