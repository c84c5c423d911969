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

// Starts decoding the logos, loading the private fonts and making the textures on a thread
// of its own, once per module, while the first view that opens gets ready (and its host
// makes its own window); a view that needs one the thread has not begun makes it itself,
// one the thread is making it waits for. Harmless to call again.
void prepareInBackground() noexcept;

}  // namespace zavo::nimbeleditor::cairo
