#pragma once
// Where Orvex's windows open.
//
// Every window opens wholly inside the available area (the screen less its panels and docks)
// of one screen. A window that reached past an edge would lose its title bar, the only handle
// to drag it back, or the controls at its bottom; a stored position may also point at a
// monitor that has gone since it was stored. So the windows pass every position through these
// rules before they show: a position that is inside already is kept as it is, any other is
// pulled in as little as needed.
//
// Pure functions of rectangles, so that the rules are tested against any set of screens
// without a display.

#include <QPoint>
#include <QRect>
#include <QSize>
#include <functional>
#include <vector>

namespace orvex {

// The available geometry of every screen, the primary screen first.
using ScreenAreas = std::vector<QRect>;
using ScreenAreasFunction = std::function<ScreenAreas()>;

// A window others open next to: its frame and the parts of it that should stay in view, all in
// global coordinates.
struct WindowAnchor {
    QRect frame;
    std::vector<QRect> keepVisible;
};
using WindowAnchorFunction = std::function<WindowAnchor()>;

// The screens of the running program (QGuiApplication::screens()), the primary first.
ScreenAreas CurrentScreenAreas();

// The index of the screen a window at `frame` opens on: the one whose area it overlaps most;
// when it overlaps none (its monitor has gone), the one nearest to its centre; among equals the
// earlier one. -1 when there are no screens.
int ScreenFor(const QRect& frame, const ScreenAreas& screens);

// The top-left corner at which `frame` lies wholly inside the area of ScreenFor(frame). A
// frame already inside keeps its place; otherwise each edge that sticks out is pulled in, so
// the window moves as little as possible. A window larger than the area keeps its top-left
// corner (and so its title bar) inside. Without screens the frame keeps its place.
QPoint PlaceInside(const QRect& frame, const ScreenAreas& screens);

// The top-left corner for a window of `size` that opens for the first time next to `anchor`
// (the main window's frame), on the anchor's screen:
//   - directly below the anchor, left edges aligned, when that lies wholly inside the screen;
//   - otherwise the place inside the screen that covers the least of `keepVisible` (parts of
//     the anchor the operator needs at once: its title bar, connect and disconnect), each part
//     counted by the share of it that is covered, so that a small button hidden whole weighs
//     more than a corner of a wide title bar; among places that cover equally little, the one
//     nearest to "directly below".
QPoint PlaceNextTo(const QRect& anchor, const std::vector<QRect>& keepVisible, const QSize& size,
                   const ScreenAreas& screens);

// How much of `keepVisible` a window at `frame` covers: the sum over the parts of the share of
// each that lies under the window (0 = all visible, 1 per part hidden whole).
double CoveredShare(const QRect& frame, const std::vector<QRect>& keepVisible);

}  // namespace orvex
