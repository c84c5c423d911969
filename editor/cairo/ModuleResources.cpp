#include "editor/cairo/ModuleResources.h"

#include <mutex>
#include <thread>

#include "editor/Textures.h"
#include "editor/cairo/PngImage.h"
#include "editor/cairo/PrivateFonts.h"
#include "editor/resources/LogoImages.h"

namespace zavo::nimbeleditor::cairo {

namespace {

EditorImage decodedLogo(std::span<const std::uint8_t> png, std::uint64_t identity) {
  EditorImage image = decodePng(png);
  image.identity = identity;
  return image;
}

// The thread that makes the resources; waited for when the module's statics go.
struct Preparation {
  std::thread thread;
  ~Preparation() {
    if (thread.joinable()) thread.join();
  }
};

}  // namespace

const EditorImage& moduleProductLogo() {
  static const EditorImage logo = decodedLogo(productLogoPng(), kProductLogoIdentity);
  return logo;
}

const EditorImage& moduleMakerLogo() {
  static const EditorImage logo = decodedLogo(makerLogoPng(), kMakerLogoIdentity);
  return logo;
}

void prepareInBackground() noexcept {
  static std::once_flag started;
  try {
    std::call_once(started, [] {
      static Preparation preparation;
      // All are statics made once, by whichever thread asks first: one that asks while
      // another makes it waits. The logos come first, as a view needs them when it
      // attaches, then the fonts, which its first paint needs; a view that attaches
      // meanwhile makes the textures itself (in the opposite order), so that both threads
      // work until its first paint. The thread makes those it gets to first.
      preparation.thread = std::thread([] {
        moduleMakerLogo();
        moduleProductLogo();
        PrivateFonts::ofThisModule();
        makeGrainTexture50();
        makeGrainTexture18();
        makeGrainTexture65();
        makeKnobFaceTexture();
      });
    });
  } catch (...) {
    // No thread: the first view makes them itself.
  }
}

}  // namespace zavo::nimbeleditor::cairo
