#pragma once
// The generic edit controller: owns the controller-side copy of the normalized parameter
// values, answers the host's parameter queries, keeps the host's component handler and
// brackets every user edit with beginEdit / performEdit / endEdit.
//
// Model is the parameter table type (HostParameters); the values, conversions and texts
// come from ValueConversion.h. The state entry points use the parameter chunk codec of
// state/ProcessorState.h, so whoever instantiates this template links nimbel_state.
//
// Every call into the handler goes through a temporary reference, so a handler that the
// host replaces from inside one of its own calls stays alive until that call returns, and
// the result of such a call is trusted only if the handler is still the stored one.

#include <array>
#include <atomic>
#include <cmath>
#include <concepts>
#include <cstddef>
#include <cstdint>
#include <cstring>

#include "parameters/CountedRef.h"
#include "parameters/ParameterTable.h"
#include "parameters/ValueConversion.h"
#include "state/ProcessorState.h"
#include "vst3/editcontroller.h"

namespace zavo::foundation {

template <typename Model>
concept ParameterTableModel = requires(int index, int32_t hostPosition) {
    { Model::spec(index).title } -> std::convertible_to<const char*>;
    { Model::id(index) } -> std::convertible_to<uint32_t>;
    { Model::units(index) } -> std::convertible_to<const char*>;
    { Model::hostStepCount(index) } -> std::convertible_to<int32_t>;
    { Model::indexAtHostPosition(hostPosition) } -> std::convertible_to<int>;
};

template <ParameterTableModel Model>
class ModelController : public vst3::IEditController {
public:
    static constexpr int kCount = nimbellab::kParameterCount;
    using Values = nimbellab::ParameterValues;

    ModelController() noexcept : values_(nimbellab::defaultParameterValues()) {}
    ModelController(const ModelController&) = delete;
    ModelController& operator=(const ModelController&) = delete;

    // A host never sees a beginEdit without its endEdit, even when the controller goes.
    virtual ~ModelController() {
        endAllParameterEdits();
        componentHandler_.reset();
    }

    // --- FUnknown ---
    vst3::tresult VST3_API queryInterface(const vst3::TUID iid, void** obj) noexcept override {
        if (obj == nullptr) return vst3::kInvalidArgument;
        if (vst3::sameId(iid, vst3::IEditController::kIid) || vst3::sameId(iid, vst3::IPluginBase::kIid) ||
            vst3::sameId(iid, vst3::FUnknown::kIid)) {
            addRef();
            *obj = static_cast<vst3::IEditController*>(this);
            return vst3::kResultOk;
        }
        *obj = nullptr;
        return vst3::kNoInterface;
    }

    vst3::uint32 VST3_API addRef() noexcept override { return ++referenceCount_; }

    vst3::uint32 VST3_API release() noexcept override {
        const vst3::uint32 remaining = --referenceCount_;
        if (remaining == 0) delete this;
        return remaining;
    }

    // --- IPluginBase ---
    // The context is not kept here; derived controllers fetch what they need from it.
    vst3::tresult VST3_API initialize(vst3::FUnknown* context) noexcept override {
        if (initialized_ || context == nullptr) return vst3::kInvalidArgument;
        initialized_ = true;
        return vst3::kResultOk;
    }

    vst3::tresult VST3_API terminate() noexcept override {
        setComponentHandler(nullptr);
        initialized_ = false;
        return vst3::kResultOk;
    }

    // --- IEditController: state ---
    // The processor's parameter chunk, read with one call. No handler call: the host
    // already holds this state.
    vst3::tresult VST3_API setComponentState(vst3::IBStream* stream) noexcept override {
        if (stream == nullptr) return vst3::kResultFalse;
        nimbelcompat::ParameterChunk chunk{};
        vst3::int32 bytesRead = 0;
        const vst3::tresult readResult =
            stream->read(chunk.data(), static_cast<vst3::int32>(chunk.size()), &bytesRead);
        if (readResult != vst3::kResultOk || bytesRead != static_cast<vst3::int32>(chunk.size()))
            return vst3::kResultFalse;
        Values decoded{};
        if (!nimbelcompat::decodeParameterChunk(chunk.data(), decoded)) return vst3::kResultFalse;
        for (int index = 0; index < kCount; ++index) storeQuantizedValue(index, decoded[index]);
        return vst3::kResultOk;
    }

    vst3::tresult VST3_API setState(vst3::IBStream* stream) noexcept override { return setComponentState(stream); }

    vst3::tresult VST3_API getState(vst3::IBStream* stream) noexcept override {
        if (stream == nullptr) return vst3::kResultFalse;
        nimbelcompat::ParameterChunk chunk{};
        if (!nimbelcompat::encodeParameterChunk(values_, chunk)) return vst3::kResultFalse;
        vst3::int32 written = 0;
        const vst3::tresult writeResult =
            stream->write(chunk.data(), static_cast<vst3::int32>(chunk.size()), &written);
        const bool complete = writeResult == vst3::kResultOk && written == static_cast<vst3::int32>(chunk.size());
        return complete ? vst3::kResultOk : vst3::kResultFalse;
    }

    // --- IEditController: parameter queries ---
    vst3::int32 VST3_API getParameterCount() noexcept override { return kCount; }

    vst3::tresult VST3_API getParameterInfo(vst3::int32 hostPosition, vst3::ParameterInfo* info) noexcept override {
        const int index = Model::indexAtHostPosition(hostPosition);
        if (index < 0 || info == nullptr) return vst3::kInvalidArgument;
        std::memset(info, 0, sizeof *info);
        const bool isBypass = index == nimbellab::kLabBypass;
        // Hosts show the bypass parameter under this plain name in their own bypass controls.
        const char* title = isBypass ? "Bypass" : Model::spec(index).title;
        info->id = Model::id(index);
        widenAscii(title, info->title);
        widenAscii(title, info->shortTitle);
        widenAscii(Model::units(index), info->units);
        info->stepCount = Model::hostStepCount(index);
        info->defaultNormalizedValue = nimbellab::toNormalized(index, Model::spec(index).defaultValue);
        info->unitId = vst3::kRootUnitId;
        info->flags = vst3::ParameterInfo::kCanAutomate | (isBypass ? vst3::ParameterInfo::kIsBypass : 0);
        return vst3::kResultOk;
    }

    vst3::tresult VST3_API getParamStringByValue(vst3::ParamID id, vst3::ParamValue normalized,
                                                 vst3::String128 text) noexcept override {
        const int index = nimbellab::findParameterIndex(id);
        if (index < 0 || !std::isfinite(normalized) || text == nullptr) return vst3::kInvalidArgument;
        char ascii[nimbellab::kValueTextCapacity];
        nimbellab::formatValueText(index, static_cast<float>(normalized), ascii);
        widenAscii(ascii, text);
        return vst3::kResultOk;
    }

    vst3::tresult VST3_API getParamValueByString(vst3::ParamID id, vst3::TChar* text,
                                                 vst3::ParamValue* normalized) noexcept override {
        const int index = nimbellab::findParameterIndex(id);
        if (index < 0 || text == nullptr || normalized == nullptr) return vst3::kInvalidArgument;
        char ascii[kHostTextCapacity];
        if (!narrowAscii(text, ascii)) return vst3::kResultFalse;
        float plain = 0.0f;
        if (!nimbellab::parseValueText(ascii, plain)) return vst3::kResultFalse;
        *normalized = nimbellab::toNormalized(index, plain);
        return vst3::kResultOk;
    }

    vst3::ParamValue VST3_API normalizedParamToPlain(vst3::ParamID id, vst3::ParamValue normalized) noexcept override {
        const int index = nimbellab::findParameterIndex(id);
        if (index < 0 || !std::isfinite(normalized)) return 0.0;
        return nimbellab::toPlain(index, static_cast<float>(normalized));
    }

    vst3::ParamValue VST3_API plainParamToNormalized(vst3::ParamID id, vst3::ParamValue plain) noexcept override {
        const int index = nimbellab::findParameterIndex(id);
        if (index < 0 || !std::isfinite(plain)) return 0.0;
        return nimbellab::toNormalized(index, static_cast<float>(plain));
    }

    vst3::ParamValue VST3_API getParamNormalized(vst3::ParamID id) noexcept override {
        const int index = nimbellab::findParameterIndex(id);
        return index < 0 ? 0.0 : values_[index];
    }

    // The host informing the controller of a value: stored, the handler is not told.
    vst3::tresult VST3_API setParamNormalized(vst3::ParamID id, vst3::ParamValue normalized) noexcept override {
        const int index = nimbellab::findParameterIndex(id);
        if (index < 0 || !std::isfinite(normalized)) return vst3::kInvalidArgument;
        storeQuantizedValue(index, static_cast<float>(normalized));
        return vst3::kResultOk;
    }

    vst3::tresult VST3_API setComponentHandler(vst3::IComponentHandler* handler) noexcept override {
        if (handler == componentHandler_.get()) return vst3::kResultOk;
        endAllParameterEdits();  // gestures belong to the handler they were begun on
        componentHandler_ = CountedRef<vst3::IComponentHandler>::share(handler);
        return vst3::kResultOk;
    }

    vst3::IPlugView* VST3_API createView(vst3::FIDString) noexcept override { return nullptr; }

    // --- Edit gestures, by parameter index ---
    // True if a gesture is now open on the current handler.
    bool beginParameterEdit(int index) noexcept {
        if (!componentHandler_ || !isValidIndex(index) || editOpen_[index]) return false;
        const CountedRef<vst3::IComponentHandler> handler = componentHandler_;
        const vst3::ParamID id = Model::id(index);
        if (handler->beginEdit(id) != vst3::kResultOk) return false;
        if (handler.get() != componentHandler_.get()) {
            // The handler was replaced during the call: the gesture belongs to the old one.
            handler->endEdit(id);
            return false;
        }
        editOpen_[index] = true;
        return true;
    }

    // True if the host accepted the quantized value; only then is it stored.
    bool performParameterEdit(int index, float normalized) noexcept {
        if (!componentHandler_ || !isValidIndex(index) || !editOpen_[index]) return false;
        if (!std::isfinite(normalized)) return false;
        const float quantized = nimbellab::quantizeNormalized(index, normalized);
        const CountedRef<vst3::IComponentHandler> handler = componentHandler_;
        const vst3::tresult result = handler->performEdit(Model::id(index), quantized);
        // A handler replaced or a gesture ended during the call means the value went
        // nowhere the controller still answers to.
        const bool accepted = result == vst3::kResultOk && handler.get() == componentHandler_.get() &&
                              editOpen_[index];
        if (accepted) values_[index] = quantized;
        return accepted;
    }

    void endParameterEdit(int index) noexcept {
        if (!isValidIndex(index) || !editOpen_[index]) return;
        editOpen_[index] = false;
        sendEndEdit(index);
    }

    void endAllParameterEdits() noexcept {
        for (int index = 0; index < kCount; ++index) endParameterEdit(index);
    }

protected:
    static constexpr bool isValidIndex(int index) noexcept { return index >= 0 && index < kCount; }

    const Values& parameterValues() const noexcept { return values_; }
    bool isInitialized() const noexcept { return initialized_; }
    bool isEditOpen(int index) const noexcept { return isValidIndex(index) && editOpen_[index]; }

    // Every value that enters from outside lands on its parameter's grid.
    void storeQuantizedValue(int index, float normalized) noexcept {
        values_[index] = nimbellab::quantizeNormalized(index, normalized);
    }

private:
    static constexpr std::size_t kHostTextCapacity = 128;  // String128, terminator included

    void sendEndEdit(int index) noexcept {
        if (!componentHandler_) return;
        const CountedRef<vst3::IComponentHandler> handler = componentHandler_;
        handler->endEdit(Model::id(index));
    }

    // ASCII widened byte by byte; at most 127 characters, always terminated.
    static void widenAscii(const char* ascii, vst3::TChar* out) noexcept {
        std::size_t length = 0;
        for (; length + 1 < kHostTextCapacity && ascii[length] != '\0'; ++length)
            out[length] = static_cast<vst3::TChar>(static_cast<unsigned char>(ascii[length]));
        out[length] = u'\0';
    }

    // Host text to ASCII: fails for a character outside ASCII or a text that does not end
    // within 127 characters.
    static bool narrowAscii(const vst3::TChar* text, char (&out)[kHostTextCapacity]) noexcept {
        for (std::size_t i = 0; i < kHostTextCapacity; ++i) {
            const vst3::TChar c = text[i];
            if (c == u'\0') {
                out[i] = '\0';
                return true;
            }
            if (c >= 128 || i + 1 == kHostTextCapacity) return false;
            out[i] = static_cast<char>(c);
        }
        return false;
    }

    std::atomic<vst3::uint32> referenceCount_{1};
    Values values_;
    CountedRef<vst3::IComponentHandler> componentHandler_;
    bool initialized_ = false;
    std::array<bool, kCount> editOpen_{};
};

}  // namespace zavo::foundation
