#include "ui/main_window/link_status_mark.h"

#include <QAccessible>
#include <QAccessibleWidget>
#include <QPainter>
#include <QStyle>
#include <QStyleOptionFocusRect>

#include "ui/controls/accessible_factory.h"

namespace orvex {

namespace {

QString Ms(std::uint32_t micros) { return QString::number(double(micros) / 1000.0, 'f', 1); }

// What the station had to distort since the report before, in words ("5 ティック連続の欠落:
// 間隔 1 個が 49.0 ms 長くなりました"); empty when nothing was.
QString Distortions(const LinkHealth& now, const LinkHealth& before) {
    if (!now.detailed) return {};
    const auto grown = [](std::uint32_t a, std::uint32_t b) { return a > b ? a - b : 0u; };
    const std::uint32_t gaps = grown(now.gapsStretched, before.gapsStretched);
    const std::uint32_t marks = grown(now.marksStretched, before.marksStretched);
    if (gaps == 0 && marks == 0) return {};
    QString what;
    if (gaps > 0) what = QStringLiteral("間隔 %1 個").arg(gaps);
    if (marks > 0) {
        if (!what.isEmpty()) what += QStringLiteral("と");
        what += QStringLiteral("符号 %1 個").arg(marks);
    }
    QString text = now.longestRun > 0
                       ? QStringLiteral("%1 ティック連続の欠落: ").arg(now.longestRun)
                       : QStringLiteral("遅れて着いたティックで");
    text += what + QStringLiteral("が%1 %2 ms 長くなりました")
                       .arg(gaps + marks > 1 ? QStringLiteral("計") : QString(),
                            Ms(grown(now.stretchedMicros, before.stretchedMicros)));
    return text;
}

// An authenticated session cannot believe a plain "STOP", but a station that restarted sends one.
const QString kRestarted = QStringLiteral(
    "。署名のない STOP が届きました: 局が再起動した可能性があります。「切断」、次に「接続」で"
    "接続し直せます");

// A screen reader meets the mark as a status indicator: its name, then the state in words.
class LinkMarkAccessible : public QAccessibleWidget {
public:
    explicit LinkMarkAccessible(QWidget* mark) : QAccessibleWidget(mark, QAccessible::StatusBar) {}
};

QAccessibleInterface* linkMarkFactory(const QString& /*className*/, QObject* object) {
    if (auto* mark = qobject_cast<LinkStatusMark*>(object)) return new LinkMarkAccessible(mark);
    return nullptr;
}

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
            const QString distorted = Distortions(health, previous);
            const bool fresh = health.lost > previous.lost || health.late > previous.late ||
                               health.watchdogReleases > previous.watchdogReleases ||
                               !distorted.isEmpty();
            // The receive audio that stopped while the keying link goes on is worth a look too.
            look.colour = fresh || health.rxStalled ? LinkMarkColour::Amber : LinkMarkColour::Green;
            // The state in words first: a screen reader cannot tell green from amber.
            look.text =
                fresh
                    ? QStringLiteral("注意: ") +
                          (distorted.isEmpty()
                               ? QStringLiteral("前回の報告以降に欠落、遅着または解放があります。")
                               : distorted + QStringLiteral("。"))
                : health.rxStalled
                    ? QStringLiteral("注意: 受信音声が止まっています。")
                    : QStringLiteral("良好: 前回の報告以降、欠落も遅着もありません。");
            look.text += QStringLiteral("局からの報告: ") + figures;
            if (health.rxPlaying && !health.rxStalled)
                look.text +=
                    QStringLiteral("。受信音声: 遅延 %1 ms、前回の報告から欠落 %2、補間 %3")
                        .arg(Ms(health.rxDelayMicros))
                        .arg(health.rxLost)
                        .arg(health.rxConcealed);
            return look;
        }
        case LinkHealth::State::NoReports:
            look.colour = LinkMarkColour::Red;
            look.text = QStringLiteral(
                "異常: 局からの報告が数秒間ありません。局が停止した可能性があります");
            if (health.plainStopIgnored) look.text += kRestarted;
            if (health.playoutMicros > 0 || health.recovered > 0 || health.lost > 0)
                look.text += QStringLiteral("（最後の報告: ") + figures + QStringLiteral("）");
            return look;
        case LinkHealth::State::Unreachable:
            look.colour = LinkMarkColour::Red;
            look.text = QStringLiteral(
                "異常: 局のポートに届きません（ポート到達不能）。"
                "局が停止した可能性があります");
            if (health.plainStopIgnored) look.text += kRestarted;
            return look;
    }
    return look;
}

LinkStatusMark::LinkStatusMark(QWidget* parent) : QWidget(parent) {
    InstallAccessibleFactoryOnce<linkMarkFactory>();
    setObjectName(QStringLiteral("LinkStatusMark"));
    setAccessibleName(QStringLiteral("リンク状態"));
    // A stop of its own for Tab while it shows (a hidden widget takes no focus): a screen
    // reader's user reaches it and hears the state, and hears it change while there.
    setFocusPolicy(Qt::TabFocus);
    setFixedSize(kDiameter + 2 * kFocusMargin, kDiameter + 2 * kFocusMargin);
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
    const QRectF disc(kFocusMargin + 0.5, kFocusMargin + 0.5, kDiameter - 1.0, kDiameter - 1.0);
    painter.drawEllipse(disc);
    if (hasFocus()) {
        // A ring round the mark in the text colour: the focus shows on the dark window.
        painter.setBrush(Qt::NoBrush);
        painter.setPen(QPen(palette().color(QPalette::WindowText), 1, Qt::DotLine));
        painter.drawEllipse(disc.adjusted(-kFocusMargin + 1, -kFocusMargin + 1, kFocusMargin - 1,
                                          kFocusMargin - 1));
    }
}

}  // namespace orvex
