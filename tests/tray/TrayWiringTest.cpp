#include "screenshots/ScreenshotCoordinator.h"
#include "shell/ControlPanelView.h"
#include "shell/MenuBarController.h"
#include "shell/UpdateGateView.h"
#include "app/widgets/PanelMenuRow.h"
#include "shell/VantrelApp.h"
#include "support/LogCapture.h"
#include "support/ManualClock.h"
#include "support/TempDefaults.h"
#include "tray/ShotTrayController.h"
#include "tray/ShotTrayModel.h"
#include "tray/ShotTrayWindow.h"
#include "tray/engine/TrayPersistence.h"
#include "annotation/markup/MarkupController.h"
#include "annotation/markup/MarkupView.h"
#include "screenshots/CapturePreviewController.h"

#include <QDir>
#include <QFileInfo>

#include <QApplication>
#include <QMessageBox>
#include <QPushButton>
#include <QSignalSpy>
#include <QTest>

#include <gtest/gtest.h>

#include <algorithm>

using namespace vantrel;

namespace {

QImage pixels()
{
    QImage image(8, 8, QImage::Format_RGB32);
    image.fill(Qt::darkYellow);
    return image;
}

} // namespace

// The application's own wiring: the capture tab's "Edit images" opens the tray the
// composition root made over the screenshot coordinator's library, and counts its shots.
TEST(TrayWiring, EditImagesOpensTheTrayAndCountsItsShots)
{
    test::TempDefaults defaults;
    test::ManualClock clock;
    VantrelApp app(clock);
    EXPECT_EQ(&app.tray().library(), &app.screenshot().library());

    QWidget* captureTab = app.menuBar().controlPanel()->captureTabContent();
    ASSERT_NE(captureTab, nullptr);
    auto* button = captureTab->findChild<QPushButton*>(QStringLiteral("trayButton"));
    ASSERT_NE(button, nullptr);
    EXPECT_TRUE(button->isEnabled());
    EXPECT_EQ(button->text(), "Edit images");

    QSignalSpy counts(&app.screenshot(), &ScreenshotCoordinator::trayCountChanged);
    for (int i = 0; i < 3; ++i)
        app.tray().model().addShotAndSelect(pixels(), QStringLiteral("/tmp/shot-%1.png").arg(i));
    EXPECT_EQ(app.screenshot().trayCount(), 3);
    EXPECT_EQ(counts.count(), 3);
    EXPECT_EQ(button->text(), "Edit images (3)");

    ASSERT_EQ(app.tray().window(), nullptr);
    button->click();
    ShotTrayWindow* window = app.tray().window();
    ASSERT_NE(window, nullptr);
    EXPECT_TRUE(QTest::qWaitForWindowExposed(window));
    EXPECT_EQ(window->statusLabel()->text(), "3 images · Vertical");

    // Emptied, the button reads plainly again.
    for (int i = 0; i < 3; ++i)
        app.tray().model().removeAll(QStringLiteral("/tmp/./shot-%1.png").arg(i));
    EXPECT_EQ(app.screenshot().trayCount(), 0);
    EXPECT_EQ(button->text(), "Edit images");
    window->close();
}

// The screenshot road hands images to the application's tray: a card's Edit with its file,
// the markup window's "Add to stitch tray" without one, each selected and shown. Quit writes
// the tray's last change before anything else stops.
TEST(TrayWiring, TheCardsEditAndTheMarkupWindowFillTheTrayAndQuitWritesIt)
{
    test::TempDefaults defaults;
    ASSERT_TRUE(QDir(TrayPersistence::defaultDirectory()).removeRecursively());
    test::ManualClock clock;
    VantrelApp app(clock);
    ASSERT_TRUE(QTest::qWaitFor([&app] { return !app.tray().isRestoring(); }, 30'000));
    ShotTrayModel& model = app.tray().model();

    app.screenshot().preview().show(pixels(), QStringLiteral("/tmp/card.png"));
    app.screenshot().preview().edit(app.screenshot().preview().items().constFirst().id);
    ASSERT_EQ(model.shots().size(), 1);
    EXPECT_EQ(model.shots()[0].sourcePath, "/tmp/card.png");
    EXPECT_EQ(model.selection(), model.shots()[0].id);
    ASSERT_NE(app.tray().window(), nullptr);

    app.screenshot().openMarkup(pixels());
    ASSERT_NE(app.screenshot().markup().window(), nullptr);
    auto* add = app.screenshot().markup().window()->findChild<QPushButton*>(QStringLiteral("markupAddToTray"));
    ASSERT_NE(add, nullptr);
    add->click();
    ASSERT_EQ(model.shots().size(), 2);
    EXPECT_EQ(model.shots()[1].sourcePath, std::nullopt);
    EXPECT_EQ(model.selection(), model.shots()[1].id);
    EXPECT_EQ(app.screenshot().trayCount(), 2);

    // The save is due 0.6 s after the last change; Quit writes it at once.
    const QString document = QDir(TrayPersistence::defaultDirectory()).filePath(QStringLiteral("tray.json"));
    EXPECT_FALSE(QFileInfo::exists(document));
    app.quit();
    TrayPersistence reader(TrayPersistence::defaultDirectory(), std::chrono::milliseconds(10));
    const std::optional<TrayState> stored = reader.load();
    ASSERT_TRUE(stored);
    EXPECT_EQ(stored->data.shots.size(), 2);
    app.tray().close();
}

namespace {

// How the tray fails to keep its contents in a quit case.
enum class TrayFault {
    none,
    // Its document's place became a folder after launch: the save fails.
    saveFails,
    // Its document's place was a folder at launch: nothing is kept this run.
    notKept,
    // Its document's place became a folder after launch and the paste's save failed; then the
    // folder went, with no other change, before the quit.
    mendedAfterAFailedSave,
};

enum class QuitRoad {
    panel,    // the control panel's Quit row
    gate,     // the forced-update screen's Quit
    quit,     // VantrelApp::quit(): a termination signal or an update's hand-over
    handOver, // VantrelApp::standAside(): an update's new program has started
};

enum class Answer { none, cancel, quitAnyway };

struct QuitCase {
    const char* name;
    TrayFault fault;
    QuitRoad road;
    // The answer given to the tray's question; none: no question is expected.
    Answer answer;
};

class TrayQuit : public testing::TestWithParam<QuitCase> {};

QMessageBox* trayQuestion()
{
    for (QWidget* widget : QApplication::topLevelWidgets())
        if (widget->objectName() == QStringLiteral("trayQuitQuestion") && widget->isVisible())
            return qobject_cast<QMessageBox*>(widget);
    return nullptr;
}

} // namespace

// The user's own Quit asks first while the tray's latest state is not on disk, naming the
// folder; Cancel keeps the application running, "Quit anyway" quits. The roads that cannot
// wait for an answer make one last save attempt and quit (or stand aside) without asking. A
// quit that goes ahead with the tray not on disk logs it with the folder. With the tray on
// disk nothing is asked. Every road first tries a save that failed once more: when what kept
// it off the disk went meanwhile, the tray is written and nothing is asked.
TEST_P(TrayQuit, AsksOnlyTheUserAndOnlyWhileTheTrayIsNotOnDisk)
{
    const QuitCase& quitCase = GetParam();
    test::TempDefaults defaults;
    const QString folder = TrayPersistence::defaultDirectory();
    const QString document = QDir(folder).filePath(QStringLiteral("tray.json"));
    ASSERT_TRUE(QDir(folder).removeRecursively());
    if (quitCase.fault == TrayFault::notKept) {
        ASSERT_TRUE(QDir().mkpath(document));
    }
    test::ManualClock clock;
    VantrelApp app(clock);
    ASSERT_TRUE(QTest::qWaitFor([&app] { return !app.tray().isRestoring(); }, 30'000));
    if (quitCase.fault == TrayFault::saveFails || quitCase.fault == TrayFault::mendedAfterAFailedSave) {
        ASSERT_TRUE(QDir().mkpath(document));
    }
    QSignalSpy saves(app.tray().persistence(), &TrayPersistence::saveFinished);
    app.tray().addImage(pixels(), std::nullopt);
    if (quitCase.fault == TrayFault::mendedAfterAFailedSave) {
        ASSERT_TRUE(QTest::qWaitFor([&saves] { return !saves.isEmpty(); }, 30'000));
        ASSERT_NE(saves.constFirst().constFirst().toString(), QString());
        ASSERT_TRUE(QDir(document).removeRecursively());
    }

    QSignalSpy quitting(&app, &VantrelApp::quitting);
    const test::LogCapture log;
    switch (quitCase.road) {
    case QuitRoad::panel:
        app.menuBar().controlPanel()->quitRow()->click();
        break;
    case QuitRoad::gate: {
        auto* gate = qobject_cast<UpdateGateView*>(app.menuBar().updateGate());
        ASSERT_NE(gate, nullptr);
        gate->quitButton()->click();
        break;
    }
    case QuitRoad::quit:
        app.quit();
        break;
    case QuitRoad::handOver:
        app.standAside();
        break;
    }
    if (quitCase.answer == Answer::none) {
        EXPECT_EQ(trayQuestion(), nullptr);
        EXPECT_EQ(quitting.count(), quitCase.road == QuitRoad::handOver ? 0 : 1);
    } else {
        ASSERT_TRUE(QTest::qWaitFor([] { return trayQuestion() != nullptr; }, 30'000));
        QMessageBox* question = trayQuestion();
        EXPECT_EQ(quitting.count(), 0);
        const QString asked = question->text() + u'\n' + question->informativeText();
        EXPECT_TRUE(asked.contains(folder)) << asked.toStdString();
        if (quitCase.answer == Answer::quitAnyway) {
            auto* quitAnyway = question->findChild<QPushButton*>(QStringLiteral("quitAnywayButton"));
            ASSERT_NE(quitAnyway, nullptr);
            EXPECT_EQ(quitAnyway->text(), QStringLiteral("Quit anyway"));
            quitAnyway->click();
        } else {
            QAbstractButton* cancel = question->button(QMessageBox::Cancel);
            ASSERT_NE(cancel, nullptr);
            EXPECT_EQ(cancel->text(), QStringLiteral("Cancel"));
            cancel->click();
        }
        EXPECT_TRUE(QTest::qWaitFor([] { return trayQuestion() == nullptr; }, 30'000));
        EXPECT_EQ(quitting.count(), quitCase.answer == Answer::quitAnyway ? 1 : 0);
    }
    // A quit that goes ahead with the tray not on disk leaves a line in the log naming where.
    const QStringList lines = log.lines();
    const bool loggedUnsaved = std::ranges::any_of(lines, [&folder](const QString& line) {
        return line.startsWith(QStringLiteral("[Vantrel] quitting with the stitch tray not saved: "))
               && line.contains(folder);
    });
    const bool onDisk = quitCase.fault == TrayFault::none || quitCase.fault == TrayFault::mendedAfterAFailedSave;
    EXPECT_EQ(loggedUnsaved, !onDisk && quitCase.answer != Answer::cancel) << lines.join(u'\n').toStdString();
    if (onDisk) {
        TrayPersistence reader(folder, std::chrono::milliseconds(10));
        const std::optional<TrayState> stored = reader.load();
        ASSERT_TRUE(stored);
        EXPECT_EQ(stored->data.shots.size(), 1);
    } else {
        EXPECT_TRUE(QFileInfo(document).isDir());
    }
    app.tray().close();
}

const QuitCase kQuitCases[] = {
    {"SavedPanelQuitsAtOnce", TrayFault::none, QuitRoad::panel, Answer::none},
    {"SaveFailsPanelCancel", TrayFault::saveFails, QuitRoad::panel, Answer::cancel},
    {"SaveFailsPanelQuitAnyway", TrayFault::saveFails, QuitRoad::panel, Answer::quitAnyway},
    {"SaveFailsGateCancel", TrayFault::saveFails, QuitRoad::gate, Answer::cancel},
    {"NotKeptGateQuitAnyway", TrayFault::notKept, QuitRoad::gate, Answer::quitAnyway},
    {"NotKeptPanelCancel", TrayFault::notKept, QuitRoad::panel, Answer::cancel},
    {"SaveFailsSignalQuitsWithoutAsking", TrayFault::saveFails, QuitRoad::quit, Answer::none},
    {"NotKeptSignalQuitsWithoutAsking", TrayFault::notKept, QuitRoad::quit, Answer::none},
    {"SaveFailsHandOverStandsAsideWithoutAsking", TrayFault::saveFails, QuitRoad::handOver, Answer::none},
    {"MendedPanelWritesAndQuitsAtOnce", TrayFault::mendedAfterAFailedSave, QuitRoad::panel, Answer::none},
    {"MendedGateWritesAndQuitsAtOnce", TrayFault::mendedAfterAFailedSave, QuitRoad::gate, Answer::none},
    {"MendedSignalWrites", TrayFault::mendedAfterAFailedSave, QuitRoad::quit, Answer::none},
    {"MendedHandOverWrites", TrayFault::mendedAfterAFailedSave, QuitRoad::handOver, Answer::none},
};

INSTANTIATE_TEST_SUITE_P(Cases, TrayQuit, testing::ValuesIn(kQuitCases),
                         [](const auto& info) { return std::string(info.param.name); });
