#pragma once
// The editor scenes the paint benchmarks draw, the same on every drawing platform: the
// complete paints of a Sync and a Live editor, and the frames an open editor paints while
// audio plays.
#include <algorithm>
#include <cmath>
#include <cstdint>
#include <memory>
#include <vector>

#include "editor/EditorPaint.h"
#include "editor/EditorPicture.h"
#include "parameters/ValueConversion.h"
#include "state/ControllerState.h"

namespace benchscenes {

using namespace zavo;
using namespace zavo::nimbeleditor;

struct PaintScene {
  nimbelcompat::SessionRecord session = nimbelcompat::defaultSessionRecord();
  nimbelscope::ScopeSnapshot scope{};
  PaintInput input;
};

// Sync mode, the defaults, with the other slot's envelope drawn as the dashed reference.
inline void setUpSyncWithReference(PaintScene& scene) {
  scene.input.values = nimbellab::defaultParameterValues();
  scene.session.uiState.showReference = 1;
  scene.input.uiState = scene.session.uiState;
  scene.input.session = &scene.session;
  scene.input.scopeReceived = true;
  scene.input.scopeSnapshot = &scene.scope;
}

// Live mode with 512 records of a kick-like key, a ducked pad and the applied gain.
inline void setUpLiveWithFullScope(PaintScene& scene) {
  scene.input.values = nimbellab::defaultParameterValues();
  scene.input.values[nimbellab::kLiveDucking] = 1.0f;
  for (std::uint32_t i = 0; i < nimbelscope::kScopeCapacity; ++i) {
    auto& record = scene.scope.records[i];
    const float beat = float(i % 120) / 120.0f;
    const float kick = std::exp(-8.0f * beat);
    const float pad = 0.5f * std::sin(float(i) * 0.37f);
    const float gain = 1.0f - 0.8f * kick;
    record.keyMin = -kick;
    record.keyMax = kick;
    record.inputMin = pad - 0.2f;
    record.inputMax = pad + 0.2f;
    record.outputMin = (pad - 0.2f) * gain;
    record.outputMax = (pad + 0.2f) * gain;
    record.gainMin = gain;
    record.gainMax = gain;
    record.recordIndex = i + 1;
  }
  scene.scope.recordCount = nimbelscope::kScopeCapacity;
  scene.input.scopeSnapshot = &scene.scope;
  scene.input.scopeReceived = true;
  scene.input.scopeConnected = true;
}

// A scene set up for a view `width` pixels wide, with the editor's images.
inline std::unique_ptr<PaintScene> sceneFor(int width, void (*setUp)(PaintScene&), const EditorImages& images) {
  auto scene = std::make_unique<PaintScene>();
  setUp(*scene);
  scene->input.images = images;
  scene->input.viewWidth = width;
  scene->input.viewHeight = pictureHeightFor(width);
  return scene;
}

// The frames an open editor paints while audio plays: every 33 ms the scope history has
// moved on by 33 one-millisecond records (a kick-like key every 500 ms, a pad ducked by
// it). Kick mode shows the scope; Sync mode the envelope, with the reduction readout and
// the meters moving.
class LiveFrames {
public:
  static constexpr int kFrames = 64, kRecordsPerFrame = 33;

  LiveFrames(int width, float mode, const EditorImages& images)
      : history_(nimbelscope::kScopeCapacity + kFrames * kRecordsPerFrame),
        scene_(sceneFor(width, [](PaintScene&) {}, images)) {
    for (std::size_t i = 0; i < history_.size(); ++i) {
      const float kick = std::exp(-8.0f * float(i % 500) / 500.0f);
      const float pad = 0.5f * std::sin(float(i) * 0.37f), gain = 1.0f - 0.8f * kick;
      auto& record = history_[i];
      record = {};
      record.keyMin = -kick, record.keyMax = kick;
      record.inputMin = pad - 0.2f, record.inputMax = pad + 0.2f;
      record.outputMin = (pad - 0.2f) * gain, record.outputMax = (pad + 0.2f) * gain;
      record.gainMin = gain, record.gainMax = gain;
      record.recordIndex = i + 1;
    }
    PaintInput& input = scene_->input;
    input.values = nimbellab::defaultParameterValues();
    input.values[nimbellab::kMode] = nimbellab::toNormalized(nimbellab::kMode, mode);
    input.scopeSnapshot = &scene_->scope;
    input.scopeReceived = input.scopeConnected = true;
    scene_->scope.recordCount = nimbelscope::kScopeCapacity;
  }

  // The input of the next frame (the history 33 ms on, the clock too).
  PaintInput& next() {
    std::copy_n(history_.begin() + frame_ * kRecordsPerFrame, nimbelscope::kScopeCapacity,
                scene_->scope.records.begin());
    scene_->input.nowTickMs = scene_->input.lastScopeChangeTickMs = 1000 + 33 * std::uint64_t(frame_);
    frame_ = (frame_ + 1) % kFrames;
    return scene_->input;
  }

private:
  std::vector<nimbelscope::ScopeRecord> history_;
  std::unique_ptr<PaintScene> scene_;
  int frame_ = 0;
};

}  // namespace benchscenes
