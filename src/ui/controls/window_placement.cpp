#include "ui/controls/window_placement.h"

#include <QGuiApplication>
#include <QScreen>
#include <algorithm>
#include <limits>

namespace orvex {

namespace {

// Shares that differ by less than this are equal (sums of fractions, rounded differently).
constexpr double kShareTolerance = 1e-9;

long long Area(const QRect& r) {
    return r.isEmpty() ? 0 : static_cast<long long>(r.width()) * r.height();
}

// Squared distance from a point to the nearest point of a rectangle (0 inside it).
long long DistanceSquared(const QPoint& p, const QRect& r) {
    const long long dx = std::max(
        {static_cast<long long>(r.left()) - p.x(), 0LL, static_cast<long long>(p.x()) - r.right()});
    const long long dy = std::max(
        {static_cast<long long>(r.top()) - p.y(), 0LL, static_cast<long long>(p.y()) - r.bottom()});
    return dx * dx + dy * dy;
}

// One coordinate pulled into [low, low + room - length]; a length larger than the room keeps
// the low edge.
int Clamp1(int value, int length, int low, int room) {
    if (value + length > low + room) value = low + room - length;
    return std::max(value, low);
}

QPoint ClampInto(const QPoint& topLeft, const QSize& size, const QRect& area) {
    return {Clamp1(topLeft.x(), size.width(), area.x(), area.width()),
            Clamp1(topLeft.y(), size.height(), area.y(), area.height())};
}

}  // namespace

ScreenAreas CurrentScreenAreas() {
    ScreenAreas areas;
    const QScreen* primary = QGuiApplication::primaryScreen();
    if (primary != nullptr) areas.push_back(primary->availableGeometry());
    for (const QScreen* screen : QGuiApplication::screens()) {
        if (screen != primary) areas.push_back(screen->availableGeometry());
    }
    return areas;
}

int ScreenFor(const QRect& frame, const ScreenAreas& screens) {
    int best = -1;
    long long bestOverlap = 0;
    for (int i = 0; i < static_cast<int>(screens.size()); ++i) {
        const long long overlap = Area(frame.intersected(screens[i]));
        if (overlap > bestOverlap) {
            best = i;
            bestOverlap = overlap;
        }
    }
    if (best >= 0) return best;
    // Off every screen: the monitor it was on has gone. The nearest one takes it.
    long long bestDistance = std::numeric_limits<long long>::max();
    for (int i = 0; i < static_cast<int>(screens.size()); ++i) {
        const long long distance = DistanceSquared(frame.center(), screens[i]);
        if (distance < bestDistance) {
            best = i;
            bestDistance = distance;
        }
    }
    return best;
}

QPoint PlaceInside(const QRect& frame, const ScreenAreas& screens) {
    const int screen = ScreenFor(frame, screens);
    if (screen < 0) return frame.topLeft();
    return ClampInto(frame.topLeft(), frame.size(), screens[static_cast<std::size_t>(screen)]);
}

double CoveredShare(const QRect& frame, const std::vector<QRect>& keepVisible) {
    double covered = 0.0;
    for (const QRect& part : keepVisible) {
        const long long whole = Area(part);
        if (whole > 0) covered += static_cast<double>(Area(frame.intersected(part))) / whole;
    }
    return covered;
}

QPoint PlaceNextTo(const QRect& anchor, const std::vector<QRect>& keepVisible, const QSize& size,
                   const ScreenAreas& screens) {
    const QPoint below(anchor.left(), anchor.bottom() + 1);
    const int screen = ScreenFor(anchor, screens);
    if (screen < 0) return below;
    const QRect area = screens[static_cast<std::size_t>(screen)];
    if (area.contains(QRect(below, size))) return below;

    // The covered share changes its slope only where an edge of the window meets an edge of a
    // part to keep visible; between those lines it is bilinear in x and y, so its least value
    // is found where such lines (or the screen's edges) cross. Those are the candidates, each
    // pulled inside the screen.
    std::vector<int> xs{below.x(), area.left(), area.right() + 1 - size.width()};
    std::vector<int> ys{below.y(), area.top(), area.bottom() + 1 - size.height()};
    for (const QRect& part : keepVisible) {
        xs.insert(xs.end(), {part.right() + 1, part.left() - size.width(), part.left(),
                             part.right() + 1 - size.width()});
        ys.insert(ys.end(), {part.bottom() + 1, part.top() - size.height(), part.top(),
                             part.bottom() + 1 - size.height()});
    }

    QPoint best = ClampInto(below, size, area);
    double bestCovered = CoveredShare(QRect(best, size), keepVisible);
    long long bestDistance = DistanceSquared(below, QRect(best, QSize(1, 1)));
    for (int y : ys) {
        for (int x : xs) {
            const QPoint at = ClampInto(QPoint(x, y), size, area);
            const double covered = CoveredShare(QRect(at, size), keepVisible);
            const long long distance = DistanceSquared(below, QRect(at, QSize(1, 1)));
            const bool less = covered < bestCovered - kShareTolerance;
            const bool equal = !less && covered <= bestCovered + kShareTolerance;
            if (less || (equal && distance < bestDistance)) {
                best = at;
                bestCovered = covered;
                bestDistance = distance;
            }
        }
    }
    return best;
}

}  // namespace orvex
