#include "ui/controls/named_list.h"

#include "ui/controls/named_list_accessible.h"

namespace orvex {

NamedList::NamedList(QWidget* parent) : QComboBox(parent) { MarkNamedList(this); }

}  // namespace orvex
