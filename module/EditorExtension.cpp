// Chooses the editor layer's controller extension for this build. The module is the one
// place that links both the controller and the editor, so the choice lives here.
#if __has_include("controller/Controller.h")
#include "module/PluginController.h"

#ifdef NIMBEL_EDITOR_PICTURE
#include "editor/cairo/OffscreenPicture.h"
#include "editor/cairo/PrivateFonts.h"
#endif
#ifdef NIMBEL_EDITOR_VIEW
#include "editor/RackWindowsView.h"
#endif


namespace nimbelmodule {

#ifdef NIMBEL_EDITOR_PICTURE
namespace {
// The module links Cairo, Pango and so GLib, which cannot be unloaded: pin it at load.
__attribute__((constructor)) void keepModuleLoaded() { zavo::nimbeleditor::cairo::keepThisModuleLoaded(); }
}  // namespace
#endif

zavo::nimbeleditor::ControllerExtension editorExtension() noexcept {
#ifdef NIMBEL_EDITOR_PICTURE
    return &zavo::nimbeleditor::cairo::answerEditorPicture;
#else
    return nullptr;
#endif
}

#ifdef NIMBEL_EDITOR_VIEW
namespace {
vst3::IPlugView* createNativeEditorView(zavo::nimbeleditor::Delegate& delegate) noexcept {
    return zavo::nimbeleditor::createEditorView(delegate, &zavo::nimbeleditor::createNativeViewPlatform);
}
}  // namespace
#endif

zavo::nimbeleditor::EditorViewFactory editorViewFactory() noexcept {
#ifdef NIMBEL_EDITOR_VIEW
    return &createNativeEditorView;
#else
    return nullptr;
#endif
}

}  // namespace nimbelmodule
#endif
