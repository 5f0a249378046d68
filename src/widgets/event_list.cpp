/*
 * Builds the catalogue of startable group events, shows it as a scrolling list of tappable rows,
 * and turns a tap into a "startEvent" emit over the socket service. EventList holds the JSON
 * records and the tap action; EventListWidget keeps its rows across views, building them again
 * only when the number of records changes and otherwise just relabelling them. A row's click reads
 * the widget's current view at the moment of the click, so a row built for an earlier view acts on
 * the latest one.
 */
#include "widgets/event_list.h"

#include "platform/clock.h"
#include "platform/guard.h"
#include "services/socket_service.h"
#include "widgets/icons.h"

#include <QAbstractButton>
#include <QFrame>
#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QScrollArea>
#include <QStyleOption>
#include <QVBoxLayout>

#include <cmath>

namespace {

// Each call makes new records, so every EventList gets its own copies. Durations are in seconds,
// so 720 shows as 12 min.
std::vector<std::shared_ptr<sio::Json>> makeCatalogue()
{
    const auto record = [](const char *id, const char *name, int duration) {
        auto r = std::make_shared<sio::Json>(sio::Json::object());
        (*r)["id"] = id;
        (*r)["name"] = name;
        (*r)["duration"] = duration;
        return r;
    };
    return {
        record("sammel", "Sammel", 720),
        record("herstellung", "Herstellung", 480),
        record("kampferfahrung", "Kampferfahrung", 1200),
        record("kampfbelohnung", "Kampfbelohnung", 1200),
    };
}

// Text of a JSON value as the list shows it.
QString textOf(const sio::Json &value)
{
    // Strings appear without JSON quotes. Null becomes the word null, and any other value becomes
    // its compact JSON text, so 5 gives 5.
    if (value.is_string())
        return QString::fromStdString(value.get<std::string>());
    if (value.is_null())
        return QStringLiteral("null");
    return QString::fromStdString(value.dump());
}

// One list entry: leading icon, centred title and subtitle, the whole row tappable.
class EventEntry : public QAbstractButton {
public:
    explicit EventEntry(QWidget *parent) : QAbstractButton(parent)
    {
        setObjectName(QStringLiteral("eventEntry"));
        setCursor(Qt::PointingHandCursor);
        setMinimumHeight(72);
        auto *row = new QHBoxLayout(this);
        row->setContentsMargins(16, 8, 16, 8);
        row->setSpacing(16);
        m_icon = new QLabel(this);
        m_icon->setFixedSize(28, 28);
        row->addWidget(m_icon);
        auto *texts = new QVBoxLayout;
        texts->setSpacing(2);
        m_title = new QLabel(this);
        m_title->setObjectName(QStringLiteral("eventTitle"));
        m_title->setAlignment(Qt::AlignCenter);
        m_subtitle = new QLabel(this);
        m_subtitle->setObjectName(QStringLiteral("eventSubtitle"));
        m_subtitle->setAlignment(Qt::AlignCenter);
        texts->addWidget(m_title);
        texts->addWidget(m_subtitle);
        row->addLayout(texts, 1);
        // Balances the icon so the texts sit in the middle of the row.
        row->addSpacing(28);
        // The labels let mouse events pass through, so a press anywhere on the row, even on its
        // text, reaches the button and counts as a click.
        for (QLabel *label : {m_icon, m_title, m_subtitle})
            label->setAttribute(Qt::WA_TransparentForMouseEvents);
        m_icon->setPixmap(
            icons::playCircleFilled(palette().color(QPalette::Highlight)).pixmap(28, 28));
    }

    void show(const QString &title, const QString &subtitle)
    {
        m_title->setText(title);
        m_subtitle->setText(subtitle);
        setAccessibleName(title);
    }

protected:
    // Paints only the pressed or hovered background and leaves the content to the labels. Nothing
    // is filled when the row is idle, so the parent shows through.
    void paintEvent(QPaintEvent *) override
    {
        QPainter painter(this);
        if (isDown())
            painter.fillRect(rect(), palette().color(QPalette::Midlight));
        else if (underMouse())
            painter.fillRect(rect(), palette().color(QPalette::AlternateBase));
    }
    // Repaints on enter and leave so the hover fill from paintEvent appears and disappears at
    // once.
    void enterEvent(QEnterEvent *) override { update(); }
    void leaveEvent(QEvent *) override { update(); }

private:
    QLabel *m_icon;
    QLabel *m_title;
    QLabel *m_subtitle;
};

} // namespace

EventList::EventList(SocketService &socketService, platform::Clock &clock)
    : socketService(socketService), events(makeCatalogue()), m_clock(clock)
{
}

QString EventList::subtitleFor(const sio::Json &record)
{
    // A missing duration counts as 0 and shows 0 min. 90 seconds gives 1.5 and so 2 min, and 720
    // gives 12.
    const double seconds = record.value("duration", 0.0);
    // std::round rounds halves away from zero.
    const auto minutes = static_cast<long long>(std::round(seconds / 60.0));
    return QStringLiteral("Dauer: %1 min").arg(minutes);
}

void EventList::tap(std::size_t index) const
{
    // at() throws std::out_of_range for an index past the catalogue. The method is const yet
    // writes into the record, because only the vector is const, not the records it points to.
    const auto &record = events.at(index);
    // A second tap on the same record replaces the time in place; the key keeps its position.
    (*record)["startTime"] = m_clock.nowMillis();
    // The record itself is sent. The interop tests show that a buffered emit is encoded only when
    // it goes out, so during an outage a later tap also changes the startTime that an earlier
    // buffered start carries.
    socketService.emit(QStringLiteral("startEvent"), std::shared_ptr<const sio::Json>(record));
}

EventListWidget::EventListWidget(QWidget *parent) : QWidget(parent)
{
    setObjectName(QStringLiteral("eventList"));
    auto *outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    auto *scroll = new QScrollArea(this);
    scroll->setWidgetResizable(true);
    scroll->setFrameShape(QFrame::NoFrame);
    scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    auto *content = new QWidget(scroll);
    m_entries = new QVBoxLayout(content);
    m_entries->setContentsMargins(0, 0, 0, 0);
    m_entries->setSpacing(0);
    // The stretch always stays the last item, and every row and divider is inserted before it,
    // which keeps the rows packed at the top.
    m_entries->addStretch(1);
    scroll->setWidget(content);
    outer->addWidget(scroll);
}

void EventListWidget::setView(std::shared_ptr<const EventList> view)
{
    m_view = std::move(view);
    const int count = static_cast<int>(m_view->events.size());
    // m_shownCount starts at -1, so the first view always builds the rows, even for an empty
    // catalogue. Later views with the same count reuse the rows and only relabel them.
    if (count != m_shownCount) {
        // Entries and the dividers between them; none above the first or below the last.
        while (m_entries->count() > 1) {
            // Item 0 is taken each time until only the trailing stretch remains. Each taken item's
            // widget is deleted along with the layout item.
            QLayoutItem *item = m_entries->takeAt(0);
            delete item->widget();
            delete item;
        }
        QWidget *content = m_entries->parentWidget();
        for (int i = 0; i < count; ++i) {
            if (i > 0) {
                auto *divider = new QFrame(content);
                divider->setObjectName(QStringLiteral("divider"));
                divider->setFixedHeight(1);
                m_entries->insertWidget(m_entries->count() - 1, divider);
            }
            auto *entry = new EventEntry(content);
            // Captures the row index, not the record. The click reads m_view when it happens, so
            // it taps the same position in whichever view is current.
            connect(entry, &QAbstractButton::clicked, this, platform::guard([this, i] {
                        if (m_view)
                            m_view->tap(static_cast<std::size_t>(i));
                    }));
            m_entries->insertWidget(m_entries->count() - 1, entry);
        }
        m_shownCount = count;
    }
    int index = 0;
    for (int i = 0; i < m_entries->count(); ++i) {
        // Dividers fail the cast and the stretch has no widget, so only rows advance index. Row k
        // gets record k because rows and records were built in the same order and number.
        if (auto *entry = dynamic_cast<EventEntry *>(m_entries->itemAt(i)->widget())) {
            const sio::Json &record = *m_view->events[static_cast<std::size_t>(index++)];
            // A record without a name shows null.
            entry->show(textOf(record.value("name", sio::Json())), EventList::subtitleFor(record));
        }
    }
}
