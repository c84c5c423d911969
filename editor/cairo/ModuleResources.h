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

// Starts making all of it on a thread of its own, once per module, so that the first editor
// a user opens does not wait for it; whatever a view needs before the thread is done it
// waits for (or makes itself). Harmless to call again.
void prepareEditorResourcesInBackground() noexcept;

}  // namespace zavo::nimbeleditor::cairo
