#pragma once
// The state of a component with changing state. Every change goes through setState, which
// applies it at once and schedules one rebuild for a later pass of the event loop, so several
// changes in one handler or tick give a single rebuild.

#include <QObject>
#include <QPointer>

#include <functional>

class ComponentState {
public:
    virtual ~ComponentState() = default;
    ComponentState(const ComponentState &) = delete;
    ComponentState &operator=(const ComponentState &) = delete;

    // A change that throws changes nothing more and schedules nothing.
    void setState(const std::function<void()> &change);
    bool rebuildScheduled() const { return m_scheduled; }

protected:
    // context: the object whose life bounds the state's; a rebuild after it is gone is dropped.
    explicit ComponentState(QObject *context) : m_context(context) {}
    // Makes the content from the present state.
    virtual void build() = 0;

private:
    QPointer<QObject> m_context;
    bool m_scheduled = false;
};
