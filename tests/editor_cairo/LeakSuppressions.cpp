// Fontconfig keeps some allocations of two kinds until the process ends: the default
// configuration it loads once, and the faces the editor adds once to its own configuration.
// Leak checking in sanitizer builds would report them as leaks of this program; they are
// suppressed by a frame of the library function that makes them, so a leak of ours (a
// configuration never destroyed, a pattern never freed) is still reported. Matching that
// frame needs whole allocation stacks: the library has no frame pointers, so the stacks are
// unwound from its unwind tables.
extern "C" __attribute__((visibility("default"))) const char* __lsan_default_suppressions() {
  return "leak:FcInitLoadConfigAndFonts\n"
         "leak:FcConfigAppFontAddFile\n";
}
extern "C" __attribute__((visibility("default"))) const char* __lsan_default_options() {
  return "fast_unwind_on_malloc=0";
}
