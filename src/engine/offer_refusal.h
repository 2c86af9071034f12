#pragma once
// Why Orvex could not take a station's offer of the extended link, and the one log line that
// tells the operator. Pure; the server link asks it on its control thread when an offer is not
// taken, and logs the line once per connection.
//
// A station with a key file stops a client that does not prove the pass phrase some seconds
// after "OK" ("サーバーが停止しました", "切断しました"). When Orvex already knows why (it has no
// pass phrase for a station that asks for one, its key file is empty or unreadable, or the
// station's offer does not verify under its pass phrase), the log says so first, so that an
// operator who started Orvex from the desktop (and never sees the terminal) learns the reason.

#include <QString>

namespace orvex {

enum class OfferRefusal {
    None,          // taken, or not an offer worth a word (malformed)
    NoPassPhrase,  // the station asks for a pass phrase and Orvex has none
    WrongMac,      // the offer does not verify under Orvex's pass phrase
};

// What Orvex found of its key file at the start of the connection.
enum class KeyFileState { None, Read, Missing, Empty, Unreadable };

// The log line for `refusal` given the key file, or an empty text when there is nothing to say.
QString OfferRefusalLine(OfferRefusal refusal, KeyFileState keyFile);

}  // namespace orvex
