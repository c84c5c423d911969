// Prints Contents/Resources/moduleinfo.json from the same description the factory reports,
// so that a host scanning the bundle without loading it sees exactly what it would see
// after loading it.

#include <cstdio>
#include <string>

#include "module/Descriptor.h"

namespace {

using nimbelmodule::Descriptor;

// The JSON text of a string; our texts are plain ASCII but quotes and backslashes are escaped.
std::string quoted(const char* text) {
    std::string out = "\"";
    for (; *text != '\0'; ++text) {
        if (*text == '"' || *text == '\\') out += '\\';
        out += *text;
    }
    return out + "\"";
}

std::string subCategoryList(const char* joined) {
    std::string out = "[";
    std::string current;
    bool first = true;
    auto flush = [&] {
        out += (first ? "" : ", ") + quoted(current.c_str());
        first = false;
        current.clear();
    };
    for (; *joined != '\0'; ++joined) {
        if (*joined == '|') flush();
        else current += *joined;
    }
    flush();
    return out + "]";
}

void printClass(std::FILE* out, const nimbelmodule::ClassDescription& description, bool last) {
    std::fprintf(out, "    {\n");
    std::fprintf(out, "      \"CID\": \"%s\",\n", vst3::idToHex(description.classId).data());
    std::fprintf(out, "      \"Category\": %s,\n", quoted(description.category).c_str());
    std::fprintf(out, "      \"Name\": %s,\n", quoted(Descriptor::kName).c_str());
    std::fprintf(out, "      \"Vendor\": %s,\n", quoted(Descriptor::kVendor).c_str());
    std::fprintf(out, "      \"Version\": %s,\n", quoted(Descriptor::kVersion).c_str());
    std::fprintf(out, "      \"SDKVersion\": %s,\n", quoted(Descriptor::kSdkVersion).c_str());
    std::fprintf(out, "      \"Sub Categories\": %s,\n", subCategoryList(Descriptor::kSubCategories).c_str());
    std::fprintf(out, "      \"Class Flags\": %u,\n", Descriptor::kClassFlags);
    std::fprintf(out, "      \"Cardinality\": %d,\n", Descriptor::kCardinality);
    std::fprintf(out, "      \"Snapshots\": []\n");
    std::fprintf(out, "    }%s\n", last ? "" : ",");
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: %s <output moduleinfo.json>\n", argv[0]);
        return 2;
    }
    std::FILE* out = std::fopen(argv[1], "wb");
    if (out == nullptr) {
        std::fprintf(stderr, "cannot write %s\n", argv[1]);
        return 1;
    }
    std::fprintf(out, "{\n");
    std::fprintf(out, "  \"Name\": %s,\n", quoted(Descriptor::kName).c_str());
    std::fprintf(out, "  \"Version\": %s,\n", quoted(Descriptor::kVersion).c_str());
    std::fprintf(out, "  \"Factory Info\": {\n");
    std::fprintf(out, "    \"Vendor\": %s,\n", quoted(Descriptor::kVendor).c_str());
    std::fprintf(out, "    \"URL\": %s,\n", quoted(Descriptor::kUrl).c_str());
    std::fprintf(out, "    \"E-Mail\": %s,\n", quoted(Descriptor::kEmail).c_str());
    std::fprintf(out, "    \"Flags\": {\n");
    std::fprintf(out, "      \"Unicode\": true,\n");
    std::fprintf(out, "      \"Classes Discardable\": false,\n");
    std::fprintf(out, "      \"Component Non Discardable\": false\n");
    std::fprintf(out, "    }\n");
    std::fprintf(out, "  },\n");
    std::fprintf(out, "  \"Compatibility\": [],\n");
    std::fprintf(out, "  \"Classes\": [\n");
    for (int i = 0; i < Descriptor::kClassCount; ++i)
        printClass(out, Descriptor::kClasses[i], i + 1 == Descriptor::kClassCount);
    std::fprintf(out, "  ]\n}\n");
    const bool ok = std::fclose(out) == 0;
    return ok ? 0 : 1;
}
