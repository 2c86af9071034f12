#include "synthetic_client.h"

#include "domain/morse/morse_table.h"

namespace orvex::bench {

std::vector<uint8_t> MorseTicks(const std::string& text) {
    constexpr int u = 10;
    std::vector<uint8_t> ticks;
    for (char c : text) {
        if (c == ' ') {
            ticks.insert(ticks.end(), 4 * u, 0);
            continue;
        }
        bool special = false;
        for (const QChar e : orvex::MorseElements(static_cast<char16_t>(c), false, special)) {
            ticks.insert(ticks.end(), e == QLatin1Char('1') ? u : 3 * u, 1);
            ticks.insert(ticks.end(), u, 0);
        }
        ticks.insert(ticks.end(), 2 * u, 0);
    }
    return ticks;
}

}  // namespace orvex::bench
