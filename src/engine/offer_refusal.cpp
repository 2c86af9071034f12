#include "engine/offer_refusal.h"

namespace orvex {

QString OfferRefusalLine(OfferRefusal refusal, KeyFileState keyFile) {
    switch (refusal) {
        case OfferRefusal::None:
            return {};
        case OfferRefusal::WrongMac:
            return QStringLiteral("局の認証を確認できません（パスフレーズが違います）");
        case OfferRefusal::NoPassPhrase:
            switch (keyFile) {
                case KeyFileState::Empty:
                    return QStringLiteral("OrvexLink.key が空のため局に認証されません");
                case KeyFileState::Unreadable:
                    return QStringLiteral("OrvexLink.key を読めないため局に認証されません");
                case KeyFileState::None:
                case KeyFileState::Missing:
                case KeyFileState::Read:
                    return QStringLiteral(
                        "局がパスフレーズを求めていますが、設定されていません（orvex "
                        "--set-pass-phrase）");
            }
    }
    return {};
}

}  // namespace orvex
