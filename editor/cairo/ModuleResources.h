#pragma once
// What the editor needs once per module rather than once per view: the private fonts (see
// PrivateFonts::ofThisModule), the textures (editor/Textures.h) and the two logos decoded
// from the module's PNG bytes.

#include "editor/DrawingSurface.h"

namespace zavo::nimbeleditor::cairo {

// The logos, decoded on first use and kept while the module is loaded (invalid when the
// bytes cannot be decoded).
const EditorImage& moduleProductLogo();
const EditorImage& moduleMakerLogo();

// Starts loading the private fonts on a thread of its own, once per module, while the first
// view that opens makes its window, its logos and its textures; its first paint waits for
// what is not done yet. Harmless to call again.
void prepareFontsInBackground() noexcept;

}  // namespace zavo::nimbeleditor::cairo
