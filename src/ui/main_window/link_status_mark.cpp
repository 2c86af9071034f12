#include "ui/main_window/link_status_mark.h"

#include <QPainter>

namespace orvex {

namespace {

QString Ms(std::uint32_t micros) { return QString::number(double(micros) / 1000.0, 'f', 1); }

}  // namespace

LinkMarkLook DescribeLinkHealth(const LinkHealth& health, const LinkHealth& previous) {
    LinkMarkLook look;
    const QString figures = QStringLiteral(
                                "再生遅延 %1 ms、ジッタ %2 ms、補完 %3、欠落 %4、遅着 %5、"
                                "ウォッチドッグ解放 %6")
                                .arg(Ms(health.playoutMicros), Ms(health.jitterMicros))
                                .arg(health.recovered)
                                .arg(health.lost)
                                .arg(health.late)
                                .arg(health.watchdogReleases);
    switch (health.state) {
        case LinkHealth::State::None:
            return look;
        case LinkHealth::State::Reporting: {
            const bool fresh = health.lost > previous.lost || health.late > previous.late ||
                               health.watchdogReleases > previous.watchdogReleases;
            // The receive audio that stopped while the keying link goes on is worth a look too.
            look.colour = fresh || health.rxStalled ? LinkMarkColour::Amber : LinkMarkColour::Green;
            look.text = QStringLiteral("局からの報告: ") + figures;
            if (health.rxStalled)
                look.text += QStringLiteral("。受信音声が止まっています");
            else if (health.rxPlaying)
                look.text +=
                    QStringLiteral("。受信音声: 遅延 %1 ms、前回の報告から欠落 %2、補間 %3")
                        .arg(Ms(health.rxDelayMicros))
                        .arg(health.rxLost)
                        .arg(health.rxConcealed);
            return look;
        }
        case LinkHealth::State::NoReports:
            look.colour = LinkMarkColour::Red;
            look.text =
                QStringLiteral("局からの報告が数秒間ありません。局が停止した可能性があります");
            if (health.playoutMicros > 0 || health.recovered > 0 || health.lost > 0)
                look.text += QStringLiteral("（最後の報告: ") + figures + QStringLiteral("）");
            return look;
        case LinkHealth::State::Unreachable:
            look.colour = LinkMarkColour::Red;
            look.text = QStringLiteral(
                "局のポートに届きません（ポート到達不能）。"
                "局が停止した可能性があります");
            return look;
    }
    return look;
}

LinkStatusMark::LinkStatusMark(QWidget* parent) : QWidget(parent) {
    setObjectName(QStringLiteral("LinkStatusMark"));
    setAccessibleName(QStringLiteral("リンク状態"));
    setFixedSize(kDiameter, kDiameter);
    hide();
}

void LinkStatusMark::SetHealth(const LinkHealth& health) {
    const LinkMarkLook look = DescribeLinkHealth(health, last_);
    // The next report is judged against this one's figures (kept through a silence too).
    if (health.state == LinkHealth::State::Reporting || health.state == LinkHealth::State::None)
        last_ = health;
    if (look == look_) return;
    look_ = look;
    setToolTip(look_.text);
    setAccessibleDescription(look_.text);
    setVisible(look_.colour != LinkMarkColour::Hidden);
    update();
}

void LinkStatusMark::paintEvent(QPaintEvent*) {
    QColor fill;
    switch (look_.colour) {
        case LinkMarkColour::Hidden:
            return;
        case LinkMarkColour::Green:
            fill = QColor(60, 200, 90);
            break;
        case LinkMarkColour::Amber:
            fill = QColor(240, 180, 40);
            break;
        case LinkMarkColour::Red:
            fill = QColor(230, 60, 50);
            break;
    }
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(QPen(QColor(20, 20, 20), 1));
    painter.setBrush(fill);
    painter.drawEllipse(QRectF(0.5, 0.5, kDiameter - 1.0, kDiameter - 1.0));
}

}  // namespace orvex
