#include "widgets/platform_wrapper.h"

#include <QVBoxLayout>

// Holds nothing; it is there so the wrapper has a state like every stateful component.
class PlatformWrapperState {
public:
    QWidget *build(PlatformWrapper &wrapper) const { return wrapper.child(); }
};

PlatformWrapper::PlatformWrapper(QWidget *child, QWidget *parent)
    : QWidget(parent), m_child(child), m_state(std::make_unique<PlatformWrapperState>())
{
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    layout->addWidget(m_state->build(*this));
}

PlatformWrapper::~PlatformWrapper() = default;
