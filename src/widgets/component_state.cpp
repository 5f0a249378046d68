/*
 * Runs a change at once and posts at most one pending rebuild, which is dropped once the context
 * is gone.
 */
#include "widgets/component_state.h"

#include "platform/async.h"

void ComponentState::setState(const std::function<void()> &change)
{
    change();
    if (m_scheduled || !m_context)
        return;
    m_scheduled = true;
    platform::post(m_context, [this] {
        m_scheduled = false;
        build();
    });
}
