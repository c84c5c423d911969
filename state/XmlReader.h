#pragma once
// A small, strict XML reader for the documents the earlier edition saved. It accepts an
// optional declaration, one root element, nested elements, attributes, character data,
// the five predefined entities and numeric references to printable ASCII; anything else
// (comments, processing instructions, CDATA, a document type, a byte-order mark) makes the
// document invalid. Every dimension is bounded, so hostile input costs linear time and
// bounded stack. Malformed input throws detail::Invalid.

#include <cstddef>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace zavo::nimbelcompat {

struct XmlElement {
    std::string name;
    // All character data of the element (before, between and after its children)
    // concatenated in document order, whitespace included, references decoded.
    std::string text;
    std::vector<std::pair<std::string, std::string>> attributes;  // document order, unique names
    std::vector<XmlElement> children;                             // document order

    // The value of the attribute called name, or null when the element has none.
    const std::string* findAttribute(std::string_view attributeName) const;
};

inline constexpr std::size_t kMaxXmlDocumentSize = 32768;
inline constexpr int kMaxXmlDepth = 8;  // the root is at depth 0
inline constexpr int kMaxXmlElements = 256;
inline constexpr std::size_t kMaxXmlAttributes = 128;
inline constexpr std::size_t kMaxXmlNameLength = 64;
inline constexpr std::size_t kMaxXmlAttributeValueLength = 4096;  // raw, before decoding
inline constexpr std::size_t kMaxXmlDeclarationEnd = 256;        // from its < to its ?>
inline constexpr std::size_t kMaxXmlReferenceLength = 13;         // from & to ; inclusive

// Reads a whole document and returns its root element. Throws detail::Invalid.
XmlElement readXmlDocument(std::string_view document);

// Decodes character data or a raw attribute value: copies printable bytes (and bytes of
// 128 and above) unchanged, keeps tab, line feed and carriage return, and replaces
// references. Throws detail::Invalid for other control bytes and for bad references.
std::string decodeCharacterData(std::string_view raw);

// Blank text: only spaces, tabs, line feeds and carriage returns (or nothing at all).
bool isXmlBlank(std::string_view text);

}  // namespace zavo::nimbelcompat
