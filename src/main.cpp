// The entry routine: the host registers the platform services, then start-up shows the
// window, loads the configuration and only then shows the root.

#include "config/app_config.h"
#include "platform/first_frame.h"
#include "platform/guard.h"
#include "platform/services.h"
#include "platform/window_geometry.h"
#include "screens/home_screen.h"
#include "widgets/app_style.h"
#include "widgets/navigator.h"
#include "widgets/platform_wrapper.h"

#include <QApplication>
#include <QMetaObject>
#include <QVBoxLayout>

namespace {

const QString appTitle = QStringLiteral("Quenmoor App");

// The application root: the navigation stack, with the home screen at its bottom.
class MyApp : public QWidget {
public:
    explicit MyApp(QWidget *parent = nullptr) : QWidget(parent)
    {
        setWindowTitle(title);
        auto *layout = new QVBoxLayout(this);
        layout->setContentsMargins(0, 0, 0, 0);
        auto *navigator = new Navigator(this);
        navigator->push(new PlatformWrapper(new HomeScreen));
        layout->addWidget(navigator);
    }

    const QString title = appTitle;
};

// The host's window; the root goes inside it once the configuration is loaded.
class HostWindow : public QWidget {
protected:
    void paintEvent(QPaintEvent *event) override
    {
        QWidget::paintEvent(event);
        if (!m_presented) {
            m_presented = true;
            // Queued: the frame is flushed to the screen when this paint returns.
            QMetaObject::invokeMethod(
                this, [] { platform::firstFramePresented(); }, Qt::QueuedConnection);
        }
    }

private:
    bool m_presented = false;

public:
    void showRoot(QWidget *root)
    {
        auto *layout = new QVBoxLayout(this);
        layout->setContentsMargins(0, 0, 0, 0);
        layout->addWidget(root);
        show();
    }
};

int appMain(int argc, char **argv)
{
    QApplication app(argc, argv);
    applyAppStyle(app);

    HostWindow window;
    platform::WindowGeometry geometry(&window);
    geometry.setTitle(appTitle);
    geometry.setMinimumSize(360, 640);
    geometry.setMaximumSize(360, 640);
    geometry.setFrame(100, 100, 360, 640);

    // Queued behind the window requests, so the host applies them while the load runs.
    QMetaObject::invokeMethod(
        &window,
        [&window] {
            try {
                AppConfig::instance().load();
            } catch (...) {
                // A configuration that cannot be loaded ends start-up: no root, no connection.
                platform::reportUnhandled(std::current_exception());
                QCoreApplication::exit(1);
                return;
            }
            platform::armFirstFrame();
            platform::guarded([&window] { window.showRoot(new MyApp); });
        },
        Qt::QueuedConnection);

    return app.exec();
}

} // namespace

int main(int argc, char **argv)
{
    // The host registers its services before the app's own start-up runs.
    platform::registerPlatformServices();
    return appMain(argc, argv);
}
