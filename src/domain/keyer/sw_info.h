#pragma once
// The bytes and texts that cross the wire to the keying server: the one-byte status datagram,
// the port field read as a number and the ID datagram.
//
// The status byte's bits are drawn in domain/link/byte_link.h, with the rest of the one-byte
// link.
//
// Everything here is pure and allocation-free except EncodeId, which runs once per handshake.

#include <QByteArray>
#include <QString>
#include <QtGlobal>
#include <cstdint>

namespace orvex {

// The port the server listens on when the port field is not a number.
inline constexpr quint16 kDefaultServerPort = 50004;

// The switch part of the status byte: SW4..SW7 ticked give bits 4..7; bits 0..3 are zero.
// The caller ORs the key into bit 0 (StatusByte).
uint8_t GetSwInfo(bool sw4, bool sw5, bool sw6, bool sw7);

// The complete status byte: the switch bits of `swInfo` (bits 4..7 kept, 1..3 cleared) with
// the key in bit 0.
uint8_t StatusByte(uint8_t swInfo, bool keyDown);

// The port field read as a decimal integer (optional sign, blanks around it allowed) and
// reduced to 16 bits the way a 16-bit port holds it: 70000 gives 4464, -1 gives 65535.
// Text that is not a 32-bit integer gives 50004.
quint16 ParsePort(const QString& text);

// The ID datagram: one byte per UTF-16 code unit, the unit itself when it is 7-bit ASCII and
// '?' (0x3F) otherwise. A character outside the Basic Multilingual Plane is a surrogate pair
// and so becomes "??". No terminator; an empty ID gives an empty datagram.
QByteArray EncodeId(const QString& id);

}  // namespace orvex
