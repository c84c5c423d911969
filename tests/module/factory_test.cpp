// The factory's answers, field by field, and its argument checks; the load counter.

#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "module/ModuleEntry.h"
#include "module/PluginFactory.h"
#include "vst3/component.h"
#include "vst3/editcontroller.h"

using namespace nimbelmodule;

namespace {

// A text field holds the text, then zeros up to its end.
template <std::size_t N>
void expectField(const char (&field)[N], const char* text) {
    // The length must stay below N so that at least one closing zero fits. The check also keeps
    // the reads below inside the array, because a failed ASSERT returns from this helper; the
    // calling test itself carries on.
    const std::size_t length = std::strlen(text);
    ASSERT_LT(length, N);
    EXPECT_EQ(std::string(field, length), text);
    // Callers fill the record with 0x5A first, so a byte the factory leaves unwritten fails here
    // instead of passing as a lucky zero. For "ORVIDEN" the loop starts at byte 7.
    for (std::size_t i = length; i < N; ++i) ASSERT_EQ(field[i], 0) << "byte " << i << " after " << text;
}

// Each test gets a new factory holding one reference. The destructor gives that one back and
// expects a count of 0, so a test must release every further reference it obtains from the
// factory, or it fails on the way out.
struct FactoryTest : ::testing::Test {
    PluginFactory* factory = new PluginFactory();
    ~FactoryTest() override { EXPECT_EQ(factory->release(), 0u); }
};

}  // namespace

TEST_F(FactoryTest, FactoryInfo) {
    vst3::PFactoryInfo info;
    std::memset(&info, 0x5A, sizeof info);
    ASSERT_EQ(factory->getFactoryInfo(&info), vst3::kResultOk);
    expectField(info.vendor, "ORVIDEN");
    expectField(info.url, "");
    expectField(info.email, "");
    EXPECT_EQ(info.flags, 16);
    EXPECT_EQ(factory->getFactoryInfo(nullptr), vst3::kInvalidArgument);
}

TEST_F(FactoryTest, ClassInfoOfBothClasses) {
    ASSERT_EQ(factory->countClasses(), 2);
    // The position in this array is the class index the host passes: 0 for the processor, 1 for
    // the controller.
    const struct {
        vst3::InterfaceId cid;
        const char* category;
    } expected[] = {{kProcessorClassId, "Audio Module Class"}, {kControllerClassId, "Component Controller Class"}};
    for (int index = 0; index < 2; ++index) {
        SCOPED_TRACE(index);
        vst3::PClassInfo info;
        std::memset(&info, 0x5A, sizeof info);
        ASSERT_EQ(factory->getClassInfo(index, &info), vst3::kResultOk);
        EXPECT_TRUE(vst3::sameId(info.cid, expected[index].cid));
        EXPECT_EQ(info.cardinality, 0x7FFFFFFF);
        expectField(info.category, expected[index].category);
        expectField(info.name, "ZAVOaudio NIMBEL Native Preview");

        vst3::PClassInfo2 info2;
        std::memset(&info2, 0x5A, sizeof info2);
        ASSERT_EQ(factory->getClassInfo2(index, &info2), vst3::kResultOk);
        EXPECT_TRUE(vst3::sameId(info2.cid, expected[index].cid));
        EXPECT_EQ(info2.cardinality, 0x7FFFFFFF);
        expectField(info2.category, expected[index].category);
        expectField(info2.name, "ZAVOaudio NIMBEL Native Preview");
        EXPECT_EQ(info2.classFlags, 0u);
        expectField(info2.subCategories, "Fx|Dynamics");
        expectField(info2.vendor, "ORVIDEN");
        expectField(info2.version, "0.4.2-native-preview.1");
        expectField(info2.sdkVersion, "VST 3.8");
    }
    // If the two IDs were equal, createInstance could not tell the classes apart.
    EXPECT_FALSE(vst3::sameId(kProcessorClassId.bytes, kControllerClassId));
}

TEST_F(FactoryTest, ClassInfoArgumentErrors) {
    vst3::PClassInfo info;
    vst3::PClassInfo2 info2;
    // 2 is the first index past the two classes, so it catches an off-by-one bound; -1 catches a
    // check of the upper bound alone.
    for (int index : {2, -1, 1000}) {
        EXPECT_EQ(factory->getClassInfo(index, &info), vst3::kInvalidArgument);
        EXPECT_EQ(factory->getClassInfo2(index, &info2), vst3::kInvalidArgument);
    }
    EXPECT_EQ(factory->getClassInfo(0, nullptr), vst3::kInvalidArgument);
    EXPECT_EQ(factory->getClassInfo2(0, nullptr), vst3::kInvalidArgument);
}

TEST_F(FactoryTest, QueryInterface) {
    for (const vst3::InterfaceId* iid : {&vst3::IPluginFactory2::kIid, &vst3::IPluginFactory::kIid, &vst3::FUnknown::kIid}) {
        void* obj = nullptr;
        ASSERT_EQ(factory->queryInterface(iid->bytes, &obj), vst3::kResultOk);
        // The answer comes back as a void pointer, so it has to be the address of the
        // IPluginFactory2 base. One pointer serves all three interfaces.
        EXPECT_EQ(obj, static_cast<vst3::IPluginFactory2*>(factory));
        // A successful query adds a reference. Releasing it leaves 1, the reference the fixture
        // still owns.
        EXPECT_EQ(factory->release(), 1u);
    }
    // The output starts out non-null, so the null found below proves that a refused query clears
    // it.
    void* obj = reinterpret_cast<void*>(0x1);
    EXPECT_EQ(factory->queryInterface(vst3::IPluginFactory3::kIid.bytes, &obj), vst3::kNoInterface);
    EXPECT_EQ(obj, nullptr);
    EXPECT_EQ(factory->queryInterface(vst3::IPluginFactory::kIid.bytes, nullptr), vst3::kInvalidArgument);
}

TEST_F(FactoryTest, CreateInstanceArgumentErrorsAndUnknownClasses) {
    void* obj = reinterpret_cast<void*>(0x1);
    const char* cid = kProcessorClassId.bytes;
    const char* iid = vst3::FUnknown::kIid.bytes;
    EXPECT_EQ(factory->createInstance(nullptr, iid, &obj), vst3::kInvalidArgument);
    EXPECT_EQ(factory->createInstance(cid, nullptr, &obj), vst3::kInvalidArgument);
    EXPECT_EQ(factory->createInstance(cid, iid, nullptr), vst3::kInvalidArgument);
    const vst3::InterfaceId unknown = vst3::makeId(1, 2, 3, 4);
    // All three arguments are usable here and only the class is unknown, which gives kNoInterface
    // rather than kInvalidArgument and a cleared output.
    EXPECT_EQ(factory->createInstance(unknown.bytes, iid, &obj), vst3::kNoInterface);
    EXPECT_EQ(obj, nullptr);
}

#ifdef NIMBEL_HAS_PROCESSOR
TEST_F(FactoryTest, ProcessorIsCreatedOnlyForItsInterfaces) {
    void* obj = nullptr;
    ASSERT_EQ(factory->createInstance(kProcessorClassId.bytes, vst3::IComponent::kIid.bytes, &obj), vst3::kResultOk);
    // The void pointer stands for the interface that was asked for, so the cast has to name that
    // same interface.
    auto* component = static_cast<vst3::IComponent*>(obj);
    EXPECT_EQ(component->release(), 0u);  // the caller holds the only reference

    obj = reinterpret_cast<void*>(0x1);
    // The class exists but does not offer this interface, so the call must fail and hand nothing
    // out.
    EXPECT_EQ(factory->createInstance(kProcessorClassId.bytes, vst3::IEditController::kIid.bytes, &obj),
              vst3::kNoInterface);
    EXPECT_EQ(obj, nullptr);
}
#endif

#ifdef NIMBEL_HAS_CONTROLLER
TEST_F(FactoryTest, ControllerIsCreatedWithOneReference) {
    void* obj = nullptr;
    ASSERT_EQ(factory->createInstance(kControllerClassId.bytes, vst3::IEditController::kIid.bytes, &obj),
              vst3::kResultOk);
    // A count of 0 after one release shows that creation and the interface query together leave a
    // single reference with the caller.
    EXPECT_EQ(static_cast<vst3::IEditController*>(obj)->release(), 0u);
}
#endif

// The test needs a count of 0 at the start, so anything run earlier in the same process must have
// paired its entries and exits. It leaves the count at 0 again.
TEST(ModuleEntry, LoadCounter) {
    ASSERT_EQ(moduleLoadCount(), 0);
    EXPECT_FALSE(exitModule());  // no matching entry
    EXPECT_EQ(moduleLoadCount(), 0);
    EXPECT_TRUE(enterModule());
    EXPECT_TRUE(enterModule());
    EXPECT_TRUE(exitModule());
    EXPECT_TRUE(exitModule());
    // Two entries allow two exits. The third is refused and the count stays at 0 instead of going
    // negative.
    EXPECT_FALSE(exitModule());
    EXPECT_EQ(moduleLoadCount(), 0);
}
