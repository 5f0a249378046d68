#pragma once
// The app's look: a calm, flat style that is the same on every desktop.

class QApplication;

void applyAppStyle(QApplication &app);
