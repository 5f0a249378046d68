/*
 * Splits the countdown into a view value and a widget. Each CountdownView holds one record, the
 * seconds left and the service, and turns presses into adjustTimer or abortTimer events.
 * CountdownViewWidget keeps its labels and buttons and takes a new view on every setView, so its
 * buttons act on the latest one.
 */
#include "widgets/countdown_view.h"

#include "platform/guard.h"
#include "services/socket_service.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>

CountdownView::CountdownView(std::shared_ptr<const sio::Json> event, qint64 remainingSeconds,
                             SocketService &socketService)
    : event(std::move(event)), remainingSeconds(remainingSeconds), socketService(socketService)
{
}

QString CountdownView::formatDuration(qint64 seconds)
{
    // Minutes are not capped at 59: 125 seconds give "2:05" and 3600 give "60:00".
    const qint64 minutes = seconds / 60;
    const qint64 rest = seconds % 60;
    return QStringLiteral("%1:%2").arg(minutes).arg(rest, 2, 10, QLatin1Char('0'));
}

QString CountdownView::title() const
{
    // A missing record, or one that is not a map, has no name to look up.
    const auto name =
        event && event->is_object() ? event->find("name") : sio::Json::const_iterator();
    // A missing or null name shows as "Event: null", a string as it is, and any other value as its
    // JSON text, so 42 shows as "Event: 42".
    QString text = QStringLiteral("null");
    if (event && event->is_object() && name != event->end()) {
        if (name->is_string())
            text = QString::fromStdString(name->get<std::string>());
        else if (!name->is_null())
            text = QString::fromStdString(name->dump());
    }
    return QStringLiteral("Event: ") + text;
}

void CountdownView::pressPlusOneMinute() const
{
    // Only sends; the held record and the countdown are not touched here.
    socketService.emit(QStringLiteral("adjustTimer"), sio::Json{{"adjustmentInSeconds", 60}});
}

void CountdownView::pressMinusOneMinute() const
{
    socketService.emit(QStringLiteral("adjustTimer"), sio::Json{{"adjustmentInSeconds", -60}});
}

void CountdownView::pressAbort() const
{
    // Only sends; the home screen clears its record when a timerAborted event arrives.
    socketService.emit(QStringLiteral("abortTimer"), sio::Json::object());
}

CountdownViewWidget::CountdownViewWidget(QWidget *parent) : QWidget(parent)
{
    setObjectName(QStringLiteral("countdownView"));
    auto *column = new QVBoxLayout(this);
    column->setContentsMargins(16, 16, 16, 16);

    m_title = new QLabel(this);
    m_title->setObjectName(QStringLiteral("countdownTitle"));
    m_title->setAlignment(Qt::AlignCenter);
    m_title->setWordWrap(true);
    QFont titleFont = m_title->font();
    titleFont.setPointSize(24);
    m_title->setFont(titleFont);

    m_time = new QLabel(this);
    m_time->setObjectName(QStringLiteral("countdownTime"));
    m_time->setAlignment(Qt::AlignCenter);
    QFont timeFont = m_time->font();
    timeFont.setPointSize(48);
    timeFont.setBold(true);
    m_time->setFont(timeFont);

    auto *plus = new QPushButton(QStringLiteral("+1 min"), this);
    plus->setObjectName(QStringLiteral("plusButton"));
    auto *minus = new QPushButton(QStringLiteral("-1 min"), this);
    minus->setObjectName(QStringLiteral("minusButton"));
    auto *abort = new QPushButton(QStringLiteral("Für alle abbrechen"), this);
    abort->setObjectName(QStringLiteral("abortButton"));
    for (QPushButton *button : {plus, minus, abort})
        button->setMinimumHeight(44);

    auto *row = new QHBoxLayout;
    row->addStretch(1);
    row->addWidget(plus);
    row->addSpacing(16);
    row->addWidget(minus);
    row->addStretch(1);

    auto *abortRow = new QHBoxLayout;
    abortRow->addStretch(1);
    abortRow->addWidget(abort);
    abortRow->addStretch(1);

    // Even gaps above, between and below the four items.
    column->addStretch(1);
    column->addWidget(m_title);
    column->addStretch(1);
    column->addWidget(m_time);
    column->addStretch(1);
    column->addLayout(row);
    column->addStretch(1);
    column->addLayout(abortRow);
    column->addStretch(1);

    connect(plus, &QPushButton::clicked, this, platform::guard([this] {
                // Presses before the first setView find no view and do nothing.
                if (m_view)
                    m_view->pressPlusOneMinute();
            }));
    connect(minus, &QPushButton::clicked, this, platform::guard([this] {
                if (m_view)
                    m_view->pressMinusOneMinute();
            }));
    connect(abort, &QPushButton::clicked, this, platform::guard([this] {
                if (m_view)
                    m_view->pressAbort();
            }));
}

void CountdownViewWidget::setView(std::shared_ptr<const CountdownView> view)
{
    // view must not be null, because its title and time are read at once.
    m_view = std::move(view);
    m_title->setText(m_view->title());
    // The labels change only through setView, so the time moves as the home screen rebuilds after
    // each tick.
    m_time->setText(CountdownView::formatDuration(m_view->remainingSeconds));
}
