#pragma once

#include "annotation/screen/AnnotationController.h"
#include "app/CancelAllHotKey.h"
#include "platform/Clock.h"
#include "recording/Recorder.h"
#include "recording/RecordingCoordinator.h"
#include "screenshots/ScreenshotCoordinator.h"
#include "services/UpdateManager.h"
#include "support/AppServices.h"

#include <memory>

namespace vantrel::test {

// The six owners the control panel and the settings window are handed, made the way
// VantrelApp makes them and in its order: the application-wide services, the recorder, live
// drawing, the screenshot coordinator, the update manager and the cancel-all key. Each
// reads UserDefaults::standard() as it is when made, so point that store at a temporary
// file first (TempDefaults) and store what the owners should load.
//
// Fixtures take these as members (by deriving), build them when the test has stored what
// it needs, and drop them in TearDown, before the temporary store goes.
struct AppOwners {
    // Makes the six owners, dropping any made before. `manager` replaces the plain update
    // manager (a test's fake framework).
    void buildOwners(std::unique_ptr<UpdateManager> manager = nullptr)
    {
        resetOwners();
        services = std::make_unique<AppServices>();
        recorder = std::make_unique<Recorder>(Clock::system(), services->preferences, services->telemetry,
                                              services->countdown);
        coordinator = &recorder->coordinator();
        annotation = std::make_unique<AnnotationController>(UserDefaults::standard());
        screenshot = std::make_unique<ScreenshotCoordinator>(services->preferences, services->telemetry,
                                                             services->countdown);
        updates = manager ? std::move(manager) : std::make_unique<UpdateManager>();
        cancelAll = std::make_unique<CancelAllHotKey>(UserDefaults::standard());
    }

    // Drops the owners in the reverse of their making.
    void resetOwners()
    {
        cancelAll.reset();
        updates.reset();
        screenshot.reset();
        annotation.reset();
        coordinator = nullptr;
        recorder.reset();
        services.reset();
    }

    std::unique_ptr<AppServices> services;
    std::unique_ptr<Recorder> recorder;
    RecordingCoordinator* coordinator = nullptr; // the recorder's
    std::unique_ptr<AnnotationController> annotation;
    std::unique_ptr<ScreenshotCoordinator> screenshot;
    std::unique_ptr<UpdateManager> updates;
    std::unique_ptr<CancelAllHotKey> cancelAll;
};

} // namespace vantrel::test
