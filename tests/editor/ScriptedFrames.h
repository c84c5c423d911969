#pragma once
// A scripted run of editor frames, the same for every drawing surface: a live scope moving
// on, a knob dragged, the mode changed, a menu opened and closed over an unchanged editor,
// the feed pausing and resuming, and a few edits. A surface's kept picture, redrawn where
// each frame changed, must equal a complete paint of the same frame pixel for pixel.

#include <cmath>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "editor/EditorPaint.h"
#include "parameters/ParameterTable.h"
#include "parameters/ValueConversion.h"
#include "scope/ScopeCapture.h"

namespace zavo::nimbeleditor::testing {

// A live scope history whose newest records move with `phase`.
inline std::unique_ptr<nimbelscope::ScopeSnapshot> scopeAt(int phase, std::uint32_t count = 512) {
  auto snapshot = std::make_unique<nimbelscope::ScopeSnapshot>();
  snapshot->recordCount = count;
  for (std::uint32_t i = 0; i < count; ++i) {
    auto& r = snapshot->records[i];
    const float s = std::sin(float(i + std::uint32_t(phase) * 7) * 0.05f);
    r.keyMin = -std::abs(s), r.keyMax = std::abs(s), r.keyLevel = std::abs(s);
    r.inputMin = -0.5f, r.inputMax = 0.5f, r.outputMin = -0.4f * std::abs(s), r.outputMax = 0.4f;
    r.gainMin = 0.5f + 0.4f * s, r.gainMax = 0.9f;
    r.recordIndex = i + 1 + std::uint64_t(phase);
  }
  return snapshot;
}

struct ScriptedFrame {
  nimbellab::ParameterValues values = nimbellab::defaultParameterValues();
  int phase = 0;
  std::uint32_t scopeCount = 512;
  int selectedPoint = 1;
  bool undoEmpty = true;
  bool feedPaused = false;  // the scope's history stopped changing a while ago
};

inline ScriptedFrame withValue(ScriptedFrame frame, int index, float plain) {
  frame.values[std::size_t(index)] = nimbellab::toNormalized(index, plain);
  return frame;
}

// What the view hands the paint for the frame, in a window of width x height pixels.
inline PaintInput inputFor(const ScriptedFrame& frame, int width, int height, const nimbelscope::ScopeSnapshot* scope,
                           const EditorImages& images) {
  PaintInput input;
  input.viewWidth = width;
  input.viewHeight = height;
  input.values = frame.values;
  input.scopeSnapshot = scope;
  input.scopeReceived = scope != nullptr;
  input.scopeConnected = true;
  input.nowTickMs = 1000;
  input.lastScopeChangeTickMs = frame.feedPaused ? 1 : 1000;
  input.selectedPoint = frame.selectedPoint;
  input.undoEmpty = frame.undoEmpty;
  input.images = images;
  return input;
}

struct ScriptStep {
  std::string what;
  std::function<ScriptedFrame(const ScriptedFrame&)> change;
};

// The script starts from Kick mode (the scope shown). `scopeTicks` frames of a moving scope
// come first, long enough for the frames' unchanging beginning to be kept.
inline std::vector<ScriptStep> scriptedSteps(int scopeTicks = 12) {
  using namespace nimbellab;
  std::vector<ScriptStep> steps = {
      {"scope moves on", [](const ScriptedFrame& f) { ScriptedFrame n = f; n.phase += 3; return n; }},
      {"scope moves on again", [](const ScriptedFrame& f) { ScriptedFrame n = f; n.phase += 1; return n; }},
  };
  // The reduction readout above the scope changes now and then meanwhile.
  for (int tick = 0; tick < scopeTicks; ++tick)
    steps.push_back({"scope keeps moving", [](const ScriptedFrame& f) {
                       ScriptedFrame n = f;
                       n.phase += 1 + n.phase % 5;
                       return n;
                     }});
  for (const float depth : {20.0f, 16.5f, 12.5f})
    steps.push_back({"depth knob dragged to " + std::to_string(depth), [depth](const ScriptedFrame& f) {
                       ScriptedFrame n = withValue(f, kDepth, depth);
                       n.phase += 1;
                       return n;
                     }});
  steps.insert(steps.end(), {
      {"knob let go: undo becomes available", [](const ScriptedFrame& f) { ScriptedFrame n = f; n.undoEmpty = false; return n; }},
      {"a menu opens over the editor", [](const ScriptedFrame& f) { return f; }},
      {"the menu closes", [](const ScriptedFrame& f) { return f; }},
      {"the feed pauses", [](const ScriptedFrame& f) { ScriptedFrame n = f; n.feedPaused = true; return n; }},
      {"the paused scope stays", [](const ScriptedFrame& f) { return f; }},
      {"the feed goes on", [](const ScriptedFrame& f) { ScriptedFrame n = f; n.feedPaused = false; n.phase += 2; return n; }},
      {"scope empties", [](const ScriptedFrame& f) { ScriptedFrame n = f; n.scopeCount = 0; return n; }},
      {"mode changes to Sync", [](const ScriptedFrame& f) { return withValue(f, kMode, 0.0f); }},
      {"multi-point on", [](const ScriptedFrame& f) { return withValue(f, kPatternEnabled, 1.0f); }},
      {"another point selected", [](const ScriptedFrame& f) { ScriptedFrame n = f; n.selectedPoint = 2; return n; }},
      {"mode changes to Live", [](const ScriptedFrame& f) { ScriptedFrame n = withValue(f, kLiveDucking, 1.0f); n.scopeCount = 512; return n; }},
  });
  return steps;
}

inline ScriptedFrame firstScriptedFrame() { return withValue(ScriptedFrame{}, nimbellab::kMode, 1.0f); }

}  // namespace zavo::nimbeleditor::testing
