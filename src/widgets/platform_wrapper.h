#pragma once
// A pass-through wrapper: shows its child and adds nothing.

#include <QWidget>

#include <memory>

class PlatformWrapper : public QWidget {
    Q_OBJECT
public:
    // Takes ownership of child.
    explicit PlatformWrapper(QWidget *child, QWidget *parent = nullptr);
    ~PlatformWrapper() override;

    QWidget *child() const { return m_child; }

private:
    QWidget *m_child;
    std::unique_ptr<class PlatformWrapperState> m_state;
};
