/*
 * Sets the Fusion style for the whole application and one style sheet whose rules pick widgets by
 * the object names the screens and widgets give them.
 */
#include "widgets/app_style.h"

#include <QApplication>

namespace {

// The object-name rules override the general QLabel and QPushButton rules at the top, and the
// abort button's rules override the general button colors.
const char *styleSheet = R"(
    QLabel, QPushButton { font-size: 11pt; }
    #countdownTitle { font-size: 24pt; }
    #countdownTime { font-size: 48pt; font-weight: 700; }
    #connectionCount { font-size: 16pt; }
    #settingsHeading { font-size: 18pt; }
    #appBar { background: #1565c0; }
    #appBar QLabel { color: white; }
    #appBarTitle { font-size: 16pt; font-weight: 600; }
    #appBar QToolButton { border: none; border-radius: 20px; padding: 8px; }
    #appBar QToolButton:hover { background: rgba(255, 255, 255, 40); }
    #divider { background: #dde1e6; }
    #eventTitle { font-size: 13pt; font-weight: 600; }
    #eventSubtitle { color: #5f6368; }
    QPushButton { background: #eef3fb; color: #1565c0; border: 1px solid #c5d5ee; border-radius: 10px;
                  padding: 8px 18px; font-weight: 600; }
    QPushButton:hover { background: #e1ebf9; }
    QPushButton:pressed { background: #cfdff5; }
    QPushButton#abortButton { background: #d32f2f; border-color: #b71c1c; }
    QPushButton#abortButton:hover { background: #e04141; }
    QPushButton#abortButton:pressed { background: #b71c1c; }
)";

} // namespace

void applyAppStyle(QApplication &app)
{
    QApplication::setStyle(QStringLiteral("Fusion"));
    // The sheet holds only ASCII text, so reading it as Latin-1 keeps every character; it replaces
    // any sheet set before.
    app.setStyleSheet(QString::fromLatin1(styleSheet));
}
