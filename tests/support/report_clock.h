#pragma once
// Virtual time for the virtual board's paddle script: 0 until armed, then one millisecond per
// port report the board answers. A script then speaks in reports, that is in keyer steps, and a
// test can say "the dot contact is closed for exactly 7 steps", whatever the machine's load.

#include <atomic>
#include <cstdint>
#include <memory>

#include "platform/hid/virtual_board.h"

namespace orvex::test {

class ReportClock {
public:
    VirtualBoard::Clock Clock() const {
        return [s = state_]() -> std::int64_t {
            if (!s->armed.load()) return 0;
            return s->now.fetch_add(1) + 1;
        };
    }
    void Arm() { state_->armed.store(true); }
    std::int64_t Now() const { return state_->now.load(); }

private:
    struct State {
        std::atomic<bool> armed{false};
        std::atomic<std::int64_t> now{0};
    };
    std::shared_ptr<State> state_ = std::make_shared<State>();
};

}  // namespace orvex::test
