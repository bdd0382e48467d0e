#pragma once
// The faces every text of the game draws with, screen and world alike:
// DejaVuSans (Latin, Greek, Cyrillic), then Noto Sans Arabic, in both
// weights. Loaded into the TextShaper once per process.

namespace zb {

/// Loads the chain when the shaper has no face yet; a shipped file that is
/// missing or damaged logs one line and the system's copy (main faces) or
/// the next face takes its place. False when no regular face could load.
bool EnsureFontChain();

}  // namespace zb
