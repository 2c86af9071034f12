#pragma once
// A drop-down list that a screen reader finds by its own name (see named_list_accessible.h):
// the lists of the windows' forms are promoted to it, so that the mark is there before the
// form gives the list its name and entries (the first announcement fixes the interface).

#include <QComboBox>

namespace orvex {

class NamedList : public QComboBox {
    Q_OBJECT
public:
    explicit NamedList(QWidget* parent = nullptr);
};

}  // namespace orvex
