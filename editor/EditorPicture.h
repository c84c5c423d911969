#pragma once
// IEditorPicture: the editor's picture without a window. The plug-in's controller answers
// this interface to queryInterface (where the build can paint off-screen, i.e. on Linux),
// so that a command-line host can save what the editor shows without linking the plug-in's
// code. It is an interface of this plug-in only, not part of VST 3; hosts never ask for it.
//
// Interface ID 990FCDE9 1EDA4AC5 80E87077 463D76B1. Slots after FUnknown's three: paint.

#include "vst3/base.h"

namespace zavo::nimbeleditor {

// From the narrowest editor to the widest one on a display of twice the usual density
// (content scale 2, as the bundle's 2x snapshot shows it).
inline constexpr vst3::int32 kPictureMinWidth = 560;
inline constexpr vst3::int32 kPictureMaxWidth = 2 * 1680;

// The view's height for a width: round(width * 776 / 1120), half away from zero.
constexpr vst3::int32 pictureHeightFor(vst3::int32 width) {
    return static_cast<vst3::int32>((static_cast<long long>(width) * 776 * 2 + 1120) / (2 * 1120));
}

class IEditorPicture : public vst3::FUnknown {
public:
    static constexpr vst3::InterfaceId kIid = vst3::makeId(0x990FCDE9, 0x1EDA4AC5, 0x80E87077, 0x463D76B1);

    // Paints the editor as an open view of `width` x pictureHeightFor(width) pixels would
    // show it now: the controller's current values, A/B session and editor settings, and
    // the scope history the processor holds (fetched through the processor connection).
    // `pixels` receives 32-bit words 0xAARRGGBB (premultiplied alpha; the picture is
    // opaque), `rowWords` words apart from row to row.
    // kInvalidArgument for a null buffer, a width outside 560..3360, another height, or
    // rowWords < width; kResultFalse when drawing could not start.
    virtual vst3::tresult VST3_API paint(vst3::int32 width, vst3::int32 height, vst3::uint32* pixels,
                                         vst3::int32 rowWords) = 0;  // slot 3

protected:
    ~IEditorPicture() = default;
};

}  // namespace zavo::nimbeleditor
