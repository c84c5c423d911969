// Messages between processor and controller travel through objects the host creates
// (IMessage with its IAttributeList), and some hosts relay them through proxies of their
// own. A recording proxy on both connections shows the traffic a scope request causes.

#include <cstring>

#include "ConformanceHost.h"
#include "hostkit/HostObjects.h"
#include "vst3/message.h"

namespace conformance {
namespace {

using namespace vst3;

constexpr const char* kScopeRequest = "zavo.nimbel.scope.request.v1";
constexpr const char* kScopeReply = "zavo.nimbel.scope.reply.v1";

struct RelayedMessage {
    std::string id;
    std::vector<unsigned char> scope;  // the binary attribute "scope.v1", when present
};

class RecordingProxy final : public hostkit::HostObject<IConnectionPoint> {
public:
    explicit RecordingProxy(IConnectionPoint& target) : target_(target) {}

    tresult VST3_API connect(IConnectionPoint*) override { return kResultOk; }
    tresult VST3_API disconnect(IConnectionPoint*) override { return kResultOk; }
    tresult VST3_API notify(IMessage* message) override {
        RelayedMessage relayed;
        relayed.id = message->getMessageID() ? message->getMessageID() : "";
        const void* data = nullptr;
        uint32 size = 0;
        if (message->getAttributes() && message->getAttributes()->getBinary("scope.v1", &data, &size) == kResultOk) {
            const auto* bytes = static_cast<const unsigned char*>(data);
            relayed.scope.assign(bytes, bytes + size);
        }
        relayed_.push_back(relayed);
        return target_.notify(message);
    }

    const std::vector<RelayedMessage>& relayed() const { return relayed_; }

private:
    IConnectionPoint& target_;
    std::vector<RelayedMessage> relayed_;
};

// Rewires an instance's two connection points through proxies for the test's duration.
class RelayedConnection {
public:
    explicit RelayedConnection(PluginInstance& plugin)
        : component_(ComPtr<IComponent>::share(&plugin.component()).query<IConnectionPoint>()),
          controller_(ComPtr<IEditController>::share(&plugin.controller()).query<IConnectionPoint>()),
          toController_(hostkit::makeHostObject<RecordingProxy>(*controller_)),
          toComponent_(hostkit::makeHostObject<RecordingProxy>(*component_)) {
        EXPECT_EQ(component_->disconnect(controller_.get()), kResultOk);
        EXPECT_EQ(controller_->disconnect(component_.get()), kResultOk);
        EXPECT_EQ(component_->connect(toController_.get()), kResultOk);
        EXPECT_EQ(controller_->connect(toComponent_.get()), kResultOk);
    }
    ~RelayedConnection() {
        component_->disconnect(toController_.get());
        controller_->disconnect(toComponent_.get());
        component_->connect(controller_.get());
        controller_->connect(component_.get());
    }

    IConnectionPoint& component() const { return *component_; }
    const RecordingProxy& toController() const { return *toController_; }

private:
    ComPtr<IConnectionPoint> component_, controller_;
    ComPtr<RecordingProxy> toController_, toComponent_;
};

ComPtr<IMessage> createMessage(PluginInstance& plugin, const char* id) {
    void* object = nullptr;
    TUID messageId{};
    copyId(IMessage::kIid, messageId);
    EXPECT_EQ(plugin.hostApplication().createInstance(messageId, messageId, &object), kResultOk);
    auto message = ComPtr<IMessage>::adopt(static_cast<IMessage*>(object));
    message->setMessageID(id);
    return message;
}

uint32 littleEndianWord(const std::vector<unsigned char>& bytes, std::size_t at) {
    return bytes[at] | (bytes[at + 1] << 8) | (bytes[at + 2] << 16) | (static_cast<uint32>(bytes[at + 3]) << 24);
}

TEST(Messages, ScopeRequestIsAnsweredThroughTheHostsMessageObjects) {
    auto plugin = startedInstance({2, 2}, {48000, 480});
    renderThrough(*plugin, testProgram(2, 9600), kickPattern(2, 9600), {480});  // 200 ms of history
    RelayedConnection relay(*plugin);

    const int messagesBefore = plugin->hostApplication().messagesCreated();
    const ComPtr<IMessage> request = createMessage(*plugin, kScopeRequest);
    EXPECT_EQ(relay.component().notify(request.get()), kResultOk);

    EXPECT_EQ(plugin->hostApplication().messagesCreated(), messagesBefore + 2) << "our request and the reply";
    ASSERT_EQ(relay.toController().relayed().size(), 1u);
    const RelayedMessage& reply = relay.toController().relayed().front();
    EXPECT_EQ(reply.id, kScopeReply);
    ASSERT_GE(reply.scope.size(), 16u);
    EXPECT_EQ(std::memcmp(reply.scope.data(), "ZSV1", 4), 0);
    const uint32 records = littleEndianWord(reply.scope, 8);
    EXPECT_GE(records, 190u) << "about one record per millisecond of history";
    EXPECT_LE(records, 512u);
    EXPECT_EQ(reply.scope.size(), 16u + 52u * records);
}

TEST(Messages, OtherMessagesAreDeclined) {
    auto plugin = startedInstance({2, 0}, {48000, 512});
    RelayedConnection relay(*plugin);
    const ComPtr<IMessage> unknown = createMessage(*plugin, "some.other.message");
    EXPECT_NE(relay.component().notify(unknown.get()), kResultOk);
    EXPECT_NE(relay.component().notify(nullptr), kResultOk);
    EXPECT_TRUE(relay.toController().relayed().empty());
}

}  // namespace
}  // namespace conformance
