#pragma once
// The editor view a host opens: the plug view with its size rules and life cycle, the
// frame timer that follows the controller's session and the processor's scope, the mouse,
// wheel and key handling, point editing, undo/redo and the popup menus. Everything here is
// free of any window system; the window itself is the ViewPlatform of the build.
//
// Coordinates: the host sees physical pixels (getSize, onSize, resizeView). The host's
// content scale factor multiplies them; the editor's own width (editorWidth, persisted
// with the session, 560..1680) is in unscaled units, and every hit-test runs on the
// 1120 x 776 logical canvas whatever the pixel size.
//
// All calls come from the host's user-interface thread. No exception leaves the view.

#include <array>
#include <atomic>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "controller/EditorDelegate.h"
#include "controller/SessionAccess.h"
#include "editor/DrawingSurface.h"
#include "editor/EditorModel.h"
#include "editor/EditorPaint.h"
#include "editor/ViewPlatform.h"
#include "engine/EnvelopeShape.h"
#include "parameters/ParameterTable.h"
#include "scope/ScopeCapture.h"
#include "state/ControllerState.h"
#include "vst3/view.h"

namespace zavo::nimbeleditor {

inline constexpr int kFramePeriodMs = 33;
inline constexpr std::size_t kUndoDepth = 64;

class RackWindowsView final : public vst3::IPlugView,
                              public vst3::IPlugViewContentScaleSupport,
                              private ViewEvents {
public:
  // One reference for the caller; null when the view or its platform cannot be made. The
  // view holds one controller reference (through the delegate) for its whole life.
  static RackWindowsView* create(Delegate& delegate, ViewPlatformFactory platformFactory) noexcept;

  RackWindowsView(const RackWindowsView&) = delete;
  RackWindowsView& operator=(const RackWindowsView&) = delete;

  // --- FUnknown ---
  vst3::tresult VST3_API queryInterface(const vst3::TUID iid, void** obj) noexcept override;
  vst3::uint32 VST3_API addRef() noexcept override;
  vst3::uint32 VST3_API release() noexcept override;

  // --- IPlugView ---
  vst3::tresult VST3_API isPlatformTypeSupported(vst3::FIDString type) noexcept override;
  vst3::tresult VST3_API attached(void* parent, vst3::FIDString type) noexcept override;
  vst3::tresult VST3_API removed() noexcept override;
  vst3::tresult VST3_API onWheel(float distance) noexcept override;
  vst3::tresult VST3_API onKeyDown(vst3::char16 key, vst3::int16 keyCode, vst3::int16 modifiers) noexcept override;
  vst3::tresult VST3_API onKeyUp(vst3::char16 key, vst3::int16 keyCode, vst3::int16 modifiers) noexcept override;
  vst3::tresult VST3_API getSize(vst3::ViewRect* size) noexcept override;
  vst3::tresult VST3_API onSize(vst3::ViewRect* newSize) noexcept override;
  vst3::tresult VST3_API onFocus(vst3::TBool state) noexcept override;
  vst3::tresult VST3_API setFrame(vst3::IPlugFrame* frame) noexcept override;
  vst3::tresult VST3_API canResize() noexcept override;
  vst3::tresult VST3_API checkSizeConstraint(vst3::ViewRect* rect) noexcept override;

  // --- IPlugViewContentScaleSupport ---
  // A finite factor in [0.5, 4]; anything else is refused with kInvalidArgument.
  vst3::tresult VST3_API setContentScaleFactor(vst3::ScaleFactor factor) noexcept override;

  // --- Read-only views of the state, for the platform layers' tests and tools ---
  // The playing slot's history.
  std::size_t undoDepth() const { return histories[std::size_t(activeSlot)].undo.size(); }
  std::size_t redoDepth() const { return histories[std::size_t(activeSlot)].redo.size(); }
  int selectedPointIndex() const { return selectedPoint; }
  bool isDragging() const { return dragging; }
  const nimbelcompat::EditorUiState& editorUiState() const { return uiState; }
  float contentScaleFactor() const { return contentScale; }
  const PixelRect& canvasPlacement() const { return canvasRect; }
  bool hasScopeSnapshot() const { return scopeReceived; }
  std::uint64_t scopeChangeTickMs() const { return lastScopeChangeTick; }

private:
  RackWindowsView(Delegate& delegate) noexcept;
  ~RackWindowsView();

  // --- ViewEvents (the platform reports) ---
  void onButtonDownPixels(int pixelX, int pixelY, bool isRight, bool isDouble) override;
  void onPointerMovePixels(int pixelX, int pixelY) override;
  void onButtonUp() override;
  void onCaptureLost() override;
  bool onWindowKeyDown(int keyCode) override;
  void onWheelPixels(int delta, int pixelX, int pixelY) override;
  void onFrameTick() override;
  void onPaint(DrawingSurface& surface, int pixelWidth, int pixelHeight) override;
  void onWindowDestroyed() override;

  // --- Size (RackWindowsView.cpp) ---
  int pixelsFor(int units) const;
  int unitsFor(int pixels) const;
  vst3::ViewRect pixelRectForWidth(int editorWidth) const;
  vst3::ViewRect wantedRect() const { return pixelRectForWidth(int(uiState.editorWidth)); }
  PixelRect canvasIn(int windowWidth, int windowHeight) const;
  void setViewRect(const vst3::ViewRect& rect);
  void refitCanvas();
  void showInWindow();
  void askHostFor(const vst3::ViewRect& size, int keptWidth);
  void askHostForWidth(int editorWidth) { askHostFor(pixelRectForWidth(editorWidth), editorWidth); }
  void askHostAtAttach();
  void askForFittedSize();
  void forgetUnansweredRequest();
  PointF toLogical(int pixelX, int pixelY) const;
  void invalidate();

  // --- Life cycle, session and timer (RackWindowsView.cpp) ---
  bool createResources();
  void releaseResources();
  void detach();
  void syncFromSession(bool allowResize);
  void adoptNewSession();
  void followSlots(const nimbelsession::SessionSnapshot& read);
  void saveUiState();
  void storeUiState();
  void onFrameTimer();
  void pollScope();
  PaintInput currentPaintInput(int pixelWidth, int pixelHeight);

  // --- Pointer and keys (ViewInteraction.cpp) ---
  void onButtonDown(float x, float y, bool isRight, bool isDouble);
  bool clickHeader(float x, float y, bool isRight, const ParameterValues& v, EditorMode mode);
  bool clickWorkflow(float x, float y, bool isRight, const ParameterValues& v, EditorMode mode);
  bool clickLowerPanel(float x, float y, const ParameterValues& v, EditorMode mode);
  bool clickKnob(float x, float y, bool isRight, bool isDouble, const ParameterValues& v);
  void onPointerMove(float x, float y);
  void beginDrag(int first, int second);
  // slotValues: what the dragged slot holds now, when it no longer plays (a switch came
  // during the drag); null: the playing values.
  void endDrag(bool releaseCapture, const ParameterValues* slotValues = nullptr);
  void endGesture(bool releaseCapture);  // the button up, a lost capture or focus
  void onWheelStep(int delta, float x, float y);
  bool onKey(int keyCode);

  // --- Menus (ViewInteraction.cpp) ---
  using MenuAction = void (RackWindowsView::*)(int chosenItem);
  void showPopupMenu(std::vector<std::string> items, RectF anchor, int checkedItem, MenuAction action);
  void showZoomMenu();
  void showPresetMenu();
  void showDivisionMenu(const ParameterValues& v);
  void showGridMenu(RectF anchor, bool forPoints);
  void onZoomChosen(int item);
  void onPresetChosen(int item);
  void onDivisionChosen(int item);
  void onSyncGridChosen(int item);
  void onPointGridChosen(int item);

  // --- Editing (ViewEditing.cpp) ---
  bool commitValues(const ParameterValues& target, bool recordUndo);
  bool sessionRecordReadable();
  bool sessionMovedOn();
  bool sessionStampStillCurrent();
  void setParameterPlain(int index, float plain);
  float constrainValue(const ParameterValues& v, int index, float normalized) const;
  bool adoptHoldAndReturnInEffect(const ParameterValues& v);
  void pushUndo(const ParameterValues& previous, const ParameterValues* slotValues = nullptr);
  struct SlotHistory;
  void recordStep(SlotHistory& history, const ParameterValues& previous, const ParameterValues& current);
  void undo(const ParameterValues& atClick);
  void redo(const ParameterValues& atClick);
  void addPoint(float time);
  void removeSelectedPoint();
  void cycleSelectedSegment();
  void writeBackPoints(ParameterValues v, const nimbellab::MultiPointEnvelope& block, int newSelection);
  void onGraphButtonDown(float x, float y, bool isRight, bool isDouble, const ParameterValues& v);
  void beginHandleDrag(int handle, const ParameterValues& v);
  void onGraphDrag(float x, float y, const ParameterValues& v);
  RectF dragGraphRect(bool multiPoint) const;

  std::atomic<vst3::uint32> referenceCount{1};
  Delegate& delegate;
  nimbelsession::Access* sessionAccess = nullptr;
  std::unique_ptr<ViewPlatform> platform;
  vst3::IPlugFrame* plugFrame = nullptr;
  vst3::ViewRect viewRect{0, 0, 1120, 776};  // pixels, as the host sees the view
  // Where the canvas lies in the window: all of it, unless the host gave the window another
  // shape without asking (then the largest canvas that fits, centred).
  PixelRect canvasRect{0, 0, 1120, 776};
  // A window of another shape: the size that fits the canvas is asked of the host once the
  // window's size has settled, once for each such size, and never more than a few times in
  // a row without an answer of the right shape (a host answering with other odd sizes).
  vst3::ViewRect fitAskedFor{};  // the window size the last request was about
  int fitSettlingTicks = 0;      // ticks until the request; 0: none waits
  int fitRequestsUnanswered = 0;
  float contentScale = 1.0f;
  // Our own size request: the editor width it is about, kept as the stored width when the
  // host answers with another size (a window that cannot shrink or grow keeps the user's
  // choice for the next open), until its answer arrives or a few ticks pass without one.
  int requestedWidth = 0;  // 0: no request waits for its answer
  int requestTicks = 0;
  // Inside resizeView: a host answering with another scale factor asks nothing itself; the
  // request that follows it is made, once, when the running one returns.
  bool inResizeRequest = false;
  bool askAgainAfterRequest = false;

  // The logos, taken in attached. The textures are the module's own (editor/Textures.h),
  // made (or found made) in attached and shared with every view.
  EditorImage productLogo, makerLogo;

  // Scope state filled by the timer. The poll buffer keeps the large snapshot off the stack.
  nimbelscope::ScopeSnapshot scopeSnapshot{};
  nimbelscope::ScopeSnapshot scopePoll{};
  float scopeSampleRate = 48000.0f;
  bool scopeReceived = false;
  std::uint64_t lastScopeStamp = 0;
  std::uint64_t lastScopeChangeTick = 0;
  PaintInputMemory lastPainted;  // what the last paint read

  // Interaction.
  bool dragging = false;
  int dragParameter = -1;
  int dragSecondParameter = -1;
  EditorMode dragMode = EditorMode::Sync;
  int selectedPoint = 1;
  int dragHandle = -1;
  bool dragInStrip = false;
  bool dragMultiPoint = false;  // a graph drag moves multi-point points, not sync handles
  float dragStartY = 0.0f;
  float dragStartValue = 0.0f;
  PointF dragGrabOffset{};  // from the pointer to the grabbed handle's centre, logical units
  ParameterValues dragOrigin{};

  // History: full snapshots, newest last, one pair per A/B slot (0 = A, 1 = B), so that no
  // undo step ever carries one slot's values into the other. The playing slot's pair is in
  // use; the stored slot's waits for the switch back. Lives in the view only.
  struct SlotHistory {
    std::vector<ParameterValues> undo, redo;
  };
  std::array<SlotHistory, 2> histories;
  std::vector<ParameterValues>& undoStack() { return histories[std::size_t(activeSlot)].undo; }
  std::vector<ParameterValues>& redoStack() { return histories[std::size_t(activeSlot)].redo; }

  // Session.
  nimbelcompat::EditorUiState uiState{};
  nimbelsession::SessionSnapshot sessionRead{};  // scratch for every read of the record
  std::uint64_t sessionStamp = 0;
  int activeSlot = 0;                            // the playing slot as last read
  std::array<std::uint64_t, 2> seenSlotCopies{};  // the record's copy counts as last read
  bool suppressUiStateWrite = false;
};

// Makes the editor view for createView with this build's window system; null on failure.
vst3::IPlugView* createEditorView(Delegate& delegate, ViewPlatformFactory platformFactory) noexcept;

}  // namespace zavo::nimbeleditor
