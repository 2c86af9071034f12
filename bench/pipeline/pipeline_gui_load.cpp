// The GUI load of the pipeline benchmark: a window that is never done repainting. Each frame
// fills gradients, strokes antialiased curves and lays out text, the kind of work a busy
// desktop window does, so the GUI thread stays near 100 % busy and the event loop only gets a
// word in between frames.

#include <QLinearGradient>
#include <QPainter>
#include <QPainterPath>
#include <QRadialGradient>
#include <QTimer>
#include <QWidget>
#include <cmath>

#include "pipeline_bench.h"

namespace orvex::bench {

namespace {

class RepaintingWidget : public QWidget {
public:
    RepaintingWidget() {
        resize(1024, 768);
        setWindowTitle(QStringLiteral("pipeline load"));
    }
    std::uint64_t frames = 0;

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        const int w = width();
        const int h = height();
        const double phase = static_cast<double>(frames % 360);

        QLinearGradient background(0, 0, w, h);
        background.setColorAt(0, QColor::fromHsv(static_cast<int>(phase), 120, 230));
        background.setColorAt(1, QColor::fromHsv((static_cast<int>(phase) + 180) % 360, 160, 90));
        p.fillRect(rect(), background);

        for (int i = 0; i < 60; ++i) {
            const int x = (i * 97 + static_cast<int>(frames) * 7) % w;
            const int y = (i * 53 + static_cast<int>(frames) * 3) % h;
            QRadialGradient blob(x, y, 60);
            blob.setColorAt(0, QColor::fromHsv((i * 6) % 360, 200, 255, 200));
            blob.setColorAt(1, QColor(0, 0, 0, 0));
            p.setBrush(blob);
            p.setPen(Qt::NoPen);
            p.drawEllipse(QPointF(x, y), 60, 60);
        }

        QPainterPath path;
        path.moveTo(0, h / 2.0);
        for (int x = 0; x <= w; x += 4)
            path.lineTo(x, h / 2.0 + 200 * std::sin((x + phase * 4) / 60.0) *
                                         std::cos((x - phase * 2) / 170.0));
        p.setBrush(Qt::NoBrush);
        for (int k = 0; k < 8; ++k) {
            p.setPen(QPen(QColor::fromHsv((k * 45) % 360, 255, 255), 1.5 + k * 0.5));
            p.drawPath(path.translated(0, (k - 4) * 12));
        }

        p.setPen(Qt::white);
        QFont font = p.font();
        for (int row = 0; row < 24; ++row) {
            font.setPointSize(8 + row % 8);
            p.setFont(font);
            p.drawText(QRect(10, row * 32, w - 20, 30), Qt::AlignLeft | Qt::AlignVCenter,
                       QStringLiteral("frame %1 row %2 — CQ CQ DE ORVEX モールス 和文 %3")
                           .arg(frames)
                           .arg(row)
                           .arg(phase, 0, 'f', 1));
        }
        ++frames;
    }
};

}  // namespace

BusyWidget MakeBusyWidget() {
    auto widget = std::make_unique<RepaintingWidget>();
    BusyWidget busy;
    busy.frames = &widget->frames;
    busy.widget = std::move(widget);
    return busy;
}

void StartRepainting(BusyWidget& busy) {
    busy.widget->show();
    // A zero-interval timer fires whenever the event loop has nothing else to do; repaint()
    // paints and flushes at once, so the GUI thread does nothing but paint and serve events.
    auto* timer = new QTimer(busy.widget.get());
    timer->setInterval(0);
    QWidget* widget = busy.widget.get();
    QObject::connect(timer, &QTimer::timeout, widget, [widget] { widget->repaint(); });
    timer->start();
}

}  // namespace orvex::bench
