// Favourites: recalling an empty slot, storing with and without a slot chosen, recalling a
// stored one.

#include <QCheckBox>
#include <QComboBox>
#include <QRadioButton>
#include <QScrollBar>

#include "domain/files/main_settings.h"
#include "ui/main_window/orvex_form_fixture.h"
#include "ui/main_window/radio_group.h"

namespace orvex::test {
namespace {

// The refusal must come before any write: the settings file does not exist afterwards, which also
// means that start() alone creates none.
TEST_F(OrvexFormTest, MwWithoutChosenSlotAsksForOneAndWritesNothing) {
    start();
    form->FavoriteSwClick();
    EXPECT_EQ(messages, QStringList{QStringLiteral("保存する番号を選択してください")});
    EXPECT_FALSE(QFile::exists(ini()));
}

TEST_F(OrvexFormTest, EmptySlotThenMwStoresAndRecallRestores) {
    start();
    c().favorite2->click();
    EXPECT_EQ(messages, QStringList{QStringLiteral("登録されていません")});
    // The slot stays selected although it is empty; the later FavoriteSwClick() relies on this to
    // know where to store.
    EXPECT_TRUE(c().favorite2->isChecked());

    c().ModeSw->setItemIndex(2);
    c().Speed->setValue(77);
    SetListIndex(c().Ratio, 3);
    SetListIndex(c().DotSpace, 2);
    SetListIndex(c().DashSpace, 7);
    c().ReverseSw->setChecked(true);
    form->FavoriteSwClick();
    // Still only the message from the empty slot: a successful store is silent.
    EXPECT_EQ(messages.size(), 1);

    const QStringList written = iniEntries();
    // Lists are stored by index, not by text, and the reverse box as 1. Comparing all entries also
    // proves that no other section was written.
    EXPECT_EQ(written, (QStringList{"Favorite2/MODE=2", "Favorite2/Speed=77", "Favorite2/Ratio=3",
                                    "Favorite2/DotSpace=2", "Favorite2/DashSpace=7",
                                    "Favorite2/Reverse=1"}));
    // The array counts from 0 while the sections count from 1, so slot 2 is element 1.
    EXPECT_EQ(form->FavoriteAry()[1], (TFavorite{2, 77, 3, 2, 7, true}));

    // Move everything away, then recall slot 2.
    c().ModeSw->setItemIndex(0);
    c().Speed->setValue(40);
    SetListIndex(c().Ratio, 0);
    SetListIndex(c().DotSpace, 5);
    // An index of -1 leaves the list with nothing selected, so the recall must also work from that
    // state.
    SetListIndex(c().DashSpace, -1);
    c().ReverseSw->setChecked(false);
    c().favorite1->click();  // empty as well
    EXPECT_EQ(messages.size(), 2);
    link.calls.clear();
    c().favorite2->click();
    EXPECT_EQ(messages.size(), 2);
    EXPECT_EQ(c().ModeSw->ItemIndex(), 2);
    EXPECT_TRUE(c().Ratio->isEnabled());  // the mode rules ran
    EXPECT_EQ(c().Speed->value(), 77);
    // The stored indexes 3, 2 and 7 come back as the texts "3.6", "0.7" and "1.2".
    EXPECT_EQ(c().Ratio->currentText(), QStringLiteral("3.6"));
    EXPECT_EQ(c().DotSpace->currentText(), QStringLiteral("0.7"));
    EXPECT_EQ(c().DashSpace->currentText(), QStringLiteral("1.2"));
    EXPECT_TRUE(c().ReverseSw->isChecked());
    // Only the last call is checked, since restoring the controls one after another may pass
    // through mixed values; the final one must carry the complete slot.
    EXPECT_EQ(link.calls.last(), QStringLiteral("CalcKeyTiming 77 0.7 3.6 1.2"));
}

TEST_F(OrvexFormTest, StoredFavouritesAreReadAtShowAndOutOfRangeIndexesRecallEmpty) {
    // The file has to be written before start(), because the slots are read when the window is
    // shown.
    writeIni(
        "[Favorite3]\nMODE=1\nSpeed=45\nRatio=20\nDotSpace=-1\nDashSpace=4\nReverse=1\n"
        "[Favorite1]\nMODE=2\nSpeed=0\nRatio=1\n");
    start();
    c().favorite1->click();  // a speed of 0 marks the slot empty, whatever else it holds
    EXPECT_EQ(messages, QStringList{QStringLiteral("登録されていません")});
    c().favorite3->click();
    EXPECT_EQ(messages.size(), 1);
    EXPECT_EQ(c().ModeSw->ItemIndex(), 1);
    EXPECT_EQ(c().Speed->value(), 45);
    // Ratio=20 lies beyond the list and DotSpace=-1 before it; both end as no selection, while the
    // valid DashSpace=4 in the same slot is still applied as "0.9".
    EXPECT_EQ(c().Ratio->currentIndex(), -1);
    EXPECT_EQ(c().DotSpace->currentIndex(), -1);
    EXPECT_EQ(c().DashSpace->currentText(), QStringLiteral("0.9"));
    EXPECT_TRUE(c().ReverseSw->isChecked());
}

}  // namespace
}  // namespace orvex::test
