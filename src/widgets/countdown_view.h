#pragma once
// The running group event: its name, the time left, and the buttons that lengthen, shorten
// or cancel it for every copy. Presses only send requests; the backend's answer changes
// what is shown.

#include "platform/socketio/packet_codec.h"

#include <QWidget>

#include <memory>

class SocketService;
class QLabel;

// The view: made anew at every rebuild of the home screen, keeps nothing of its own.
class CountdownView {
public:
    CountdownView(std::shared_ptr<const sio::Json> event, qint64 remainingSeconds,
                  SocketService &socketService);

    const std::shared_ptr<const sio::Json> event;
    const qint64 remainingSeconds;
    SocketService &socketService;

    // Minutes, a colon and two-digit seconds, with no hours field: 6000 gives 100:00.
    static QString formatDuration(qint64 seconds);
    QString title() const;

    void pressPlusOneMinute() const;
    void pressMinusOneMinute() const;
    void pressAbort() const;
};

// The view's widgets; they outlive the views so a press is never lost to a rebuild.
class CountdownViewWidget : public QWidget {
    Q_OBJECT
public:
    explicit CountdownViewWidget(QWidget *parent = nullptr);
    void setView(std::shared_ptr<const CountdownView> view);
    const CountdownView *view() const { return m_view.get(); }

private:
    std::shared_ptr<const CountdownView> m_view;
    QLabel *m_title;
    QLabel *m_time;
};
