#pragma once

namespace vantrel {

// The process-wide receiver of crash diagnostics, which it would forward as usage events.
//
// This build collects no crash records and sends no usage events, so install() has
// nothing to set up; the object exists so that start-up wires it in one place.
class CrashReporter {
public:
    static CrashReporter& shared();

    CrashReporter(const CrashReporter&) = delete;
    CrashReporter& operator=(const CrashReporter&) = delete;

    // Subscribes to crash diagnostics. Nothing to subscribe to in this build.
    void install();

private:
    CrashReporter() = default;
};

} // namespace vantrel
