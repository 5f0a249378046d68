#pragma once
// Work that must not delay the first frame of the window, such as loading the audio backend,
// waits until that frame has been presented. Without a window to wait for (tests, tools),
// it runs in the next pass of the event loop.

#include <QObject>

#include <functional>

namespace platform {

// The host calls this before it shows its first window.
void armFirstFrame();
// The host calls this once the first frame has been presented.
void firstFramePresented();
// Runs step inside the guard after the first frame (or at once in a later pass when nothing
// waits for one), unless context is gone by then.
void runAfterFirstFrame(QObject *context, std::function<void()> step);

} // namespace platform
