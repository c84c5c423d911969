#pragma once
// A controller in a fake host: a host application that creates messages, a recording
// component handler, and helpers that build processor and controller states and read the
// controller's session back.

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "controller/Controller.h"
#include "parameters/ValueConversion.h"
#include "state/ControllerState.h"
#include "state/ProcessorState.h"
#include "support/FakeComponentHandler.h"
#include "support/FakeHost.h"
#include "support/MemoryStream.h"

namespace nimbeltest {

using nimbelmodule::Controller;
using zavo::nimbelcompat::SessionRecord;
using zavo::nimbelcompat::SessionSlotValues;
using zavo::nimbellab::ParameterValues;

inline SessionSlotValues slotOf(const ParameterValues& values) {
    SessionSlotValues slot{};
    std::copy_n(values.begin(), slot.size(), slot.begin());
    return slot;
}

// Every value quantized, as the controller stores values that come from outside.
inline ParameterValues quantized(ParameterValues values) {
    for (int i = 0; i < zavo::nimbellab::kParameterCount; ++i)
        values[i] = zavo::nimbellab::quantizeNormalized(i, values[i]);
    return values;
}

// Values distinct from the defaults in every parameter but labBypass (left at 0).
inline ParameterValues otherValues(float normalized = 0.8f) {
    ParameterValues values{};
    for (int i = 0; i < zavo::nimbellab::kParameterCount; ++i) values[i] = normalized;
    values[zavo::nimbellab::kLabBypass] = 0.0f;
    return quantized(values);
}

inline std::vector<uint8_t> parameterChunkBytes(const ParameterValues& values) {
    zavo::nimbelcompat::ParameterChunk chunk{};
    EXPECT_TRUE(zavo::nimbelcompat::encodeParameterChunk(values, chunk));
    return std::vector<uint8_t>(chunk.begin(), chunk.end());
}

inline std::vector<uint8_t> sessionChunkBytes(const SessionRecord& record) {
    zavo::nimbelcompat::SessionChunk chunk{};
    EXPECT_TRUE(zavo::nimbelcompat::encodeSessionChunk(record, chunk));
    return std::vector<uint8_t>(chunk.begin(), chunk.end());
}

class ControllerHarness : public ::testing::Test {
protected:
    ~ControllerHarness() override {
        if (controller != nullptr) controller->release();
        host->release();
    }

    // initialize with the host application, then the handler, as hosts do.
    void start() {
        ASSERT_EQ(controller->initialize(host), vst3::kResultOk);
        ASSERT_EQ(controller->setComponentHandler(&handler), vst3::kResultOk);
    }

    void releaseController() {
        controller->release();
        controller = nullptr;
    }

    vst3::IEditController* editController() const { return controller; }
    vst3::IConnectionPoint* connectionPoint() const { return controller; }
    zavo::nimbelsession::Access* access() const { return controller; }
    zavo::nimbeleditor::Delegate* delegate() const { return controller; }

    vst3::tresult applyComponentState(const std::vector<uint8_t>& bytes) {
        MemoryStream stream(bytes);
        return controller->setComponentState(&stream);
    }
    vst3::tresult applyControllerState(const std::vector<uint8_t>& bytes) {
        MemoryStream stream(bytes);
        return controller->setState(&stream);
    }

    zavo::nimbelsession::SessionSnapshot snapshot() const {
        zavo::nimbelsession::SessionSnapshot out;
        EXPECT_EQ(controller->getSessionRecord(&out), vst3::kResultOk);
        return out;
    }
    SessionRecord record() const { return snapshot().record; }
    uint64_t stamp() const { return snapshot().sessionStamp; }

    ParameterValues values() const {
        ParameterValues out{};
        controller->getParameterValues(&out);
        return out;
    }

    // The bytes the controller's getState writes.
    std::vector<uint8_t> savedControllerState() const {
        MemoryStream stream;
        EXPECT_EQ(controller->getState(&stream), vst3::kResultOk);
        return stream.bytes();
    }

    // The handler outlives the controller, which is released first.
    RecordingComponentHandler handler;
    FakeHostApplication* host = new FakeHostApplication;
    Controller* controller = new Controller;
};

}  // namespace nimbeltest
