// The wizard as an assistive technology finds it: the page described from
// the widgets it already has, and a button pressed on request, answering in
// the next widget pass as a click does. Nothing here runs unless a back-end
// asks through the provider the application registers.
#pragma once

#include <cstdint>

#include "platform/accessibility.h"

class InstallerApp;

namespace accessible {

// Registers the application as the accessibility provider; nullptr withdraws
// it (the application's destructor).
void offer(InstallerApp* app);

// The page as it was last laid out: the window titled by the window title;
// the title block (title, version line), the page's texts as laid out, the
// progress bar while installing, then the text box and the buttons in
// reading order; with what a reader hears of them (platform/accessibility.h:
// the names, the text box's caret, the window's description, the page's
// announcement). `nodeSlots`, when given, receives each node's widget slot
// (-1 for texts drawn without a widget).
void describe(const InstallerApp& app, platform::AccessibleTree& tree, int8_t* nodeSlots = nullptr);

// Node `index` of the page showing `pageSerial` (AccessibleTree::pageSerial),
// while that showing lasts: an available button gets a forced click for the
// next widget pass; false for anything else, and for any node once the page
// has changed.
bool press(InstallerApp& app, uint32_t pageSerial, int index);

}  // namespace accessible
