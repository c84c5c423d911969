#pragma once
// The editor's only way to the controller: it keeps the controller alive, reads the current
// parameter values, brackets every user gesture with begin / perform / end (which the
// controller turns into host edits) and fetches the latest scope snapshot.
//
// Not a VST 3 interface: it is never reached by queryInterface, only handed to the editor
// when the controller creates it. All calls come from the host's user-interface thread.

#include "parameters/ParameterTable.h"
#include "scope/ScopeCapture.h"
#include "vst3/base.h"

namespace zavo::nimbeleditor {

class Delegate {
protected:
    virtual ~Delegate() = default;

public:
    // The controller's own reference count; the new count is returned as FUnknown does, so
    // the controller answers both with one implementation.
    virtual vst3::uint32 addRef() = 0;
    virtual vst3::uint32 release() = 0;

    // Copies the 58 current values into out and returns out (null for a null out).
    virtual nimbellab::ParameterValues* getParameterValues(nimbellab::ParameterValues* out) = 0;

    // False when the gesture could not be opened, or when a new state from the host
    // overtook it while the host was handling the begin.
    virtual bool beginParameterEdit(int index) = 0;
    // True when the host accepted the value; only then does the controller hold it.
    virtual bool performParameterEdit(int index, float normalized) = 0;
    virtual void endParameterEdit(int index) = 0;

    // Asks the processor for its scope history. True with the latest snapshot held by the
    // controller and its sample rate; on false the outputs are untouched.
    virtual bool getScopeSnapshot(nimbelscope::ScopeSnapshot* snapshot, float* sampleRate) = 0;
    // True while the controller holds both the host application and the processor's peer.
    virtual bool isScopeConnected() = 0;
};

}  // namespace zavo::nimbeleditor
