// The Windows back-end's accessibility: the page's accessible tree
// (platform/accessibility.h) as Microsoft Active Accessibility shows it.
//
// The window's client area answers WM_GETOBJECT with an IAccessible of role
// client, named by the window title, whose children are simple elements in
// reading order: static texts, push buttons with the default action "Press",
// the folder as editable text and the install's bar as a progress bar; the
// text box is named by the lines that introduce it (the names a reader
// hears, as the tree gives them). After them comes one more child, an alert
// named by the page's announcement, on which a page change is announced
// (EVENT_SYSTEM_ALERT). The children's ids follow one another
// from a first id of the page's own, given by the client's IEnumVARIANT: an
// id kept from a page that is gone names nothing. Locations are screen
// pixels at the window's display scale. Once an assistive technology has
// asked, every frame compares the tree with the last one and sends the
// WinEvents.
#pragma once

#include <windows.h>

namespace msaa {

// WM_GETOBJECT for `window`, whose picture is shown at `scale` screen pixels
// per back-buffer pixel: true with the reply in `result` when the client
// object was asked for and the application describes itself; false when the
// message is the system's to answer.
bool answerGetObject(HWND window, WPARAM wParam, LPARAM lParam, int scale, LRESULT& result);

// After every frame: the events for what changed since the last frame, once
// WM_GETOBJECT has been answered; otherwise returns at once.
void sendEvents();

}  // namespace msaa
