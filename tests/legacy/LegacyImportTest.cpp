/*
 * Builds old saved states by hand and checks what importLegacyState makes of them, along with the
 * two parsers decodeMemoryBlock and parseLegacyInt. The string helpers compose a document from the
 * inside out: parameters go into a root element, which may then be wrapped with a length and a
 * trailer, or encoded as memory-block text inside a container. importText hands its bytes to
 * importBytes, which starts from a fresh StateImage and returns it, or an empty optional when the
 * import is refused. The tests keep three outcomes apart: the whole import fails, one part falls
 * back to its defaults, or an item is ignored.
 */
#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "parameters/ParameterTable.h"
#include "parameters/ValueConversion.h"
#include "state/LegacyImport.h"
#include "state/StateImage.h"

namespace {

using namespace zavo::nimbellab;
using zavo::nimbelcompat::importLegacyState;
using zavo::nimbelcompat::StateImage;
using zavo::nimbelcompat::detail::decodeMemoryBlock;
using zavo::nimbelcompat::detail::Invalid;
using zavo::nimbelcompat::detail::parseLegacyInt;

using Bytes = std::vector<uint8_t>;

// Copies by range rather than up to a terminator, so zero bytes inside the text survive.
Bytes bytesOf(const std::string& text) { return Bytes(text.begin(), text.end()); }

// The children go in unescaped, so a test can pass stray text or broken markup just as well as
// elements.
std::string nimbelDocument(const std::string& children) { return "<NIMBEL>" + children + "</NIMBEL>"; }

// The value is pasted between double quotes as it stands. It must not contain a double quote
// itself, and references such as &#49; reach the XML reader undecoded.
std::string depthParam(const std::string& value) { return "<PARAM id=\"depth\" value=\"" + value + "\"/>"; }

// "VC2!", the text length, the text, then the trailer.
Bytes wrapped(const std::string& xml, const Bytes& trailer) {
    Bytes out = bytesOf("VC2!");
    const auto length = static_cast<uint32_t>(xml.size());
    // The length is written least significant byte first and counts the text alone, not the
    // trailer: 300 becomes 2C 01 00 00.
    for (int shift = 0; shift < 32; shift += 8) out.push_back(static_cast<uint8_t>(length >> shift));
    out.insert(out.end(), xml.begin(), xml.end());
    out.insert(out.end(), trailer.begin(), trailer.end());
    return out;
}

// The shortest trailer a wrapped document may have. A wrapped container is accepted with this one,
// but not with the private data.
const Bytes kSingleZero = {0x00};

// The 61-byte private data that followed a wrapped document, with the bypass marker.
Bytes privateData(uint8_t bypassMarker) {
    // The sizes add up as 9 zeros, 16 for the name and its zero, 2, 7 for "Bypass" and its zero,
    // 12, and 15 for the closing name: 61 bytes. The marker lands at offset 36. Tests below change
    // single bytes by offset, so a change in this layout moves their targets.
    Bytes block(9, 0x00);
    const auto appendText = [&block](const std::string& text, bool terminated) {
        block.insert(block.end(), text.begin(), text.end());
        if (terminated) block.push_back(0x00);
    };
    appendText("JUCEPrivateData", true);
    block.insert(block.end(), {0x01, 0x01});
    appendText("Bypass", true);
    block.insert(block.end(), {0x01, 0x01, bypassMarker, 0x00, 0x1D, 0, 0, 0, 0, 0, 0, 0});
    // The closing name has no zero after it; adding one would make 62 bytes, and the tests expect
    // a block with one byte too many to be refused.
    appendText("JUCEPrivateData", false);
    return block;
}

// The memory-block text: the byte count, a full stop, then six data bits per character,
// least significant bit first.
std::string memoryBlockText(const Bytes& data) {
    static const std::string alphabet = ".ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+";
    const std::size_t bitCount = 8 * data.size();
    std::string text = std::to_string(data.size()) + ".";
    // Rounds up to whole characters and leaves the unused high bits of the last one at zero, which
    // the decoder insists on. For the single byte 0x80, bits 0 to 5 give '.', then bit 7 is bit 1
    // of the second character and gives 'B', so the text is "1..B".
    for (std::size_t first = 0; first < bitCount; first += 6) {
        int value = 0;
        for (std::size_t j = 0; j < 6 && first + j < bitCount; ++j) {
            const std::size_t bit = first + j;
            if ((data[bit / 8] >> (bit % 8)) & 1) value |= 1 << j;
        }
        text += alphabet[static_cast<std::size_t>(value)];
    }
    return text;
}

// The encoded text can be pasted in without escaping because its alphabet holds neither '<' nor
// '&'. No blanks are put around it, since the importer refuses them there.
std::string containerDocument(const Bytes& inner) {
    return "<VST3PluginState><IComponent>" + memoryBlockText(inner) + "</IComponent></VST3PluginState>";
}

// A new image for each call means that fields the document does not set show their defaults, and
// no earlier import can leak into the result.
std::optional<StateImage> importBytes(const Bytes& bytes) {
    StateImage image;
    if (!importLegacyState(bytes.data(), bytes.size(), image)) return std::nullopt;
    return image;
}

std::optional<StateImage> importText(const std::string& text) { return importBytes(bytesOf(text)); }

// Expected values come from toNormalized and are compared with exact float equality, so the import
// has to arrive at the identical float and not merely a close one.
float normalizedDepth(float decibels) { return toNormalized(kDepth, decibels); }

// Catches an import that writes to a neighbouring index. The skipped index is left to the caller,
// which checks it separately.
void expectAllDefaultsExcept(const ParameterValues& values, int index) {
    const ParameterValues defaults = defaultParameterValues();
    for (int i = 0; i < kParameterCount; ++i) {
        if (i == index) continue;
        EXPECT_EQ(values[i], defaults[i]) << "index " << i;
    }
}

TEST(LegacyImport, PlainDocumentSetsParameterAndKeepsBytes) {
    const std::string text = nimbelDocument(depthParam("12"));
    const auto image = importText(text);
    ASSERT_TRUE(image);
    EXPECT_EQ(image->values[kDepth], normalizedDepth(12.0f));
    expectAllDefaultsExcept(image->values, kDepth);
    EXPECT_FALSE(image->comparisonPresent);
    // Without a COMPARISON element the second set of values holds defaults, so it can be read even
    // while comparisonPresent is false.
    EXPECT_EQ(image->comparisonValues, defaultParameterValues());
    // The input is kept byte for byte, not written out again from the parsed values.
    EXPECT_EQ(image->legacyBlob, bytesOf(text));
    EXPECT_EQ(image->importedWidth, 0u);
    // The scope window falls back to 2000 and not to zero, unlike the imported width.
    EXPECT_EQ(image->scopeWindowMs, 2000u);
}

TEST(LegacyImport, WrappedDocumentTrailers) {
    const std::string xml = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n" + nimbelDocument(depthParam("12"));
    Bytes alteredPrivateData = privateData(0x02);
    // Offset 20 is past the 9 zeros and 11 letters, so it is the 'D' of "Data". Flipping 0x20
    // turns it into 'd', which shows that the name is compared with regard to case.
    alteredPrivateData[20] ^= 0x20;  // "JUCEPrivateData" with one letter changed
    Bytes longerPrivateData = privateData(0x03);
    longerPrivateData.push_back(0x00);
    const Bytes fullPrivateData = privateData(0x02);
    const Bytes withoutFirstByte(fullPrivateData.begin() + 1, fullPrivateData.end());
    // The trailer must match one of the two known forms in full. In the private data only the
    // markers 0x02 (bypass on) and 0x03 (bypass off) are accepted among those tried. The bypass
    // column has no meaning in rows that are refused.
    const struct {
        const char* what;
        Bytes trailer;
        bool accepted;
        float bypass;
    } cases[] = {
        {"single zero", kSingleZero, true, 0.0f},
        {"private data, bypassed", privateData(0x02), true, 1.0f},
        {"private data, not bypassed", privateData(0x03), true, 0.0f},
        {"no trailer", {}, false, 0.0f},
        {"two zero bytes", {0x00, 0x00}, false, 0.0f},
        {"one non-zero byte", {0x01}, false, 0.0f},
        {"private data with marker 0x04", privateData(0x04), false, 0.0f},
        {"private data with a changed name", alteredPrivateData, false, 0.0f},
        {"private data and one more byte", longerPrivateData, false, 0.0f},
        {"private data without its first byte", withoutFirstByte, false, 0.0f},
    };
    for (const auto& c : cases) {
        const Bytes input = wrapped(xml, c.trailer);
        const auto image = importBytes(input);
        // An ASSERT is needed here because the lines below dereference the image. Once it holds,
        // an empty image can only belong to a row that expects refusal, so the loop moves on.
        ASSERT_EQ(image.has_value(), c.accepted) << c.what;
        if (!image) continue;
        EXPECT_EQ(image->values[kDepth], normalizedDepth(12.0f)) << c.what;
        EXPECT_EQ(image->values[kLabBypass], c.bypass) << c.what;
        // The kept bytes include the prefix, the length and the trailer, not just the XML text.
        EXPECT_EQ(image->legacyBlob, input) << c.what;
    }
}

TEST(LegacyImport, WrappedLengthMustLeaveRoomForTheTrailer) {
    const std::string xml = nimbelDocument("");
    Bytes input = wrapped(xml, kSingleZero);
    // Overwrites bytes 4 to 7 of a valid input and leaves the rest alone, so the stated length is
    // the one thing that differs between the calls.
    const auto withLength = [&input](uint32_t length) {
        Bytes changed = input;
        for (int i = 0; i < 4; ++i) changed[4 + i] = static_cast<uint8_t>(length >> (8 * i));
        return importBytes(changed).has_value();
    };
    EXPECT_TRUE(withLength(static_cast<uint32_t>(xml.size())));
    // With length 0 there is no text at all, and the whole document would have to count as the
    // trailer.
    EXPECT_FALSE(withLength(0));
    EXPECT_FALSE(withLength(static_cast<uint32_t>(xml.size() + 1)));  // the zero byte becomes text
    EXPECT_FALSE(withLength(static_cast<uint32_t>(xml.size() + 2)));  // past the end
    // Added to the 8 header bytes in 32 bits, this length would wrap round to 7 and look as if it
    // fitted. The bounds check has to hold for it too.
    EXPECT_FALSE(withLength(0xFFFFFFFFu));
    EXPECT_FALSE(importBytes(bytesOf("VC2!")));  // too short for a length: read as plain text
}

TEST(LegacyImport, ParamValues) {
    // Depth accepts 0 to 36 with both ends included. A number must fill the attribute completely,
    // so blanks, a plus sign, a unit or a decimal comma fail the import, as do values that are not
    // finite or too large for a float. A repeated known key fails too, whether its two values
    // agree, as for depth, or differ, as for mode.
    const struct {
        std::string children;
        std::optional<float> depthDecibels;  // empty: the import fails
    } cases[] = {
        {depthParam("12"), 12.0f},
        {depthParam("1e1"), 10.0f},
        {depthParam("0"), 0.0f},
        {depthParam("36"), 36.0f},
        {depthParam("12.04"), 12.0f},           // snapped to the 0.1 dB grid
        {depthParam("&#49;&#50;"), 12.0f},      // references are decoded first
        {"<PARAM value='12' id='depth'/>", 12.0f},
        {"<PARAM id='depth' value='12'> \n\t</PARAM>", 12.0f},
        {depthParam("40"), std::nullopt},       // above the range
        {depthParam("-0.1"), std::nullopt},
        {depthParam("12.5 "), std::nullopt},
        {depthParam(" 12.5"), std::nullopt},
        {depthParam("+12"), std::nullopt},
        {depthParam("12 dB"), std::nullopt},
        {depthParam("12,5"), std::nullopt},
        {depthParam(""), std::nullopt},
        {depthParam("nan"), std::nullopt},
        {depthParam("inf"), std::nullopt},
        {depthParam("1e40"), std::nullopt},
        {"<PARAM id='depth'/>", std::nullopt},
        {"<PARAM value='12'/>", std::nullopt},
        {"<PARAM id='' value='12'/>", std::nullopt},
        {"<PARAM id='depth' value='12'>x</PARAM>", std::nullopt},
        {"<PARAM id='depth' value='12'><X/></PARAM>", std::nullopt},
        {depthParam("12") + depthParam("12"), std::nullopt},
        {"<PARAM id='mode' value='1'/><PARAM id='mode' value='0'/>", std::nullopt},
    };
    for (const auto& c : cases) {
        const auto image = importText(nimbelDocument(c.children));
        // The document is printed on failure because the rows have no names. Stopping here also
        // guards the dereference of both optionals below.
        ASSERT_EQ(image.has_value(), c.depthDecibels.has_value()) << c.children;
        if (!image) continue;
        EXPECT_EQ(image->values[kDepth], normalizedDepth(*c.depthDecibels)) << c.children;
    }
}

// Both ends of the threshold range, -60 and -6, are themselves valid. A value outside fails the
// whole import and is not clamped.
TEST(LegacyImport, RangeEdgesOfOtherParameters) {
    EXPECT_TRUE(importText(nimbelDocument("<PARAM id='threshold' value='-60'/>")));
    EXPECT_TRUE(importText(nimbelDocument("<PARAM id='threshold' value='-6'/>")));
    EXPECT_FALSE(importText(nimbelDocument("<PARAM id='threshold' value='-60.5'/>")));
    EXPECT_FALSE(importText(nimbelDocument("<PARAM id='threshold' value='0'/>")));
    // Neither result is a plain fraction of the input: 1.6 arrives at normalized 1.0, the top of
    // the curve range, and division 3 is the top of its own range. The key counts points from 1
    // but patternCurveIndex counts from 0, so P12 is index 11.
    const auto image = importText(nimbelDocument("<PARAM id='patternP12Curve' value='1.6'/>"
                                                 "<PARAM id='division' value='3'/>"));
    ASSERT_TRUE(image);
    EXPECT_EQ(image->values[patternCurveIndex(11)], 1.0f);
    EXPECT_EQ(image->values[kDivision], 1.0f);
}

TEST(LegacyImport, IgnoresUnknownKeysAndElements) {
    // An ignored key is skipped before its value is looked at, so 'junk' does no harm, and
    // repeating it is not an error. Names are compared with regard to case: "Depth" and "param"
    // count as unknown. Nothing inside an unknown element is read, so the out-of-range 999 and the
    // loose text there pass as well.
    const std::string ignored[] = {
        "<PARAM id='liveRange' value='50'/>",  // parameters 53 to 57 are not taken from old documents
        "<PARAM id='labBypass' value='1'/>",
        "<PARAM id='keyDetector' value='junk'/>",
        "<PARAM id='Depth' value='12'/>",
        "<PARAM id='unknownKey' value='12'/>",
        "<PARAM id='liveRange' value='50'/><PARAM id='liveRange' value='50'/>",
        "<OTHER><PARAM id='depth' value='999'/>text</OTHER>",
        "<param id='depth' value='12'/>",
    };
    for (const std::string& children : ignored) {
        const auto image = importText(nimbelDocument(children));
        ASSERT_TRUE(image) << children;
        EXPECT_EQ(image->values, defaultParameterValues()) << children;
    }
}

// Attributes on the root are ignored, even a version, and whitespace between the children is
// allowed. Any other text directly in the root fails the import.
TEST(LegacyImport, RootMustBeABlankNimbelElement) {
    EXPECT_TRUE(importText("<NIMBEL version='3' x='y'>\n  " + depthParam("12") + "\n</NIMBEL>\n"));
    EXPECT_TRUE(importText("<NIMBEL/>"));
    EXPECT_FALSE(importText("<nimbel/>"));
    EXPECT_FALSE(importText("<OTHER/>"));
    EXPECT_FALSE(importText("<NIMBEL>x" + depthParam("12") + "</NIMBEL>"));
    EXPECT_FALSE(importText("<NIMBEL><!-- note --></NIMBEL>"));  // any XML error fails
}

// The defaults are what the image should hold when an attribute is absent or unusable, so the row
// {} means that nothing was taken over. The initializers in the table go by position, so the
// fields must keep this order.
struct EditorExpectation {
    uint32_t width = 0, syncGrid = 0, pointGrid = 0, scopeMs = 2000, showReference = 0, reserved1 = 0, reserved2 = 0;
};

TEST(LegacyImport, EditorSettings) {
    // A bad attribute loses only itself: snap='12' leaves the grid at 0 while width='300' in the
    // same row is taken. Unusable numbers mostly fall back to the default, as waveform='7' does to
    // 0, but kickWaveform='9' is limited to 6. A version other than exactly '1', or none, discards
    // every setting, and even then the import succeeds.
    const struct {
        std::string attributes;
        EditorExpectation expected;
    } cases[] = {
        {"version='1' width='800' snap='8' patternSnap='16' scopeMs='500' showReference='1' waveform='3' "
         "kickWaveform='5'",
         {800, 8, 16, 500, 1, 3, 5}},
        {"version='1' width='300' snap='12'", {300, 0, 0, 2000, 0, 0, 0}},
        {"version='1' width='2000' snap='16' patternSnap='32' scopeMs='1000'", {2000, 16, 32, 1000, 0, 0, 0}},
        {"version='1' snap='4' patternSnap='4' scopeMs='1500' showReference='2' waveform='7'", {0, 4, 0, 2000, 0, 0, 0}},
        {"version='1' width='-5' waveform='0' kickWaveform='-3'", {}},
        {"version='1' width='+800' kickWaveform='9'", {0, 0, 0, 2000, 0, 0, 6}},
        {"version='1' width=' 800' scopeMs='' kickWaveform='2147483648'", {}},
        {"version='1' width='0800' waveform='6' kickWaveform='-2147483648'", {800, 0, 0, 2000, 0, 6, 0}},
        {"version='2' width='800' snap='8'", {}},
        {"version='1.0' width='800'", {}},
        {"width='800' snap='8'", {}},
    };
    for (const auto& c : cases) {
        const auto image = importText(nimbelDocument("<EDITOR " + c.attributes + "/>"));
        ASSERT_TRUE(image) << c.attributes;
        EXPECT_EQ(image->importedWidth, c.expected.width) << c.attributes;
        EXPECT_EQ(image->syncGridDivisions, c.expected.syncGrid) << c.attributes;
        EXPECT_EQ(image->pointGridDivisions, c.expected.pointGrid) << c.attributes;
        EXPECT_EQ(image->scopeWindowMs, c.expected.scopeMs) << c.attributes;
        EXPECT_EQ(image->showReference, c.expected.showReference) << c.attributes;
        EXPECT_EQ(image->reserved1, c.expected.reserved1) << c.attributes;
        EXPECT_EQ(image->reserved2, c.expected.reserved2) << c.attributes;
        // Editor settings are kept apart from the parameters, which must stay at their defaults.
        EXPECT_EQ(image->values, defaultParameterValues()) << c.attributes;
    }
}

// Elements are counted before their content is judged. An EDITOR with version 2 would be ignored
// on its own, and an empty COMPARISON would be dropped, yet each still makes a second one an
// error.
TEST(LegacyImport, SecondEditorOrComparisonFails) {
    EXPECT_FALSE(importText(nimbelDocument("<EDITOR version='1'/><EDITOR version='1'/>")));
    EXPECT_FALSE(importText(nimbelDocument("<EDITOR version='2'/><EDITOR version='1'/>")));
    EXPECT_FALSE(importText(nimbelDocument("<COMPARISON/><COMPARISON/>")));
}

// Attributes for the first count parameters a comparison element carries, each with the
// given normalized text.
std::string comparisonAttributes(int count, const std::string& value) {
    // The order matters, because a count takes keys from the front: 9 ends with mode, 10 adds
    // syncOffset and 13 ends with syncNodeDepth. Moving a key would change what the version tests
    // send.
    static const char* const namedKeys[] = {
        "syncHold",       "syncReturn",      "shape",          "division",         "depth",        "recovery",
        "threshold",      "customShape",     "mode",           "syncOffset",       "syncNodeEnabled",
        "syncNodePosition", "syncNodeDepth", "syncInvert",     "kickBehavior",     "patternEnabled", "patternCount"};
    constexpr int namedCount = 17;
    std::string attributes;
    for (int i = 0; i < count; ++i) {
        // From index 17 on the keys come from the parameter table, starting at kPatternFirstPoint.
        // A count of 53 therefore adds 36 pattern keys, at offsets 0 to 35.
        const char* key = i < namedCount ? namedKeys[i] : HostParameters::spec(kPatternFirstPoint + i - namedCount).key;
        attributes += std::string(" ") + key + "='" + value + "'";
    }
    return attributes;
}

TEST(LegacyImport, ComparisonVersionsCarryTheirParameters) {
    const int counts[] = {9, 10, 13, 14, 15, 53};
    for (int version = 1; version <= 6; ++version) {
        // Every version is sent all 53 attributes, so the number found afterwards shows how many
        // that version reads. The surplus ones must be ignored without an error.
        const std::string element = "<COMPARISON version='" + std::to_string(version) + "' active='B'" +
                                    comparisonAttributes(53, "0.25") + "/>";
        const auto image = importText(nimbelDocument(depthParam("12") + element));
        ASSERT_TRUE(image) << version;
        EXPECT_TRUE(image->comparisonPresent);
        EXPECT_TRUE(image->comparisonActiveIsB);
        // The comparison also carries a depth, but that goes to the second set of values and must
        // not replace the PARAM value here.
        EXPECT_EQ(image->values[kDepth], normalizedDepth(12.0f));
        int carried = 0;
        for (int i = 0; i < kParameterCount; ++i) {
            // Counting by value works only as long as no default is exactly 0.25; such a default
            // would be counted although it was not carried.
            if (image->comparisonValues[i] == 0.25f) ++carried;
        }
        // Stored as written: 0.25 is not on the grid of division or shape but stays 0.25.
        EXPECT_EQ(image->comparisonValues[kDivision], 0.25f);
        EXPECT_EQ(carried, counts[version - 1]) << version;
        EXPECT_EQ(image->comparisonValues[kLiveRange], defaultParameterValues()[kLiveRange]);
    }
}

TEST(LegacyImport, ComparisonVersionOneWithActiveA) {
    const auto image =
        importText(nimbelDocument("<COMPARISON version='1' active='A'" + comparisonAttributes(9, "1") + "/>"));
    ASSERT_TRUE(image);
    EXPECT_TRUE(image->comparisonPresent);
    EXPECT_FALSE(image->comparisonActiveIsB);
    EXPECT_EQ(image->comparisonValues[kMode], 1.0f);
    EXPECT_EQ(image->comparisonValues[kSyncOffset], defaultParameterValues()[kSyncOffset]);
}

TEST(LegacyImport, UnusableComparisonIsDroppedWhole) {
    const std::string valid = comparisonAttributes(9, "0.5");
    // The version and the active letter must match exactly, so '01', 'b' and 'BB' are refused.
    // Values must be complete numbers from 0 to 1. In the rows ending in mode the other eight
    // values are good, yet one bad or missing value gives up all nine.
    const std::string cases[] = {
        "version='7' active='B'" + valid,
        "version='10' active='B'" + valid,
        "version='0' active='B'" + valid,
        "version='01' active='B'" + valid,
        "version='' active='B'" + valid,
        "active='B'" + valid,
        "version='1' active='C'" + valid,
        "version='1' active='b'" + valid,
        "version='1' active='BB'" + valid,
        "version='1'" + valid,
        "version='1' active='B'" + comparisonAttributes(8, "0.5"),  // mode missing
        "version='2' active='B'" + valid,                              // syncOffset missing
        "version='1' active='B'" + comparisonAttributes(8, "0.5") + " mode='1.5'",
        "version='1' active='B'" + comparisonAttributes(8, "0.5") + " mode='-0.01'",
        "version='1' active='B'" + comparisonAttributes(8, "0.5") + " mode=''",
        "version='1' active='B'" + comparisonAttributes(8, "0.5") + " mode='nan'",
        "version='1' active='B'" + comparisonAttributes(8, "0.5") + " mode='0.5 '",
    };
    for (const std::string& attributes : cases) {
        // The depth parameter comes after the bad element to show that dropping the comparison
        // does not end the import.
        const auto image = importText(nimbelDocument("<COMPARISON " + attributes + "/>" + depthParam("12")));
        ASSERT_TRUE(image) << attributes;
        EXPECT_FALSE(image->comparisonPresent) << attributes;
        EXPECT_FALSE(image->comparisonActiveIsB) << attributes;
        EXPECT_EQ(image->comparisonValues, defaultParameterValues()) << attributes;
        EXPECT_EQ(image->values[kDepth], normalizedDepth(12.0f)) << attributes;
    }
}

TEST(LegacyImport, ContainerHoldsAnEarlierState) {
    const Bytes inner = wrapped(nimbelDocument(depthParam("12")), privateData(0x02));
    const std::string container = containerDocument(inner);
    // The container may be plain text or wrapped with the single zero byte. Both must give the
    // same values, and the bypass state is taken from the trailer of the inner state.
    for (const Bytes& input : {bytesOf(container), wrapped(container, kSingleZero)}) {
        const auto image = importBytes(input);
        ASSERT_TRUE(image);
        EXPECT_EQ(image->values[kDepth], normalizedDepth(12.0f));
        EXPECT_EQ(image->values[kLabBypass], 1.0f);
        EXPECT_EQ(image->legacyBlob, input);  // the container, not the inner state
    }
    // The inner state need not be wrapped; a plain document works too.
    EXPECT_TRUE(importText(containerDocument(bytesOf(nimbelDocument(depthParam("12"))))));
}

TEST(LegacyImport, ContainerShape) {
    const std::string block = memoryBlockText(bytesOf(nimbelDocument(depthParam("12"))));
    const std::string component = "<IComponent>" + block + "</IComponent>";
    // Attributes on both elements and whitespace between them are tolerated. The text of
    // IComponent is stricter, as the rejected cases show: a leading blank or a trailing line break
    // there fails.
    EXPECT_TRUE(importText("<VST3PluginState a='1'>\n <IComponent b='2'>" + block + "</IComponent>\n</VST3PluginState>"));
    const std::string rejected[] = {
        "<VST3PluginState>" + component + component + "</VST3PluginState>",
        "<VST3PluginState>" + component + "<Other/></VST3PluginState>",
        "<VST3PluginState/>",
        "<VST3PluginState><IController>" + block + "</IController></VST3PluginState>",
        "<VST3PluginState><IComponent>" + block + "<X/></IComponent></VST3PluginState>",
        "<VST3PluginState>x" + component + "</VST3PluginState>",
        "<VST3PluginState><IComponent> " + block + "</IComponent></VST3PluginState>",
        "<VST3PluginState><IComponent>" + block + "\n</IComponent></VST3PluginState>",
        "<VST3PluginState><IComponent></IComponent></VST3PluginState>",
        // An inner document that is no parameter document.
        "<VST3PluginState><IComponent>" + memoryBlockText(bytesOf("<OTHER/>")) + "</IComponent></VST3PluginState>",
    };
    for (const std::string& text : rejected) EXPECT_FALSE(importText(text)) << text;
    // This trailer is accepted behind a parameter document, but not behind a container.
    EXPECT_FALSE(importBytes(wrapped("<VST3PluginState>" + component + "</VST3PluginState>", privateData(0x03))));
}

TEST(LegacyImport, ContainerInsideContainerFails) {
    // The same bytes import on their own and fail one level further in, so the nesting itself is
    // what is refused.
    const Bytes inner = bytesOf(containerDocument(bytesOf(nimbelDocument(""))));
    EXPECT_TRUE(importBytes(inner));
    EXPECT_FALSE(importText(containerDocument(inner)));
}

TEST(LegacyImport, InputSizeLimits) {
    const std::string document = nimbelDocument("");
    // Line breaks after the root are legal whitespace, so the padded text stays well formed and
    // its size alone decides.
    const std::string atLimit = document + std::string(zavo::nimbelcompat::kMaxLegacyBlobSize - document.size(), '\n');
    EXPECT_TRUE(importText(atLimit));
    EXPECT_FALSE(importText(atLimit + "\n"));
    StateImage image;
    EXPECT_FALSE(importLegacyState(nullptr, 0, image));
    // A null pointer must be refused even when the size claims there are bytes to read. The last
    // call is the reverse: a valid pointer with no bytes.
    EXPECT_FALSE(importLegacyState(nullptr, 10, image));
    const uint8_t byte = '<';
    EXPECT_FALSE(importLegacyState(&byte, 0, image));
}

TEST(LegacyImport, FailureLeavesTheImageUntouched) {
    StateImage image;
    // These values differ from a fresh image, so a reset to defaults would be noticed just like a
    // partial write.
    image.values[kDepth] = 0.5f;
    image.comparisonPresent = true;
    image.importedWidth = 777;
    image.legacyBlob = {1, 2, 3};
    const StateImage before = image;
    // The first two documents contain usable settings before the error: width 900 and a first
    // depth precede the second depth, and a complete comparison precedes the PARAM without
    // attributes. The third lacks its end tag. An importer that wrote to the image while reading
    // would fail here.
    const std::string failing[] = {
        nimbelDocument("<EDITOR version='1' width='900'/>" + depthParam("12") + depthParam("13")),
        nimbelDocument("<COMPARISON version='1' active='B'" + comparisonAttributes(9, "0.5") + "/><PARAM/>"),
        "<NIMBEL>" + depthParam("12"),
    };
    for (const std::string& text : failing) {
        const Bytes input = bytesOf(text);
        EXPECT_FALSE(importLegacyState(input.data(), input.size(), image)) << text;
        EXPECT_EQ(image.values, before.values);
        EXPECT_EQ(image.comparisonValues, before.comparisonValues);
        EXPECT_EQ(image.comparisonPresent, before.comparisonPresent);
        EXPECT_EQ(image.importedWidth, before.importedWidth);
        EXPECT_EQ(image.legacyBlob, before.legacyBlob);
    }
}

TEST(MemoryBlock, DecodesBitsLeastSignificantFirst) {
    const Bytes data = {0x00, 0xFF, 0x5A, 0x01, 0x80};
    // Five bytes are 40 bits and need seven characters, so the last one is only partly used.
    EXPECT_EQ(decodeMemoryBlock(memoryBlockText(data)), data);
    // Three bytes need floor((24 + 5) / 6) = 4 characters. '.' is 0, 'A' is 1, 'B' is 2, '+' is 63.
    EXPECT_EQ(decodeMemoryBlock("3.A..."), (Bytes{0x01, 0x00, 0x00}));
    EXPECT_EQ(decodeMemoryBlock("3..B.."), (Bytes{0x80, 0x00, 0x00}));  // bit 7 is bit 1 of character 1
    EXPECT_EQ(decodeMemoryBlock("3.++++"), (Bytes{0xFF, 0xFF, 0xFF}));
    // Leading zeros in the count are allowed, although it may not have as many as seven digits.
    EXPECT_EQ(decodeMemoryBlock("0003.A..."), (Bytes{0x01, 0x00, 0x00}));
    // 32768 bytes is the largest block accepted; one more is refused in the next test. Multiplying
    // by the odd number 7 makes the pattern run through all 256 byte values before it repeats.
    Bytes large(32768);
    for (std::size_t i = 0; i < large.size(); ++i) large[i] = static_cast<uint8_t>(i * 7 + 3);
    EXPECT_EQ(decodeMemoryBlock(memoryBlockText(large)), large);
}

TEST(MemoryBlock, RejectsMalformedText) {
    // The row with 32769 has the right number of characters, since 8 * 32769 / 6 is exactly 43692,
    // so the size limit is what rejects it. Bits beyond the last byte must be zero, which gives
    // each block a single valid spelling apart from leading zeros in the count.
    const std::string cases[] = {
        "3.B..",           // one character short
        "3.B....",         // one character too many
        "2.++P",           // 2 bytes: the third character may only use bits 0 to 3 ('P' is 16)
        "2.++Q",           // bits 4 and 0
        "2.++g",           // bit 5
        "3.B. .",          // a blank
        "3.B.=.",          // not in the alphabet
        "3B...",           // no full stop
        ".B...",           // no count
        "0.",
        "-3.B...",
        "+3.B...",
        "1234567.",        // seven digits
        "32769." + std::string(43692, '.'),
        "",
    };
    // The message is cut to 20 characters because one of the texts has more than 43000.
    for (const std::string& text : cases) EXPECT_THROW(decodeMemoryBlock(text), Invalid) << text.substr(0, 20);
    EXPECT_EQ(decodeMemoryBlock("2.++O"), (Bytes{0xFF, 0xFF}));  // 'O' is 15
}

TEST(LegacyInt, ParsesOnlyPlainDecimalIntegers) {
    // The fallback -99 is not among the valid results, so a refused text cannot be mistaken for a
    // parsed one. Both ends of the 32-bit range parse and one step beyond either gives the
    // fallback. The minimum is written as a subtraction because 2147483648 does not fit an int.
    const struct {
        const char* text;
        int32_t expected;
    } cases[] = {
        {"0", 0},
        {"42", 42},
        {"-42", -42},
        {"-0", 0},
        {"007", 7},
        {"2147483647", 2147483647},
        {"-2147483648", -2147483647 - 1},
        {"2147483648", -99},
        {"-2147483649", -99},
        {"99999999999999999999", -99},
        {"", -99},
        {"-", -99},
        {"+5", -99},
        {" 5", -99},
        {"5 ", -99},
        {"5.0", -99},
        {"0x10", -99},
        {"--5", -99},
    };
    for (const auto& c : cases) EXPECT_EQ(parseLegacyInt(c.text, -99), c.expected) << c.text;
}

}  // namespace
