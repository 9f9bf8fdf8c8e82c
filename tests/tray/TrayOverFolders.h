#pragma once

#include "app/AppPreferences.h"
#include "library/ScreenshotLibraryModel.h"
#include "platform/UserDefaults.h"
#include "tray/ShotTrayController.h"
#include "tray/engine/TrayPersistence.h"

#include <QString>
#include <QTest>

#include <gtest/gtest.h>

#include <chrono>
#include <memory>

namespace vantrel::test {

// The stitch tray's controller over a screenshot folder and a tray folder of the test's own,
// saved 10 ms after the last change, as a fixture's parts.
struct TrayOverFolders {
    std::unique_ptr<ScreenshotLibraryModel> library;
    std::unique_ptr<ShotTrayController> tray;

    // Makes the library and the tray and waits until the tray has read what it stored.
    ::testing::AssertionResult openTray(const QString& screenshots, const QString& trayFolder)
    {
        using namespace std::chrono_literals;
        library = std::make_unique<ScreenshotLibraryModel>([screenshots] { return screenshots; });
        tray = std::make_unique<ShotTrayController>(std::make_unique<TrayPersistence>(trayFolder, 10ms),
                                                    &AppPreferences::defaultScreenshotDirectory,
                                                    UserDefaults::standard(), library.get());
        if (!QTest::qWaitFor([this] { return !tray->isRestoring(); }, 30'000))
            return ::testing::AssertionFailure() << "the tray did not finish reading " << trayFolder.toStdString();
        return ::testing::AssertionSuccess();
    }
    void closeTray()
    {
        tray.reset();
        library.reset();
    }
};

} // namespace vantrel::test
