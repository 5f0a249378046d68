#pragma once
// The catalogue of group events that a member can start. A tap asks the backend to start
// the event; nothing changes here until the backend answers.

#include "platform/socketio/packet_codec.h"

#include <QWidget>

#include <memory>
#include <vector>

class SocketService;
class QVBoxLayout;

namespace platform {
class Clock;
}

// The view: made anew at every rebuild of the home screen, with fresh catalogue records.
class EventList {
public:
    EventList(SocketService &socketService, platform::Clock &clock);

    SocketService &socketService;
    // Each record keeps its keys in insertion order: id, name, duration, then startTime
    // once tapped.
    const std::vector<std::shared_ptr<sio::Json>> events;

    // "Dauer: 12 min": the duration in minutes, halves rounded away from zero.
    static QString subtitleFor(const sio::Json &record);
    void tap(std::size_t index) const;

private:
    platform::Clock &m_clock;
};

// The list's widgets; they outlive the views and always act for the latest one.
class EventListWidget : public QWidget {
    Q_OBJECT
public:
    explicit EventListWidget(QWidget *parent = nullptr);
    void setView(std::shared_ptr<const EventList> view);
    const EventList *view() const { return m_view.get(); }

private:
    std::shared_ptr<const EventList> m_view;
    QVBoxLayout *m_entries;
    int m_shownCount = -1;
};
