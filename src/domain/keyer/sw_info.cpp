#include "domain/keyer/sw_info.h"

#include "domain/link/byte_link.h"

namespace orvex {

uint8_t GetSwInfo(bool sw4, bool sw5, bool sw6, bool sw7) {
    // SWn is bit n of the status byte (SW4 is link::kFirstSwitchBit).
    const auto bit = [](bool on, int sw) { return on ? 1 << sw : 0; };
    static_assert(link::kFirstSwitchBit == 4);
    return static_cast<uint8_t>(bit(sw4, 4) | bit(sw5, 5) | bit(sw6, 6) | bit(sw7, 7));
}

uint8_t StatusByte(uint8_t swInfo, bool keyDown) {
    return static_cast<uint8_t>((swInfo & link::kSwitchBits) | (keyDown ? link::kKeyBit : 0x00));
}

quint16 ParsePort(const QString& text) {
    bool ok = false;
    // toInt() already refuses anything outside the 32-bit range, hex prefixes and trailing
    // garbage; the operator's stray blanks are forgiven.
    const int value = text.trimmed().toInt(&ok, 10);
    if (!ok) return kDefaultServerPort;
    // A 16-bit port field keeps the low 16 bits of whatever number it is given.
    return static_cast<quint16>(static_cast<uint32_t>(value) & 0xFFFFu);
}

QByteArray EncodeId(const QString& id) {
    QByteArray bytes(id.size(), Qt::Uninitialized);
    for (qsizetype i = 0; i < id.size(); ++i) {
        const char16_t unit = id.at(i).unicode();
        bytes[i] = unit < 0x80 ? static_cast<char>(unit) : '?';
    }
    return bytes;
}

}  // namespace orvex
