#pragma once
// Installs an accessibility factory with Qt once for the program's life, however many widgets
// ask for it: each widget type that brings its own accessible interface calls this from its
// constructor (or marking function) on the GUI thread, before Qt first asks for an interface.

#include <QAccessible>

namespace orvex {

template <QAccessible::InterfaceFactory Factory>
void InstallAccessibleFactoryOnce() {
    static const bool installed = (QAccessible::installFactory(Factory), true);
    (void)installed;
}

}  // namespace orvex
