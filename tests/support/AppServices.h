#pragma once

#include "app/AppPreferences.h"
#include "app/widgets/CountdownOverlay.h"
#include "platform/Clock.h"
#include "platform/LoginItem.h"
#include "platform/UserDefaults.h"
#include "services/engine/Telemetry.h"

namespace vantrel::test {

// The application-wide objects VantrelApp hands to the coordinators, made the same way over
// UserDefaults::standard(): make it after pointing that store at a temporary file
// (TempDefaults), and after storing the preferences it should read. The countdown runs on
// `countdownClock` (a manual clock lets a test step through it).
struct AppServices {
    explicit AppServices(Clock& countdownClock = Clock::system())
        : preferences(UserDefaults::standard(), loginItem),
          telemetry(UserDefaults::standard(), QStringLiteral("0.0.0")),
          countdown(countdownClock)
    {
    }
    AppServices(const AppServices&) = delete;
    AppServices& operator=(const AppServices&) = delete;

    LoginItem loginItem;
    AppPreferences preferences;
    Telemetry telemetry;
    CountdownOverlay countdown;
};

} // namespace vantrel::test
