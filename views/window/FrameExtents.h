#pragma once

#include <QMargins>

class QWindow;

// The frame the window manager drew around `window`, as it announces it in
// _NET_FRAME_EXTENTS on X11, in the window's logical pixels. Qt measures its frame margins
// from the window tree, which misses the parts of a frame drawn outside the frame window
// (openbox's bottom handle). None off X11 or before the window manager has framed it.
QMargins announcedFrameExtents(const QWindow* window);
