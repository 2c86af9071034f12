// The three favourite settings: recalled by their radio buttons, stored by "MW".

#include <QCheckBox>
#include <QComboBox>
#include <QRadioButton>
#include <QScrollBar>

#include "ui/main_window/orvex_form.h"
#include "ui/main_window/radio_group.h"

namespace orvex {

void TOrvexForm::favoriteClick(int slot) {
    if (slot < 1 || slot > kFavoriteCount) return;
    const TFavorite favorite = FavoriteAry_[slot - 1];
    if (IsEmpty(favorite)) {
        // The radio button stays selected, so that "MW" can store into this slot next.
        showError(QStringLiteral("登録されていません"));
        return;
    }
    c_.ModeSw->setItemIndex(favorite.Mode);  // the mode rules run if the mode changes
    c_.Speed->setValue(favorite.Speed);      // SpeedChange runs if the speed changes
    SetListIndex(c_.Ratio, favorite.Ratio);
    SetListIndex(c_.DotSpace, favorite.DotSpace);
    SetListIndex(c_.DashSpace, favorite.DashSpace);
    c_.ReverseSw->setChecked(favorite.Reverse);
    CalcKeyTiming();
}

void TOrvexForm::FavoriteSwClick() {
    int slot = 0;
    for (int n = 1; n <= kFavoriteCount && slot == 0; ++n) {
        if (c_.favorite(n)->isChecked()) slot = n;
    }
    if (slot == 0) {
        showError(QStringLiteral("保存する番号を選択してください"));
        return;
    }
    TFavorite favorite;
    favorite.Mode = c_.ModeSw->ItemIndex();
    favorite.Speed = c_.Speed->value();
    favorite.Ratio = c_.Ratio->currentIndex();
    favorite.DotSpace = c_.DotSpace->currentIndex();
    favorite.DashSpace = c_.DashSpace->currentIndex();
    favorite.Reverse = c_.ReverseSw->isChecked();
    FavoriteAry_[slot - 1] = favorite;
    // Written at once: a favourite survives even a run that ends without a proper close.
    SaveFavorite(IniFilename_, slot, favorite);
}

}  // namespace orvex
