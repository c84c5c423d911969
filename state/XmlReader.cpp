/*
 * Parses a strict subset of XML into a tree of XmlElement by recursive descent. readXmlDocument
 * checks the size and hands the text to a DocumentReader, whose read functions share one position
 * that moves only forward. Elements, attributes and text are supported; comments, CDATA sections
 * and a DOCTYPE fail because a name must follow each opening bracket. Malformed input or an
 * exceeded limit throws Invalid, so the caller gets a complete tree or none.
 */
#include "state/XmlReader.h"

#include <cstdint>

#include "state/StateImage.h"

namespace zavo::nimbelcompat {
namespace {

using detail::Invalid;

bool isXmlWhitespace(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r'; }

// The same set holds for the first character, so "1a" is a name, while "a.b" ends at the dot and
// then fails.
bool isNameCharacter(char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_' ||
           c == ':' || c == '-';
}

int hexDigitValue(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

int decimalDigitValue(char c) { return (c >= '0' && c <= '9') ? c - '0' : -1; }

// The digits of a numeric reference in the given base; at least one digit, no overflow of
// 32 bits, and only printable ASCII (32..126) is allowed as the result.
char decodeCharacterNumber(std::string_view digits, int base) {
    if (digits.empty()) throw Invalid{};
    uint64_t value = 0;
    for (char c : digits) {
        const int digit = base == 16 ? hexDigitValue(c) : decimalDigitValue(c);
        if (digit < 0) throw Invalid{};
        value = value * static_cast<uint64_t>(base) + static_cast<uint64_t>(digit);
        // Testing after each digit keeps value within 32 bits, so the next multiplication cannot
        // overflow 64 bits however many digits follow.
        if (value > 0xFFFFFFFFu) throw Invalid{};
    }
    // A line break is therefore accepted as a raw character but not as "&#10;".
    if (value < 32 || value > 126) throw Invalid{};
    return static_cast<char>(value);
}

// A complete reference from & to ; inclusive.
char decodeReference(std::string_view reference) {
    if (reference == "&amp;") return '&';
    if (reference == "&lt;") return '<';
    if (reference == "&gt;") return '>';
    if (reference == "&quot;") return '"';
    if (reference == "&apos;") return '\'';
    // Other named references, such as "&nbsp;", end here because they lack the '#'.
    if (reference.size() < 4 || reference[1] != '#') throw Invalid{};
    const std::string_view body = reference.substr(2, reference.size() - 3);  // between # and ;
    // "&#x41;" passes "41" in base 16, giving 65, 'A'. "&#x;" is too short for this branch and
    // fails below, since 'x' is no decimal digit.
    if (reference.size() >= 5 && reference[2] == 'x') return decodeCharacterNumber(body.substr(1), 16);
    return decodeCharacterNumber(body, 10);
}

// Reads one document per instance, as position and the element count are never reset. The input is
// only viewed and must outlive the reader, but the returned tree owns copies of its strings.
class DocumentReader {
public:
    explicit DocumentReader(std::string_view document) : input(document) {}

    XmlElement readDocument() {
        skipWhitespace();
        skipDeclaration();
        XmlElement root = readElement(0);
        skipWhitespace();
        if (!atEnd()) throw Invalid{};
        return root;
    }

private:
    std::string_view input;
    std::size_t position = 0;
    // Counts over the whole document, siblings and nested elements alike.
    int elementsStarted = 0;

    bool atEnd() const { return position >= input.size(); }
    std::size_t remaining() const { return input.size() - position; }
    bool startsWith(std::string_view what) const { return input.substr(position).starts_with(what); }

    void skipWhitespace() {
        while (!atEnd() && isXmlWhitespace(input[position])) ++position;
    }

    void expect(char c) {
        if (atEnd() || input[position] != c) throw Invalid{};
        ++position;
    }

    // The declaration's content is not examined; it only has to end soon after it starts.
    void skipDeclaration() {
        if (remaining() < 6 || !startsWith("<?xml ")) return;
        const std::size_t window = kMaxXmlDeclarationEnd + 2;  // ?> may start at offset 256
        const std::size_t end = input.substr(position, window).find("?>");
        if (end == std::string_view::npos) throw Invalid{};
        // The offset found is relative to position, which leading whitespace may already have
        // moved.
        position += end + 2;
        skipWhitespace();
    }

    std::string readName() {
        const std::size_t start = position;
        while (!atEnd() && isNameCharacter(input[position])) ++position;
        // The whole run is scanned before its length is judged, so an overlong name fails instead
        // of being split.
        const std::size_t length = position - start;
        if (length == 0 || length > kMaxXmlNameLength) throw Invalid{};
        return std::string(input.substr(start, length));
    }

    // The caller bounds the depth, so the recursion is at most kMaxXmlDepth + 1 deep.
    XmlElement readElement(int depth) {
        if (depth > kMaxXmlDepth) throw Invalid{};
        if (++elementsStarted > kMaxXmlElements) throw Invalid{};
        expect('<');
        XmlElement element;
        element.name = readName();
        while (true) {
            skipWhitespace();
            if (atEnd()) throw Invalid{};
            if (startsWith("/>")) {
                position += 2;
                return element;
            }
            if (input[position] == '>') {
                ++position;
                readContent(element, depth);
                // readContent returns only in front of "</", which is why readEndTag can skip two
                // characters unchecked.
                readEndTag(element.name);
                return element;
            }
            readAttribute(element);
        }
    }

    void readAttribute(XmlElement& element) {
        if (element.attributes.size() >= kMaxXmlAttributes) throw Invalid{};
        std::string name = readName();
        if (element.findAttribute(name) != nullptr) throw Invalid{};
        skipWhitespace();
        expect('=');
        skipWhitespace();
        if (atEnd() || (input[position] != '"' && input[position] != '\'')) throw Invalid{};
        const char quote = input[position++];
        // Only the quote that opened the value closes it, so the other kind may appear inside.
        const std::size_t closing = input.find(quote, position);
        if (closing == std::string_view::npos) throw Invalid{};
        const std::string_view raw = input.substr(position, closing - position);
        // The limit applies to the raw text, before references shrink it.
        if (raw.size() > kMaxXmlAttributeValueLength || raw.find('<') != std::string_view::npos) throw Invalid{};
        element.attributes.emplace_back(std::move(name), decodeCharacterData(raw));
        position = closing + 1;
    }

    void readContent(XmlElement& element, int depth) {
        while (true) {
            if (atEnd()) throw Invalid{};
            // Has to precede the test for '<', which would otherwise take an end tag for a child.
            if (startsWith("</")) return;
            if (input[position] == '<') {
                element.children.push_back(readElement(depth + 1));
                continue;
            }
            std::size_t runEnd = input.find('<', position);
            if (runEnd == std::string_view::npos) runEnd = input.size();
            // Runs around children are joined: "a<b/>c" gives the text "ac" and one child, without
            // recording where the child stood.
            element.text += decodeCharacterData(input.substr(position, runEnd - position));
            position = runEnd;
        }
    }

    void readEndTag(const std::string& name) {
        position += 2;  // past "</"
        if (readName() != name) throw Invalid{};
        skipWhitespace();
        expect('>');
    }
};

}  // namespace

// Null means the attribute is absent, as distinct from present but empty. The pointer refers into
// this element and lasts only as long as its attributes stay unchanged.
const std::string* XmlElement::findAttribute(std::string_view attributeName) const {
    for (const auto& [key, value] : attributes) {
        if (key == attributeName) return &value;
    }
    return nullptr;
}

bool isXmlBlank(std::string_view text) {
    for (char c : text) {
        if (!isXmlWhitespace(c)) return false;
    }
    return true;
}

std::string decodeCharacterData(std::string_view raw) {
    if (raw.size() > kMaxXmlDocumentSize) throw Invalid{};
    std::string decoded;
    // Decoding never lengthens text, so this one reservation is enough.
    decoded.reserve(raw.size());
    for (std::size_t i = 0; i < raw.size(); ++i) {
        const char c = raw[i];
        const auto byte = static_cast<unsigned char>(c);
        // The unsigned cast matters where char is signed: bytes from 128 up would otherwise
        // compare as negative and be rejected.
        if (byte < 32 && c != '\t' && c != '\n' && c != '\r') throw Invalid{};
        if (c != '&') {
            decoded += c;
            continue;
        }
        // Looking no further than the longest reference keeps a run of lone ampersands linear.
        const std::size_t semicolon = raw.substr(i, kMaxXmlReferenceLength).find(';');
        if (semicolon == std::string_view::npos) throw Invalid{};
        decoded += decodeReference(raw.substr(i, semicolon + 1));
        // Lands on the semicolon, and the loop's increment steps past it. Decoded characters are
        // not scanned again, so "&amp;lt;" yields "&lt;".
        i += semicolon;
    }
    return decoded;
}

XmlElement readXmlDocument(std::string_view document) {
    if (document.empty() || document.size() > kMaxXmlDocumentSize) throw Invalid{};
    return DocumentReader(document).readDocument();
}

}  // namespace zavo::nimbelcompat
