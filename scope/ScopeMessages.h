#pragma once
// Scope messages: how the controller pulls the processor's scope history. The controller
// sends "zavo.nimbel.scope.request.v1" (no attributes); the processor answers with
// "zavo.nimbel.scope.reply.v1" carrying the whole history as the binary attribute
// "scope.v1" in the ZSV1 format. Both messages are created through the host's
// IHostApplication and sent with the peer's IConnectionPoint::notify.
//
// How the Processor uses it (members: hostApplication, peer, sample rate, scopeRing):
//   notify(message):
//       return zavo::nimbelscope::answerScopeRequest(message, scopeRing, sampleRate,
//                                                    hostApplication, peer);
//
// How the Controller uses it (members: hostApplication, peer, and
// `zavo::nimbelscope::ScopeStore scopeStore;` in place of a bare snapshot/rate/valid trio):
//   notify(message):       return zavo::nimbelscope::acceptScopeReply(message, scopeStore);
//   disconnect, terminate: scopeStore.invalidate();   (disconnect: first, whatever the outcome)
//   getScopeSnapshot(snapshot, sampleRate):
//       return zavo::nimbelscope::requestScopeSnapshot(hostApplication, peer, scopeStore,
//                                                      snapshot, sampleRate);
//   isScopeConnected: hostApplication != nullptr && peer != nullptr (no scope call needed).
// Pass the held pointers as they are (null allowed); the functions take their own temporary
// reference for the duration of each host call. None of them throws.

#include <array>
#include <atomic>
#include <cstddef>
#include <cstdint>
#include <mutex>

#include "scope/ScopeCapture.h"
#include "vst3/host.h"
#include "vst3/message.h"

namespace zavo::nimbelscope {

inline constexpr char kScopeRequestMessageId[] = "zavo.nimbel.scope.request.v1";
inline constexpr char kScopeReplyMessageId[] = "zavo.nimbel.scope.reply.v1";
inline constexpr char kScopeAttributeId[] = "scope.v1";

// ZSV1 payload: tag, version, record count, sample rate, then 52-byte records; little-endian.
inline constexpr std::uint32_t kScopePayloadVersion = 1;
inline constexpr std::size_t kScopePayloadHeaderSize = 16;
inline constexpr std::size_t kScopeWireRecordSize = 52;
inline constexpr std::size_t kMaxScopePayloadSize =
    kScopePayloadHeaderSize + kScopeWireRecordSize * kScopeCapacity;  // 26,640
inline constexpr float kMinScopeSampleRate = 8000.0f;
inline constexpr float kMaxScopeSampleRate = 384000.0f;

constexpr std::size_t scopePayloadSize(std::uint32_t recordCount) {
    return kScopePayloadHeaderSize + kScopeWireRecordSize * recordCount;
}

using ScopePayload = std::array<std::uint8_t, kMaxScopePayloadSize>;

// Writes the snapshot's first recordCount records. Returns the payload size, or 0 when the
// count exceeds 512 or the sample rate is not a finite number in 8000..384000.
std::size_t encodeScopePayload(const ScopeSnapshot& snapshot, float sampleRate,
                               ScopePayload& payload) noexcept;

// Strict reader: every length, count, ordering and range is checked before anything is
// written. On false both outputs are left untouched.
bool decodeScopePayload(const void* data, std::size_t size, ScopeSnapshot& snapshot,
                        float& sampleRate) noexcept;

// The controller's last accepted snapshot. Guarded by a mutex because a host that relays
// messages delivers replies on its own thread while the editor reads on the UI thread;
// the lock is held only to copy, never across a host call. Nothing here throws: a lock
// that cannot be taken counts as a failed store or copy.
class ScopeStore {
public:
    bool store(const ScopeSnapshot& snapshot, float sampleRate) noexcept;
    void invalidate() noexcept;  // lock-free, so disconnect and terminate cannot fail
    // Copies snapshot and rate when a reply has been accepted since the last invalidate.
    bool copyIfValid(ScopeSnapshot& snapshot, float& sampleRate) const noexcept;
    bool isValid() const noexcept { return scopeStoreValid_.load(); }

private:
    mutable std::mutex mutex_;
    ScopeSnapshot scopeStore_{};
    float scopeStoreSampleRate_ = 48000.0f;
    std::atomic<bool> scopeStoreValid_{false};
};

// Creates a message through the host with the given ID; one reference for the caller, or
// null when there is no host or it cannot make one.
vst3::IMessage* createHostMessage(vst3::IHostApplication* host, const char* messageId) noexcept;

// Processor side of notify: answers a scope request with a reply sent to the peer.
// kInvalidArgument: null message or ID; kResultFalse: another message, a read that collided
// with the audio thread, an unusable sample rate or a reply that could not be filled;
// kInternalError: no reply message or no peer; otherwise the peer's notify result.
vst3::tresult answerScopeRequest(vst3::IMessage* request, const ScopeRing& ring,
                                 double sampleRate, vst3::IHostApplication* host,
                                 vst3::IConnectionPoint* peer) noexcept;

// Controller side of notify: kInvalidArgument for anything but a scope reply, kResultFalse
// for a missing, oversized or malformed payload (the store keeps its snapshot), kResultOk
// once the decoded snapshot is stored.
vst3::tresult acceptScopeReply(vst3::IMessage* reply, ScopeStore& store) noexcept;

// Controller side of getScopeSnapshot: sends a request to the peer; true and the stored
// snapshot copied out when the peer accepted it and a reply has been stored. On false the
// outputs are untouched.
bool requestScopeSnapshot(vst3::IHostApplication* host, vst3::IConnectionPoint* peer,
                          const ScopeStore& store, ScopeSnapshot& snapshot,
                          float& sampleRate) noexcept;

}  // namespace zavo::nimbelscope
