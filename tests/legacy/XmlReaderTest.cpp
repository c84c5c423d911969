/*
 * Checks the small XML reader by feeding it short documents: readXmlDocument either returns a tree
 * of XmlElement or throws Invalid, and reads turns that into true or false for the cases where
 * only acceptance matters. The builder functions make documents of a chosen depth, element count,
 * attribute count or declaration length, so that each limit is tried on both sides.
 * decodeCharacterData is tested directly and again through whole documents, because text and
 * attribute values both pass through it.
 */
#include <gtest/gtest.h>

#include <string>

#include "state/StateImage.h"
#include "state/XmlReader.h"

namespace {

using zavo::nimbelcompat::decodeCharacterData;
using zavo::nimbelcompat::readXmlDocument;
using zavo::nimbelcompat::XmlElement;
using zavo::nimbelcompat::detail::Invalid;

// Only Invalid counts as a refusal. Any other exception escapes and fails the test, so a crash of
// another kind is not mistaken for a correct rejection.
bool reads(const std::string& document) {
    try {
        readXmlDocument(document);
        return true;
    } catch (const Invalid&) {
        return false;
    }
}

// Nested elements <e><e>...</e></e>, levels deep in total.
std::string nested(int levels) {
    // The root is one of the levels: nested(2) gives <e><e></e></e>.
    std::string document;
    for (int i = 0; i < levels; ++i) document += "<e>";
    for (int i = 0; i < levels; ++i) document += "</e>";
    return document;
}

// A root with children-1 empty child elements: children elements in all.
std::string withElementCount(int elements) {
    std::string document = "<r>";
    // Starts at 1 because the root is already one element.
    for (int i = 1; i < elements; ++i) document += "<c/>";
    return document + "</r>";
}

std::string withAttributeCount(int attributes) {
    std::string document = "<r";
    // The names are numbered a0, a1 and so on, because a repeated name would be refused as a
    // duplicate before the count mattered.
    for (int i = 0; i < attributes; ++i) document += " a" + std::to_string(i) + "=''";
    return document + "/>";
}

// The declaration's ?> starts at offset end (from its <).
std::string withDeclarationEndingAt(std::size_t end) {
    // The opening text is 19 bytes long, so 256 adds 237 blanks. An end below 19 would wrap the
    // unsigned subtraction to a huge count.
    std::string declaration = "<?xml version=\"1.0\"";
    declaration.append(end - declaration.size(), ' ');
    return declaration + "?><r/>";
}

TEST(XmlReader, SelfClosingRootWithOneAttribute) {
    const XmlElement root = readXmlDocument("<NIMBEL a='1'/>");
    EXPECT_EQ(root.name, "NIMBEL");
    ASSERT_EQ(root.attributes.size(), 1u);
    EXPECT_EQ(root.attributes[0].first, "a");
    EXPECT_EQ(root.attributes[0].second, "1");
    EXPECT_TRUE(root.text.empty());
    EXPECT_TRUE(root.children.empty());
}

TEST(XmlReader, KeepsTreeTextAndAttributeOrder) {
    // The text of an element is joined from the pieces around its children, here "one", " two & "
    // and "three" with its tab, while "inner" stays with the child. A blank before the > of an end
    // tag is allowed.
    const XmlElement root = readXmlDocument(
        "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\r\n"
        "<root z=\"1\" a='2'>one<x:a-b k=\"v\">inner</x:a-b> two &amp; <c/>three\t</root >\n");
    EXPECT_EQ(root.name, "root");
    ASSERT_EQ(root.attributes.size(), 2u);
    EXPECT_EQ(root.attributes[0].first, "z");
    EXPECT_EQ(root.attributes[1].first, "a");
    EXPECT_EQ(*root.findAttribute("a"), "2");
    // A missing attribute gives a null pointer, so the dereferences here are limited to names the
    // document contains.
    EXPECT_EQ(root.findAttribute("b"), nullptr);
    EXPECT_EQ(root.text, "one two & three\t");
    ASSERT_EQ(root.children.size(), 2u);
    EXPECT_EQ(root.children[0].name, "x:a-b");
    EXPECT_EQ(root.children[0].text, "inner");
    EXPECT_EQ(*root.children[0].findAttribute("k"), "v");
    EXPECT_EQ(root.children[1].name, "c");
}

TEST(XmlReader, AttributeQuotesAndSpacing) {
    // The second attribute follows the closing quote directly; no blank is needed between them.
    // Each kind of quote may hold the other.
    const XmlElement root = readXmlDocument("<r a='say \"hi\"'b=\"it's\"/>");
    ASSERT_EQ(root.attributes.size(), 2u);
    EXPECT_EQ(*root.findAttribute("a"), "say \"hi\"");
    EXPECT_EQ(*root.findAttribute("b"), "it's");
    // Blanks around the equals sign are allowed, and a raw tab in a value is kept. The returned
    // pointer leads into a temporary tree, which lives until the end of this statement.
    EXPECT_EQ(*readXmlDocument("<r a = \"x&#65;\t\"/>").findAttribute("a"), "xA\t");
}

TEST(XmlReader, RejectsMalformedDocuments) {
    // The reader takes a deliberately small part of XML. Comments, CDATA, document types and
    // further processing instructions are legal XML but are refused here, as are names with a full
    // stop or letters outside ASCII.
    const struct {
        const char* what;
        std::string document;
    } cases[] = {
        {"empty", ""},
        {"only whitespace", "  \n"},
        {"byte-order mark", "\xEF\xBB\xBF<r/>"},
        {"byte-order mark after the root", "<r/>\xEF\xBB\xBF"},
        {"text after the root", "<r/>x"},
        {"second root", "<r/><r/>"},
        {"comment before the root", "<!-- c --><r/>"},
        {"comment inside", "<r><!-- c --></r>"},
        {"CDATA", "<r><![CDATA[x]]></r>"},
        {"document type", "<!DOCTYPE r><r/>"},
        {"processing instruction after the declaration", "<?xml version='1.0'?><?pi x?><r/>"},
        {"declaration without a space", "<?xml?><r/>"},
        {"declaration never closed", "<?xml version='1.0'<r/>"},
        {"name with a full stop", "<a.b/>"},
        {"name outside ASCII", "<r\xC3\xA9/>"},
        {"empty name", "< r/>"},
        {"mismatched end tag", "<a></b>"},
        {"end tag of other case", "<a></A>"},
        {"unclosed root", "<r>text"},
        {"input ends after >", "<r>"},
        {"input ends in the start tag", "<r a='1'"},
        {"duplicate attribute", "<r a='1' a='2'/>"},
        {"attribute without value", "<r a/>"},
        {"unquoted value", "<r a=1/>"},
        {"unterminated value", "<r a='1/>"},
        {"mixed quotes", "<r a='1\"/>"},
        {"< in a value", "<r a='<'/>"},
        {"raw control byte in text", std::string("<r>\x01</r>")},
        {"raw zero byte in a value", std::string("<r a='\0'/>", 9)},
        {"bare ampersand", "<r>a & b</r>"},
        {"unknown entity", "<r>&nbsp;</r>"},
        {"garbage between attributes", "<r a='1' / b='2'/>"},
        {"end tag with garbage", "<r></r x>"},
    };
    // Prints the label and not the document, since some documents contain control bytes.
    for (const auto& c : cases) EXPECT_FALSE(reads(c.document)) << c.what;
}

TEST(XmlReader, AcceptsWhitespaceAroundRootAndDeclaration) {
    EXPECT_TRUE(reads(" \t\r\n<r/> \t\r\n"));
    // Whitespace before the declaration is accepted, although standard XML wants the declaration
    // at the very start.
    EXPECT_TRUE(reads("\n<?xml version='1.0'?>\n\n<r/>\n"));
    EXPECT_TRUE(reads("<r\n\ta='1'\r\n/>"));
}

TEST(XmlReader, DocumentSizeLimit) {
    const std::string root = "<r/>";
    // Blanks after the root keep the document valid, so only its size can make a difference.
    const std::string atLimit = root + std::string(zavo::nimbelcompat::kMaxXmlDocumentSize - root.size(), ' ');
    EXPECT_TRUE(reads(atLimit));
    EXPECT_FALSE(reads(atLimit + " "));
}

TEST(XmlReader, NestingLimitIsNineLevels) {
    // Nine levels include the root, so elements may be nested eight deep below it.
    EXPECT_TRUE(reads(nested(9)));
    EXPECT_FALSE(reads(nested(10)));
}

TEST(XmlReader, ElementCountLimit) {
    // The 256 elements include the root, which leaves room for 255 children here.
    EXPECT_TRUE(reads(withElementCount(256)));
    EXPECT_FALSE(reads(withElementCount(257)));
    // The count spans the whole document, not one parent.
    std::string spread = "<r>";
    // No element here has more than 128 children, so a limit kept for each parent would let this
    // document through.
    for (int i = 0; i < 128; ++i) spread += "<c><d/></c>";
    EXPECT_FALSE(reads(spread + "</r>"));  // 1 + 256 elements
}

TEST(XmlReader, AttributeCountLimit) {
    EXPECT_TRUE(reads(withAttributeCount(128)));
    EXPECT_FALSE(reads(withAttributeCount(129)));
}

TEST(XmlReader, NameLengthLimit) {
    const std::string name64(64, 'n');
    const std::string name65(65, 'n');
    // The start and end tags match in both documents, so the longer one fails for its length. The
    // same limit holds for attribute names below.
    EXPECT_TRUE(reads("<" + name64 + "></" + name64 + ">"));
    EXPECT_FALSE(reads("<" + name65 + "></" + name65 + ">"));
    EXPECT_TRUE(reads("<r " + name64 + "='1'/>"));
    EXPECT_FALSE(reads("<r " + name65 + "='1'/>"));
}

TEST(XmlReader, RawAttributeValueLimit) {
    // The limit counts the bytes between the quotes: 4096 pass and 4097 do not.
    EXPECT_TRUE(reads("<r a='" + std::string(4096, 'v') + "'/>"));
    EXPECT_FALSE(reads("<r a='" + std::string(4097, 'v') + "'/>"));
    // The limit applies before references are decoded.
    EXPECT_FALSE(reads("<r a='" + std::string(4092, 'v') + "&amp;'/>"));  // 4097 raw bytes
    EXPECT_TRUE(reads("<r a='" + std::string(4091, 'v') + "&amp;'/>"));   // 4096 raw bytes
}

TEST(XmlReader, DeclarationMustCloseWithin256Bytes) {
    // The offset is where the closing ?> begins, so at 256 its two characters already lie beyond
    // the first 256 bytes.
    EXPECT_TRUE(reads(withDeclarationEndingAt(256)));
    EXPECT_FALSE(reads(withDeclarationEndingAt(257)));
    EXPECT_FALSE(reads(withDeclarationEndingAt(300)));
}

TEST(XmlReader, DecodesReferences) {
    // Decimal and hexadecimal numbers give the same character, hexadecimal digits may be of either
    // case, and 32 and 126 are the outermost codes tried that are accepted. Leading zeros count
    // towards the length of a reference.
    const struct {
        const char* raw;
        const char* decoded;
    } cases[] = {
        {"&amp;&lt;&gt;&quot;&apos;", "&<>\"'"},
        {"&#65;", "A"},
        {"&#x41;", "A"},
        {"&#x4a;&#x4A;", "JJ"},
        {"&#32;&#126;", " ~"},
        {"&#0000000065;", "A"},  // 13 characters, the longest reference
        {"&#x000000041;", "A"},
        {"a\tb\nc\rd", "a\tb\nc\rd"},
        {"\xC3\xA9\xFF", "\xC3\xA9\xFF"},  // bytes above 127 pass unchanged
    };
    for (const auto& c : cases) EXPECT_EQ(decodeCharacterData(c.raw), c.decoded) << c.raw;
}

TEST(XmlReader, RejectsBadReferences) {
    // The two overflow rows are 13 characters long, so the length rule does not catch them. Both
    // stand for 2 to the power of 32 plus 65 and would become 'A' if the number were held in 32
    // bits without a check.
    const char* const cases[] = {
        "&#X41;",          // capital X
        "&#10;",           // below 32
        "&#31;",  "&#127;", "&#x7F;",
        "&nbsp;",          // not one of the five
        "&AMP;",
        "&#;",    "&#x;",   "&#-65;", "&#6 5;", "&#x4G;",
        "&#00000000065;",  // 14 characters
        "&#4294967361;",   // 65 after a 32-bit overflow
        "&#x100000041;",
        "&amp",            // no semicolon
        "&",
        "\x7F\x01",        // a control byte
    };
    // Each text is tried alone and as element content, so that readXmlDocument is known to pass
    // the error on and not to keep the raw text.
    for (const char* raw : cases) {
        EXPECT_THROW(decodeCharacterData(raw), Invalid) << raw;
        EXPECT_FALSE(reads(std::string("<r>") + raw + "</r>")) << raw;
    }
}

TEST(XmlReader, ReferencesDecodeInsideTextAndValues) {
    // Decoding happens after the tags have been found. The decoded text reads like an end tag but
    // does not close the root, and a decoded < is allowed in a value where a raw one is refused.
    const XmlElement root = readXmlDocument("<r v='&lt;&#x3C;'>&#60;/r&gt;</r>");
    EXPECT_EQ(*root.findAttribute("v"), "<<");
    EXPECT_EQ(root.text, "</r>");
}

}  // namespace
