#pragma once
// The module's load counter, shared by the Windows (InitDll/ExitDll) and Linux
// (ModuleEntry/ModuleExit) entry points.

namespace nimbelmodule {

bool enterModule();  // increments the load counter; always true
bool exitModule();   // decrements it if above zero; false when there was no matching entry
int moduleLoadCount();

}  // namespace nimbelmodule
