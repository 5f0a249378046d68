/*
 * Keeps the settings screen's volume and widgets in a SettingsScreenState, which the
 * SettingsScreen widget owns. The stored volume is requested at construction; when it arrives it
 * becomes both the state and the player's volume. A slider move sets both and saves the new value.
 * Rebuilds write the percentage into two labels and move the slider to the nearest tenth without
 * feeding that move back into saving. The test button plays the notification sound on this
 * screen's player at its current volume.
 */
#include "screens/settings_screen.h"

#include "platform/audio/audio_player.h"
#include "platform/guard.h"
#include "sound/notification_sound.h"
#include "sound/volume_preference.h"
#include "widgets/app_bar.h"
#include "widgets/component_state.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QSlider>
#include <QVBoxLayout>

#include <algorithm>
#include <cmath>

namespace {

// The volume as a whole percentage, halves rounded away from zero; a volume stored by hand
// outside 0.0 to 1.0 shows as it is, such as 150%.
QString percent(double volume)
{
    // For example, 0.25 shows as 25% and 0.125 as 13%.
    return QString::number(std::round(volume * 100.0), 'f', 0) + QLatin1Char('%');
}

// The slider runs from 0 to 10, so each step is a tenth of full volume.
constexpr int divisions = 10;

} // namespace

class SettingsScreenState : public ComponentState {
    SettingsScreen &m_screen;

public:
    // The state's fields, in this order.
    double volume = 0.5;
    std::unique_ptr<platform::AudioPlayer> audioPlayer;

    SettingsScreenState(SettingsScreen &screen, SettingsScreen::Dependencies deps)
        : ComponentState(&screen), m_screen(screen),
          audioPlayer(deps.audioService
                          ? std::make_unique<platform::AudioPlayer>(*deps.audioService)
                          : std::make_unique<platform::AudioPlayer>())
    {
        // The widgets come first because build writes into them. build then shows the default 0.5
        // until the stored volume arrives and brings a rebuild.
        createContent();
        // Started before the first build, and not waited for.
        _loadVolume();
        build();
    }

    ~SettingsScreenState() override { audioPlayer->dispose(); }

private:
    void _loadVolume()
    {
        // A late answer after the screen has closed is dropped with its context.
        sound::loadNotificationVolume(&m_screen, [this](double stored) {
            // The player gets the loaded volume as it is, even outside 0.0 to 1.0; only the slider
            // position is clamped.
            setState([&] { volume = stored; });
            audioPlayer->setVolume(volume);
        });
    }

    void _saveVolume(double value) { sound::saveNotificationVolume(value, &m_screen); }

    // value is the slider position over 10, so position 7 gives 0.7. It is shown, set on the
    // player and saved without waiting for the save's answer.
    void onSliderChanged(double value)
    {
        setState([&] { volume = value; });
        audioPlayer->setVolume(volume);
        _saveVolume(value);
    }

    // Plays straight away at the volume last set on this player, without reading the store.
    void onTestPressed() { audioPlayer->play(sound::notificationSoundPath); }

    void createContent()
    {
        auto *column = new QVBoxLayout(&m_screen);
        column->setContentsMargins(0, 0, 0, 0);
        column->setSpacing(0);
        auto *appBar = new AppBar(QStringLiteral("Einstellungen"), &m_screen);
        appBar->addBackArrow();
        column->addWidget(appBar);

        auto *body = new QVBoxLayout;
        body->setContentsMargins(24, 24, 24, 24);
        body->setSpacing(12);
        m_heading = new QLabel(&m_screen);
        m_heading->setObjectName(QStringLiteral("settingsHeading"));
        body->addWidget(m_heading);

        auto *sliderRow = new QHBoxLayout;
        m_slider = new QSlider(Qt::Horizontal, &m_screen);
        m_slider->setObjectName(QStringLiteral("volumeSlider"));
        m_slider->setRange(0, divisions);
        m_slider->setPageStep(1);
        m_slider->setTickPosition(QSlider::TicksBelow);
        m_slider->setTickInterval(1);
        m_slider->setMinimumHeight(40);
        m_valueLabel = new QLabel(&m_screen);
        m_valueLabel->setObjectName(QStringLiteral("volumeLabel"));
        m_valueLabel->setMinimumWidth(48);
        m_valueLabel->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
        sliderRow->addWidget(m_slider, 1);
        sliderRow->addWidget(m_valueLabel);
        body->addLayout(sliderRow);
        body->addSpacing(24);

        auto *test = new QPushButton(QStringLiteral("Audio testen"), &m_screen);
        test->setObjectName(QStringLiteral("testButton"));
        test->setMinimumHeight(44);
        body->addWidget(test, 0, Qt::AlignHCenter);
        body->addStretch(1);
        column->addLayout(body, 1);

        // Only a move to another position reaches the handler; the screen's own updates of
        // the slider do not.
        QObject::connect(m_slider, &QSlider::valueChanged, &m_screen,
                         platform::guard([this](int position) {
                             if (!m_updating)
                                 onSliderChanged(position / double(divisions));
                         }));
        QObject::connect(test, &QPushButton::clicked, &m_screen,
                         platform::guard([this] { onTestPressed(); }));
    }

    void build() override
    {
        const QString p = percent(volume);
        m_heading->setText(QStringLiteral("Audio Lautstärke: ") + p);
        m_valueLabel->setText(p);
        // The nearest tenth, kept on the scale: 0.25 gives position 3 and a stored 1.5 gives 10.
        const double position = std::clamp(std::round(volume * divisions), 0.0, double(divisions));
        // setValue signals valueChanged at once when the position moves. With the flag set the
        // handler ignores that signal, so a loaded 0.25 is not saved back as the slider's 0.3.
        m_updating = true;
        m_slider->setValue(static_cast<int>(position));
        m_updating = false;
    }

    QLabel *m_heading = nullptr;
    QSlider *m_slider = nullptr;
    QLabel *m_valueLabel = nullptr;
    bool m_updating = false;
};

SettingsScreen::SettingsScreen(QWidget *parent) : SettingsScreen(Dependencies{}, parent) {}

SettingsScreen::SettingsScreen(Dependencies dependencies, QWidget *parent)
    : QWidget(parent), m_state(std::make_unique<SettingsScreenState>(*this, dependencies))
{
}

SettingsScreen::~SettingsScreen() = default;
