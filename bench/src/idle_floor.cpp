// The floor of the idle benchmark: a 360x640 window whose one label counts down once a
// second, the least a Qt Widgets countdown can do.

#include <QApplication>
#include <QLabel>
#include <QTimer>
#include <QVBoxLayout>
#include <QWidget>

int main(int argc, char **argv)
{
    QApplication app(argc, argv);
    QWidget window;
    window.setFixedSize(360, 640);
    auto *label = new QLabel(&window);
    label->setAlignment(Qt::AlignCenter);
    auto *layout = new QVBoxLayout(&window);
    layout->addWidget(label);
    int remaining = 3600;
    const auto show = [&] {
        label->setText(QStringLiteral("%1:%2")
                           .arg(remaining / 60)
                           .arg(remaining % 60, 2, 10, QLatin1Char('0')));
    };
    show();
    QTimer timer;
    QObject::connect(&timer, &QTimer::timeout, &window, [&] {
        --remaining;
        show();
    });
    timer.start(1000);
    window.show();
    return app.exec();
}
