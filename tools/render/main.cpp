// nimbel-render: renders audio files through the plug-in bundle like a DAW would.
// Run with --help for the options.

#include <cstdio>
#include <exception>
#include <string>
#include <vector>

#include "hostkit/HostError.h"
#include "render/CommandLine.h"
#include "render/Interruption.h"
#include "render/RenderSession.h"

namespace {

int fail(const char* message, int exitCode) {
    std::fprintf(stderr, "nimbel-render: error: %s\n", message);
    return exitCode;
}

}  // namespace

// Fontconfig, which Cairo uses for the plot's text (and the plug-in for its editor's), keeps its default configuration
// and the faces added to a configuration until the process ends, and Cairo keeps the face the plot selects by name in
// its cache of such faces; leak checking in sanitizer builds would report them as leaks of this tool. They are
// suppressed by a frame of the library function that makes them, so a leak of ours is still reported; matching that
// frame needs whole allocation stacks (the libraries have no frame pointers).
extern "C" __attribute__((visibility("default"))) const char* __lsan_default_suppressions() {
    return "leak:FcInitLoadConfigAndFonts\n"
           "leak:FcConfigAppFontAddFile\n"
           "leak:cairo_select_font_face\n";
}
// A report of the suppressions would be added to the tool's one-line errors.
extern "C" __attribute__((visibility("default"))) const char* __lsan_default_options() {
    return "print_suppressions=0:fast_unwind_on_malloc=0";
}

int main(int argc, char** argv) {
    try {
        const std::vector<std::string> arguments(argv + 1, argv + argc);
        render::catchInterruptions();
        render::runCommand(render::parseCommandLine(arguments));
        return 0;
    } catch (const render::UsageError& error) {
        return fail(error.what(), render::kUsageExitCode);
    } catch (const render::Interrupted& error) {
        return fail(error.what(), render::kInterruptedExitCode);
    } catch (const hostkit::HostError& error) {
        return fail(error.what(), render::kFailureExitCode);
    } catch (const std::exception& error) {
        return fail(error.what(), render::kFailureExitCode);
    }
}
