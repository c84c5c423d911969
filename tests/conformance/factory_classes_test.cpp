// The factory and every class it offers: descriptions, creation, the interfaces each
// object answers, reference counting, and refusals of what it does not offer.

#include <cstring>

#include "ConformanceHost.h"
#include "vst3/component.h"
#include "vst3/editcontroller.h"
#include "vst3/message.h"

namespace conformance {
namespace {

using namespace vst3;

constexpr const char* kProductName = "ZAVOaudio NIMBEL Native Preview";

ComPtr<FUnknown> create(const InterfaceId& cid, const InterfaceId& iid = FUnknown::kIid) {
    void* object = nullptr;
    const tresult result = bundle()->factory().createInstance(cid.bytes, iid.bytes, &object);
    EXPECT_EQ(result, kResultOk);
    return ComPtr<FUnknown>::adopt(static_cast<FUnknown*>(object));
}

bool answers(FUnknown& object, const InterfaceId& iid) {
    void* found = nullptr;
    const tresult result = object.queryInterface(iid.bytes, &found);
    if (result != kResultOk) {
        EXPECT_EQ(found, nullptr) << "a refused query must leave the pointer empty";
        return false;
    }
    EXPECT_NE(found, nullptr);
    static_cast<FUnknown*>(found)->release();
    return true;
}

// COM identity: asking any interface for FUnknown gives one and the same pointer.
void* identity(FUnknown& object) {
    void* found = nullptr;
    EXPECT_EQ(object.queryInterface(FUnknown::kIid.bytes, &found), kResultOk);
    static_cast<FUnknown*>(found)->release();
    return found;
}

TEST(FactoryClasses, FactoryNamesTheVendorAndOffersTheProcessorAndItsController) {
    PFactoryInfo info{};
    ASSERT_EQ(bundle()->factory().getFactoryInfo(&info), kResultOk);
    EXPECT_STREQ(info.vendor, "ORVIDEN");
    EXPECT_EQ(info.flags, PFactoryInfo::kUnicode);

    const auto classes = bundle()->classes();
    ASSERT_EQ(classes.size(), 2u);
    EXPECT_EQ(classes[0].category, kVstAudioEffectClass);
    EXPECT_EQ(classes[1].category, kVstComponentControllerClass);
    EXPECT_FALSE(classes[0].cid == classes[1].cid);
    for (const hostkit::ClassEntry& entry : classes) {
        SCOPED_TRACE(entry.category);
        EXPECT_EQ(entry.name, kProductName);
        EXPECT_EQ(entry.subCategories, "Fx|Dynamics");
        EXPECT_EQ(entry.vendor, "ORVIDEN");
        EXPECT_EQ(entry.version, "0.4.2-native-preview.1");
        EXPECT_EQ(entry.cardinality, PClassInfo::kManyInstances);
        EXPECT_EQ(entry.classFlags, 0u);
    }
}

TEST(FactoryClasses, EveryClassIsCreatedQueriedAndReleased) {
    struct Expectation {
        const char* category;
        std::vector<InterfaceId> answered;
        std::vector<InterfaceId> refused;
    };
    const Expectation expectations[] = {
        {kVstAudioEffectClass,
         {IComponent::kIid, IPluginBase::kIid, IAudioProcessor::kIid, IProcessContextRequirements::kIid,
          IConnectionPoint::kIid},
         {IEditController::kIid, IPluginFactory::kIid, IMessage::kIid, IEditController2::kIid}},
        {kVstComponentControllerClass,
         {IEditController::kIid, IPluginBase::kIid, IConnectionPoint::kIid},
         {IComponent::kIid, IAudioProcessor::kIid, IPluginFactory::kIid, IProcessContextRequirements::kIid}},
    };
    for (const Expectation& expected : expectations) {
        SCOPED_TRACE(expected.category);
        ComPtr<FUnknown> object = create(bundle()->findClass(expected.category).cid);
        ASSERT_TRUE(object);
        for (const InterfaceId& iid : expected.answered) EXPECT_TRUE(answers(*object, iid)) << idToHex(iid).data();
        for (const InterfaceId& iid : expected.refused) EXPECT_FALSE(answers(*object, iid)) << idToHex(iid).data();

        // Every interface leads back to the same object, and the queries left no reference behind.
        void* self = identity(*object);
        for (const InterfaceId& iid : expected.answered) {
            void* part = nullptr;
            ASSERT_EQ(object->queryInterface(iid.bytes, &part), kResultOk);
            EXPECT_EQ(identity(*static_cast<FUnknown*>(part)), self);
            static_cast<FUnknown*>(part)->release();
        }
        EXPECT_EQ(object->addRef(), 2u);
        EXPECT_EQ(object->release(), 1u);
        EXPECT_EQ(object.detach()->release(), 0u);
    }
}

TEST(FactoryClasses, ProcessorNamesTheControllerClassOfTheFactory) {
    ComPtr<FUnknown> processor = create(bundle()->findClass(kVstAudioEffectClass).cid, IComponent::kIid);
    TUID controllerCid{};
    ASSERT_EQ(static_cast<IComponent*>(processor.get())->getControllerClassId(controllerCid), kResultOk);
    EXPECT_EQ(std::memcmp(controllerCid, bundle()->findClass(kVstComponentControllerClass).cid.bytes, 16), 0);
}

TEST(FactoryClasses, RefusesUnknownClassesWrongInterfacesAndMissingArguments) {
    IPluginFactory& factory = bundle()->factory();
    const InterfaceId processorCid = bundle()->findClass(kVstAudioEffectClass).cid;
    const InterfaceId unknownCid = makeId(0x01234567, 0x89ABCDEF, 0x01234567, 0x89ABCDEF);
    void* object = reinterpret_cast<void*>(0x1);

    EXPECT_EQ(factory.createInstance(unknownCid.bytes, IComponent::kIid.bytes, &object), kNoInterface);
    EXPECT_EQ(object, nullptr);
    object = reinterpret_cast<void*>(0x1);
    EXPECT_EQ(factory.createInstance(processorCid.bytes, IEditController::kIid.bytes, &object), kNoInterface);
    EXPECT_EQ(object, nullptr);
    EXPECT_EQ(factory.createInstance(nullptr, IComponent::kIid.bytes, &object), kInvalidArgument);
    EXPECT_EQ(factory.createInstance(processorCid.bytes, nullptr, &object), kInvalidArgument);
    EXPECT_EQ(factory.createInstance(processorCid.bytes, IComponent::kIid.bytes, nullptr), kInvalidArgument);

    PClassInfo info{};
    EXPECT_EQ(factory.getClassInfo(2, &info), kInvalidArgument);
    EXPECT_EQ(factory.getClassInfo(-1, &info), kInvalidArgument);
    EXPECT_EQ(factory.getClassInfo(0, nullptr), kInvalidArgument);
    EXPECT_EQ(factory.getFactoryInfo(nullptr), kInvalidArgument);
}

TEST(FactoryClasses, FactoryAnswersTheFactoryInterfacesItImplements) {
    FUnknown& factory = bundle()->factory();
    EXPECT_TRUE(answers(factory, FUnknown::kIid));
    EXPECT_TRUE(answers(factory, IPluginFactory::kIid));
    EXPECT_TRUE(answers(factory, IPluginFactory2::kIid));
    EXPECT_FALSE(answers(factory, IPluginFactory3::kIid));
    EXPECT_FALSE(answers(factory, IComponent::kIid));
}

// Two hosts in one process (or one host scanning while another part plays) load the
// same module twice; unloading one must not disturb the other.
TEST(FactoryClasses, SecondLoadOfTheModuleLeavesTheFirstWorking) {
    PluginInstance playing(bundle());
    playing.configure({2, 0}, {48000, 256});
    playing.start();
    {
        const auto second = hostkit::PluginModule::load(NIMBEL_BUNDLE_DIR);
        PluginInstance scanned(second);
        EXPECT_EQ(scanned.controller().getParameterCount(), 58);
    }
    const AudioChannels program = testProgram(2, 4096);
    EXPECT_TRUE(allFinite(renderThrough(playing, program, {}, {256})));
}

}  // namespace
}  // namespace conformance
