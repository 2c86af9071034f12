#pragma once
// The small round mark beside "接続" that shows how the link to the station is doing, with the
// state in words and the figures in its tool tip and in the description a screen reader reads
// (a Tab stop while it shows). Nothing is written to the log for it: the station reports about
// once a second, and the log is the operator's. GUI thread.
//
//   hidden  nothing to show (not connected, or a station that does not report)
//   green   the station reports and has lost no tick for good, played none late and
//           lengthened no mark or gap since the report before: nothing was distorted
//   amber   the station reports, but ticks were lost for good or came late, or (from its
//           detailed reports) marks or gaps came out longer since the last one, said in words
//   red     no report for a few seconds, or the system says the station's port is unreachable;
//           after a plain "STOP" an authenticated session did not believe, also that the
//           station may have restarted and that "切断" then "接続" reconnects

#include <QString>
#include <QWidget>

#include "engine/api/engine_types.h"

namespace orvex {

enum class LinkMarkColour { Hidden, Green, Amber, Red };

struct LinkMarkLook {
    LinkMarkColour colour = LinkMarkColour::Hidden;
    QString text;  // tool tip and accessible description; empty when hidden

    friend bool operator==(const LinkMarkLook&, const LinkMarkLook&) = default;
};

// The look for `health`, given the figures of the report before it (`previous`; its state is
// not read) to tell fresh losses from old ones.
LinkMarkLook DescribeLinkHealth(const LinkHealth& health, const LinkHealth& previous);

class LinkStatusMark : public QWidget {
    Q_OBJECT
public:
    static constexpr int kDiameter = 14;
    // Room round the mark for the focus ring.
    static constexpr int kFocusMargin = 3;

    explicit LinkStatusMark(QWidget* parent = nullptr);

    void SetHealth(const LinkHealth& health);
    const LinkMarkLook& Look() const { return look_; }

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    LinkHealth last_;
    LinkMarkLook look_;
};

}  // namespace orvex
