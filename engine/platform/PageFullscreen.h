#pragma once
// Fullscreen where the host page owns it (the browser build): the browser
// grants it only while a tap, click or key press of the player's is recent,
// and the player can leave it at any time (Esc, the browser's own controls).
// Elsewhere the window system does it and Window uses SDL.
// native/ and web/PageFullscreen.cpp.

namespace zb::PageFullscreen {

/// Fullscreen is the page's to grant here.
bool Handled();
/// Asks for fullscreen (or leaves it). False when the request cannot be made
/// now: no recent gesture, or the browser has no fullscreen. The browser may
/// still refuse later; Active() tells.
bool Request(bool on);
/// The page is fullscreen now.
bool Active();

}  // namespace zb::PageFullscreen
