#pragma once
// DisplayProbe: whether the display Qt would connect to can be reached,
// checked before the QApplication is made (Qt ends the process when it
// cannot connect, which the host could not report or work around).
//
// X11 (DISPLAY ":N", "unix:N", "host:N", with an optional ".screen"): the
// server's local socket (file or abstract) or TCP port 6000 + N answers.
// A Wayland session or another Qt platform plugin chosen through
// QT_QPA_PLATFORM is taken as reachable (Qt reports its own errors there).

#include <string>

namespace frontends::qt {

// True when a display can be reached; otherwise false with the reason.
bool DisplayReachable(std::string* why);

}  // namespace frontends::qt
