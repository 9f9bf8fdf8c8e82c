/*
 * Drives a whole tray window over a real model and checks that the two agree. Tests press buttons,
 * send keys, drags and drops to the window and read the model, or change the model and read the
 * widgets. Annotate mode decides whose undo the plain keys reach: the layout's while it is off,
 * the annotations' while it is on. Work such as decoding a paste or loading a dropped file ends
 * later, so those tests wait for its result. The last two groups press undo while the mouse button
 * is still held and check that the history keeps whole steps.
 */
#include "tray/ShotTrayWindow.h"

#include "annotation/markup/AnnotationEditToolbar.h"
#include "annotation/markup/AnnotationEditingState.h"
#include "annotation/markup/AnnotationItemBar.h"
#include "annotation/markup/MovableOverlay.h"
#include "app/widgets/ReducedMotion.h"
#include "app/widgets/RepeatingIconButton.h"
#include "ui/theme/EditorTheme.h"
#include "editor/inspectors/BackgroundPresetPicker.h"
#include "library/ScreenshotLibraryModel.h"
#include "support/SliderDrag.h"
#include "support/TempDefaults.h"
#include "tray/ShotTrayModel.h"
#include "tray/ShotTrayRail.h"
#include "tray/ShotTrayViewState.h"
#include "tray/TrayFilmstrip.h"
#include "tray/TrayOutputs.h"
#include "tray/TrayPreviewArea.h"

#include <QAbstractButton>
#include <QApplication>
#include <QBuffer>
#include <QClipboard>
#include <QDir>
#include <QFile>
#include <QFileDialog>
#include <QLabel>
#include <QMimeData>
#include <QPushButton>
#include <QScrollArea>
#include <QSignalSpy>
#include <QSpinBox>
#include <QStyle>
#include <QSlider>
#include <QStyleOptionSpinBox>
#include <QTemporaryDir>
#include <QTest>
#include <QUrl>
#include <QWindow>

#include <gtest/gtest.h>

#include <functional>

using namespace vantrel;

namespace {

// An upper limit for polls that end as soon as their condition holds; a long one costs time only
// when a test fails.
constexpr int kWaitMs = 30'000;

// RGB32 has no alpha, and the fill is needed because a new QImage is not cleared.
QImage shotPixels(int width = 40, int height = 30)
{
    QImage image(width, height, QImage::Format_RGB32);
    image.fill(Qt::darkCyan);
    return image;
}

QList<ShotSource> shots(int count)
{
    return QList<ShotSource>(count, ShotSource{shotPixels(), std::nullopt});
}

// Answers the export's question with nothing, and counts the questions.
struct CancellingPanel : TrayExportPanel {
    int asked = 0;
    // Answers before it returns, like a user who cancels at once. Nullopt means that nothing was
    // chosen.
    void ask(const QString&, std::function<void(std::optional<QString>)> done) override
    {
        ++asked;
        done(std::nullopt);
    }
};

class WindowTest : public ::testing::Test {
protected:
    WindowTest()
    {
        // The clipboard is shared by the whole process and the paste tests rely on finding it
        // empty.
        QGuiApplication::clipboard()->clear();
        ReducedMotion::setOverride(true);
        TrayOutputs hooks;
        // A function, so the path is asked for when it is needed. The folder inside the temporary
        // directory is not made here, so a quick save has to create it.
        hooks.screenshotFolder = [this] { return dir.filePath("saved"); };
        hooks.panel = &panel;
        outputs.setHooks(hooks);
        window = std::make_unique<ShotTrayWindow>(library, model, outputs, UserDefaults::standard(),
                                                  [this] { ++closeActions; });
    }
    ~WindowTest() override
    {
        // The window goes first, while the model, outputs and panel it works on still exist and
        // motion is still reduced.
        window.reset();
        ReducedMotion::setOverride(std::nullopt);
        QGuiApplication::clipboard()->clear();
    }

    // Shows the window and makes it the active one, so that its shortcuts work.
    void showActive()
    {
        window->show();
        window->activateWindow();
        ASSERT_TRUE(QTest::qWaitForWindowActive(window.get()));
    }

    void sendDrag(QWidget* target, const QMimeData& data, QEvent::Type type)
    {
        // The events go straight to the target's handlers, so nothing depends on the platform's
        // own drag and drop. A type other than DragEnter is sent as a drop. lastAccepted then
        // holds the target's answer to the latest event.
        const QPointF centre = QRectF(target->rect()).center();
        if (type == QEvent::DragEnter) {
            QDragEnterEvent event(centre.toPoint(), Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
            QApplication::sendEvent(target, &event);
            lastAccepted = event.isAccepted();
        } else {
            QDropEvent event(centre, Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
            QApplication::sendEvent(target, &event);
            lastAccepted = event.isAccepted();
        }
    }

    test::TempDefaults defaults;
    QTemporaryDir dir;
    // Declared in this order because later members use earlier ones: the library reads dir, the
    // outputs are built on the model, and the window is made last from them.
    ScreenshotLibraryModel library{[this] { return dir.filePath("library"); }};
    ShotTrayModel model;
    StitchOutputs outputs{model};
    CancellingPanel panel;
    int closeActions = 0;
    bool lastAccepted = false;
    std::unique_ptr<ShotTrayWindow> window;
};

} // namespace

TEST_F(WindowTest, OpensAsTheDarkStitchImagesWindowAndKeepsItsMinimumSize)
{
    EXPECT_EQ(window->windowTitle(), "Stitch images");
    EXPECT_TRUE(window->isWindow());
    EXPECT_EQ(window->size(), QSize(1140, 720));
    EXPECT_EQ(window->minimumSize(), QSize(980, 620));
    EXPECT_EQ(window->palette().color(QPalette::Window), QColor(28, 28, 30));
    showActive();
    window->resize(600, 400);
    EXPECT_EQ(window->size(), QSize(980, 620));

    // Top to bottom: toolbar, annotation bar (hidden until annotating), the main row with the
    // canvas column beside the 280-wide rail column, the bottom bar.
    window->resize(1140, 720);
    QTest::qWait(0);
    const QWidget* toolbar = window->findChild<QWidget*>("trayToolbar");
    const QWidget* bottomBar = window->findChild<QWidget*>("trayBottomBar");
    ASSERT_TRUE(toolbar && bottomBar);
    EXPECT_EQ(toolbar->y(), 0);
    EXPECT_FALSE(window->annotateBar()->isVisible());
    EXPECT_EQ(bottomBar->geometry().bottom(), window->rect().bottom());
    const QWidget* railColumn = window->findChild<QWidget*>("railColumn");
    ASSERT_NE(railColumn, nullptr);
    EXPECT_EQ(railColumn->width(), 280);
    // The point just past the column's right edge, in window coordinates, so it equals the width
    // when the column touches the window's side.
    EXPECT_EQ(railColumn->mapTo(window.get(), QPoint(railColumn->width(), 0)).x(), window->width());
    const QWidget* column = window->canvasColumn();
    const QRect columnRect(column->mapTo(window.get(), QPoint(0, 0)), column->size());
    EXPECT_EQ(columnRect.left(), 0);
    EXPECT_LT(columnRect.right(), railColumn->mapTo(window.get(), QPoint(0, 0)).x());
    EXPECT_GT(columnRect.top(), toolbar->geometry().bottom());
    EXPECT_LT(columnRect.bottom(), bottomBar->y());

    // The filmstrip strip: 96 high under the preview, no scroll bars.
    QScrollArea* strip = window->canvasColumn()->filmstripStrip();
    EXPECT_EQ(strip->height(), 96);
    EXPECT_EQ(strip->horizontalScrollBarPolicy(), Qt::ScrollBarAlwaysOff);
    EXPECT_EQ(strip->verticalScrollBarPolicy(), Qt::ScrollBarAlwaysOff);
    EXPECT_GT(strip->y(), window->canvasColumn()->previewArea()->geometry().bottom());
    EXPECT_LE(window->findChild<QWidget*>("layoutPicker")->width(), 360);
    EXPECT_EQ(window->backgroundPicker()->width(), 150);
}

// A setup and the two button groups it should enable. They are kept apart because annotations or a
// crop without a shot leave something to clear but nothing to output.
struct EnabledCase {
    const char* name;
    std::function<void(ShotTrayModel&)> setUp;
    bool withShot;  // Copy, Quick save, Export…
    bool clearable; // Clear tray
};

TEST_F(WindowTest, ButtonsAreEnabledByWhatTheTrayHolds)
{
    const EnabledCase cases[] = {
        {"empty tray", [](ShotTrayModel&) {}, false, false},
        {"one shot", [](ShotTrayModel& m) { m.importImages(shots(1)); }, true, true},
        {"annotations only", [](ShotTrayModel& m) { m.annotations().addRedaction(QRectF(10, 10, 30, 30)); }, false,
         true},
        {"a crop only", [](ShotTrayModel& m) { m.annotations().setCrop(QRectF(0, 0, 50, 50)); }, false, true},
        {"shots removed again",
         [](ShotTrayModel& m) {
             m.importImages(shots(2));
             m.clear();
         },
         false, false},
    };
    for (const EnabledCase& c : cases) {
        SCOPED_TRACE(c.name);
        // A new model and window for each case, so that no shots, annotations or undo steps carry
        // over.
        ShotTrayModel fresh;
        StitchOutputs freshOutputs(fresh);
        ShotTrayWindow view(library, fresh, freshOutputs, UserDefaults::standard(), [] {});
        // Run after the window exists: the buttons have to follow the change, not just read the
        // model once at the start.
        c.setUp(fresh);
        EXPECT_EQ(view.copyButton()->isEnabled(), c.withShot);
        EXPECT_EQ(view.quickSaveButton()->isEnabled(), c.withShot);
        EXPECT_EQ(view.exportButton()->isEnabled(), c.withShot);
        EXPECT_EQ(view.clearButton()->isEnabled(), c.clearable);
        EXPECT_TRUE(view.closeButton()->isEnabled());
    }
}

TEST_F(WindowTest, ClearEmptiesShotsAndAnnotations)
{
    model.importImages(shots(2));
    model.annotations().addRedaction(QRectF(10, 10, 30, 30));
    EXPECT_EQ(window->clearButton()->toolTip(), "Remove every image and annotation from the tray");
    // One click clears both; afterwards the button itself has nothing left to act on.
    window->clearButton()->click();
    EXPECT_TRUE(model.shots().isEmpty());
    EXPECT_FALSE(model.annotations().hasContent());
    EXPECT_FALSE(window->clearButton()->isEnabled());
    EXPECT_FALSE(window->copyButton()->isEnabled());
}

TEST_F(WindowTest, UndoAndRedoFollowTheLayoutSteps)
{
    EXPECT_FALSE(window->undoButton()->isEnabled());
    EXPECT_FALSE(window->redoButton()->isEnabled());
    model.importImages(shots(1));
    // An import is one step whatever its size: one shot and then two make three shots in two
    // steps, so the undos below go from 3 to 1 to 0.
    model.importImages(shots(2));
    EXPECT_TRUE(window->undoButton()->isEnabled());
    EXPECT_FALSE(window->redoButton()->isEnabled());

    window->undoButton()->click();
    EXPECT_EQ(model.shots().size(), 1);
    EXPECT_TRUE(window->undoButton()->isEnabled());
    EXPECT_TRUE(window->redoButton()->isEnabled());
    window->undoButton()->click();
    EXPECT_TRUE(model.shots().isEmpty());
    EXPECT_FALSE(window->undoButton()->isEnabled());

    window->redoButton()->click();
    window->redoButton()->click();
    EXPECT_EQ(model.shots().size(), 3);
    EXPECT_FALSE(window->redoButton()->isEnabled());
    // A new edit drops what could be redone.
    window->undoButton()->click();
    EXPECT_TRUE(window->redoButton()->isEnabled());
    // The undo before this went back to one shot with the second import left to redo; importing
    // again discards it.
    model.importImages(shots(1));
    EXPECT_FALSE(window->redoButton()->isEnabled());

    // A step recorded before anything moves (a filmstrip drag that ends where it began)
    // enables Undo at once.
    while (model.canUndo())
        model.undo();
    EXPECT_FALSE(window->undoButton()->isEnabled());
    // The gesture is held in a local to the end, so the check below sees it still open; no shot
    // has moved yet.
    const UndoGesture drag = model.beginShotDrag();
    EXPECT_TRUE(window->undoButton()->isEnabled());
}

TEST_F(WindowTest, LayoutPickerAndColumnsStepperFollowTheModelBothWays)
{
    showActive();
    QSpinBox* columns = window->columnsStepper();
    EXPECT_TRUE(window->layoutButton(StitchLayoutKind::vertical)->isChecked());
    EXPECT_FALSE(columns->isVisible());
    for (const StitchLayoutKind kind : allStitchLayoutKinds)
        EXPECT_EQ(window->layoutButton(kind)->text(), label(kind));

    window->layoutButton(StitchLayoutKind::grid)->click();
    EXPECT_EQ(model.layoutKind(), StitchLayoutKind::grid);
    EXPECT_TRUE(columns->isVisible());
    EXPECT_EQ(columns->text(), "Columns: 2");

    // Bounded 1 to 5 whichever way it is pushed.
    columns->setValue(9);
    // 9 is cut to 5, and the step up from there changes nothing. The same holds below: 1 stays 1
    // after a step down.
    EXPECT_EQ(model.gridColumns(), 5);
    columns->stepUp();
    EXPECT_EQ(model.gridColumns(), 5);
    columns->setValue(1);
    columns->stepDown();
    EXPECT_EQ(model.gridColumns(), 1);
    EXPECT_EQ(columns->text(), "Columns: 1");

    // From here the model leads and the widgets follow; hiding the stepper again needs no click.
    model.setGridColumns(3);
    EXPECT_EQ(columns->value(), 3);
    model.setLayoutKind(StitchLayoutKind::freeform);
    EXPECT_TRUE(window->layoutButton(StitchLayoutKind::freeform)->isChecked());
    EXPECT_FALSE(window->layoutButton(StitchLayoutKind::grid)->isChecked());
    EXPECT_FALSE(columns->isVisible());
}

// The stepper's arrows are what tells the user the column count can change: they are drawn,
// in a colour that stands out from the bar.
TEST_F(WindowTest, TheColumnsStepperShowsItsArrows)
{
    showActive();
    window->layoutButton(StitchLayoutKind::grid)->click();
    QSpinBox* columns = window->columnsStepper();
    ASSERT_TRUE(columns->isVisible());
    // The spin box fills such an option in a protected method, so the test builds its own. Frame
    // and button symbols are copied because the style may place the arrows by them.
    QStyleOptionSpinBox option;
    option.initFrom(columns);
    option.frame = columns->hasFrame();
    option.subControls = QStyle::SC_SpinBoxUp | QStyle::SC_SpinBoxDown | QStyle::SC_SpinBoxFrame;
    option.buttonSymbols = columns->buttonSymbols();
    option.stepEnabled = QAbstractSpinBox::StepUpEnabled | QAbstractSpinBox::StepDownEnabled;
    const QImage pixels = columns->grab().toImage();
    const QColor bar = EditorTheme::surface();
    // Its field is the bar's colour, not a light editing ground.
    EXPECT_LE(std::abs(pixels.pixelColor(2, pixels.height() / 2).lightness() - bar.lightness()), 40);
    for (const QStyle::SubControl part : {QStyle::SC_SpinBoxUp, QStyle::SC_SpinBoxDown}) {
        SCOPED_TRACE(int(part));
        const QRect button = columns->style()->subControlRect(QStyle::CC_SpinBox, &option, part, columns);
        ASSERT_FALSE(button.isEmpty());
        // Looks for the one pixel in the button that differs most in lightness from the bar. If no
        // arrow were drawn it would stay near the field's own shade, for which 40 is allowed
        // above; an arrow must reach 60.
        int strongest = 0;
        for (int y = button.top(); y <= button.bottom(); ++y)
            for (int x = button.left(); x <= button.right(); ++x) {
                // Scales widget coordinates to image pixels, since the grab is larger than the
                // widget on a scaled screen.
                const QColor c = pixels.pixelColor(x * pixels.width() / columns->width(),
                                                   y * pixels.height() / columns->height());
                strongest = std::max(strongest, std::abs(c.lightness() - bar.lightness()));
            }
        EXPECT_GE(strongest, 60);
    }
}

TEST_F(WindowTest, BackgroundPickerFollowsTheModelBothWays)
{
    // Emits the picker's signal in place of a user's choice, which tests the window's connection
    // to the model.
    emit window->backgroundPicker()->presetChosen(BackgroundPreset::ocean);
    EXPECT_EQ(model.backgroundPreset(), BackgroundPreset::ocean);
    model.setBackgroundPreset(BackgroundPreset::none);
    EXPECT_EQ(window->backgroundPicker()->selection(), BackgroundPreset::none);
    EXPECT_EQ(window->backgroundPicker()->presets().size(), 16);
}

TEST_F(WindowTest, PasteTakesTheClipboardsImageOrReportsThatThereWasNone)
{
    EXPECT_EQ(window->pasteButton()->toolTip(), "Paste an image from the clipboard (Ctrl+V)");
    // The constructor emptied the clipboard, so this paste finds no image.
    window->pasteButton()->click();
    // The paste is decoded off the main thread: its answer comes later.
    ASSERT_TRUE(QTest::qWaitFor([this] { return model.statusText() == "No usable images to add"; }, 30'000));
    EXPECT_TRUE(model.shots().isEmpty());
    EXPECT_EQ(model.statusText(), "No usable images to add");
    EXPECT_EQ(window->statusLabel()->text(), "No usable images to add");

    // Has no parent and is not deleted here: the clipboard takes ownership in setMimeData.
    auto* data = new QMimeData;
    QByteArray png;
    {
        QBuffer buffer(&png);
        buffer.open(QIODevice::WriteOnly);
        shotPixels(20, 10).save(&buffer, "PNG");
    }
    data->setData("image/png", png);
    QGuiApplication::clipboard()->setMimeData(data);
    window->pasteButton()->click();
    ASSERT_TRUE(QTest::qWaitFor([this] { return !model.shots().isEmpty(); }, 30'000));
    ASSERT_EQ(model.shots().size(), 1);
    EXPECT_EQ(model.shots().constFirst().image.size(), QSize(20, 10));
}

struct ShortcutCase {
    const char* name;
    bool annotating;
    Qt::KeyboardModifiers modifiers;
    qsizetype shotsAfter; // from three shots added in two steps (one, then two)
};

// The tray starts with one shot plus two. One layout undo leaves 1; a key that does not reach the
// layout leaves 3. So the plain key works while browsing, and the one with Alt while annotating.
TEST_F(WindowTest, LayoutUndoKeysDependOnAnnotateMode)
{
    showActive();
    const ShortcutCase cases[] = {
        {"Ctrl+Z, browsing", false, Qt::ControlModifier, 1},
        {"Ctrl+Alt+Z, browsing", false, Qt::ControlModifier | Qt::AltModifier, 3},
        {"Ctrl+Alt+Z, annotating", true, Qt::ControlModifier | Qt::AltModifier, 1},
        {"Ctrl+Z, annotating: the annotations' own", true, Qt::ControlModifier, 3},
    };
    for (const ShortcutCase& c : cases) {
        SCOPED_TRACE(c.name);
        model.clear();
        model.importImages(shots(1));
        model.importImages(shots(2));
        window->annotateButton()->setChecked(c.annotating);
        ASSERT_EQ(window->state().annotateMode(), c.annotating);
        QTest::keyClick(window.get(), Qt::Key_Z, c.modifiers);
        EXPECT_EQ(model.shots().size(), c.shotsAfter);
    }
}

TEST_F(WindowTest, RedoAndPasteKeysDependOnAnnotateMode)
{
    showActive();
    model.importImages(shots(1));
    model.undo();
    model.undo(); // nothing left: no change
    ASSERT_TRUE(model.canRedo());
    QTest::keyClick(window.get(), Qt::Key_Z, Qt::ControlModifier | Qt::ShiftModifier);
    EXPECT_EQ(model.shots().size(), 1);
    // Undoes the redo, so that there is again one step to redo in annotate mode.
    model.undo();

    window->annotateButton()->click();
    ASSERT_TRUE(window->state().annotateMode());
    // Here the key belongs to the annotations, so the layout's redo must stay unused until Alt is
    // added below.
    QTest::keyClick(window.get(), Qt::Key_Z, Qt::ControlModifier | Qt::ShiftModifier);
    EXPECT_TRUE(model.shots().isEmpty());
    QTest::keyClick(window.get(), Qt::Key_Z, Qt::ControlModifier | Qt::AltModifier | Qt::ShiftModifier);
    EXPECT_EQ(model.shots().size(), 1);

    // The tray does not take Ctrl+V while annotating: the status stays as the last render left it.
    const QString before = model.statusText();
    QTest::keyClick(window.get(), Qt::Key_V, Qt::ControlModifier);
    EXPECT_EQ(model.statusText(), before);
    // Back to browsing, where the same key does paste: the clipboard is empty, and the tray says
    // so.
    window->annotateButton()->click();
    QTest::keyClick(window.get(), Qt::Key_V, Qt::ControlModifier);
    ASSERT_TRUE(QTest::qWaitFor([this] { return model.statusText() == "No usable images to add"; }, 30'000));
    EXPECT_EQ(model.statusText(), "No usable images to add");
}

TEST_F(WindowTest, AnnotateButtonTogglesTheModeAndTheUndoTooltip)
{
    EXPECT_FALSE(window->annotateButton()->isChecked());
    EXPECT_EQ(window->undoButton()->toolTip(), "Undo (Ctrl+Z)");
    // The tooltip changes with the mode because the key that undoes the layout changes with it.
    window->annotateButton()->click();
    EXPECT_TRUE(window->state().annotateMode());
    EXPECT_TRUE(window->annotateButton()->isChecked());
    EXPECT_EQ(window->undoButton()->toolTip(), "Undo layout change (Ctrl+Alt+Z)");
    // The mode switched elsewhere shows on the button too.
    window->state().setAnnotateMode(false);
    EXPECT_FALSE(window->annotateButton()->isChecked());
    EXPECT_EQ(window->undoButton()->toolTip(), "Undo (Ctrl+Z)");
}

TEST_F(WindowTest, ADroppedImageFileIsAddedWhenItHasLoaded)
{
    const QString path = dir.filePath("dropped.png");
    ASSERT_TRUE(shotPixels(24, 12).save(path));
    QMimeData data;
    data.setUrls({QUrl::fromLocalFile(path)});
    TrayCanvasColumn* column = window->canvasColumn();

    // Entering is enough to mark the column as target; with reduced motion the highlight is at
    // full opacity at once.
    sendDrag(column, data, QEvent::DragEnter);
    EXPECT_TRUE(lastAccepted);
    EXPECT_TRUE(window->state().isDropTargeted());
    EXPECT_DOUBLE_EQ(column->dropHighlight()->opacity(), 1.0);
    // The highlight lies over the column, so it must let the mouse through to what is beneath.
    EXPECT_TRUE(column->dropHighlight()->testAttribute(Qt::WA_TransparentForMouseEvents));

    sendDrag(column, data, QEvent::Drop);
    EXPECT_TRUE(lastAccepted);
    EXPECT_FALSE(window->state().isDropTargeted());
    EXPECT_DOUBLE_EQ(column->dropHighlight()->opacity(), 0.0);
    ASSERT_TRUE(QTest::qWaitFor([this] { return !model.shots().isEmpty(); }, kWaitMs));
    EXPECT_EQ(model.shots().size(), 1);
    EXPECT_EQ(model.shots().constFirst().image.size(), QSize(24, 12));
}

TEST_F(WindowTest, DropsWithoutFilesOrImagesAreRefused)
{
    TrayCanvasColumn* column = window->canvasColumn();
    QMimeData empty;
    sendDrag(column, empty, QEvent::DragEnter);
    EXPECT_FALSE(lastAccepted);
    EXPECT_FALSE(window->state().isDropTargeted());
    sendDrag(column, empty, QEvent::Drop);
    EXPECT_FALSE(lastAccepted);

    // A web address is no file: the canvas does not light up, and the drop is refused.
    QMimeData web;
    web.setUrls({QUrl("https://example.com/picture.png")});
    sendDrag(column, web, QEvent::DragEnter);
    EXPECT_FALSE(window->state().isDropTargeted());
    sendDrag(column, web, QEvent::Drop);
    EXPECT_FALSE(lastAccepted);

    // A file that is no image is taken, and the tray says nothing usable came.
    const QString notes = dir.filePath("notes.txt");
    QFile file(notes);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write("not an image");
    file.close();
    QMimeData textFile;
    textFile.setUrls({QUrl::fromLocalFile(notes)});
    sendDrag(column, textFile, QEvent::DragEnter);
    sendDrag(column, textFile, QEvent::Drop);
    // Acceptance goes by there being a local file. Whether it is an image shows later, when it is
    // loaded.
    EXPECT_TRUE(lastAccepted);
    EXPECT_TRUE(QTest::qWaitFor([this] { return model.statusText() == "No usable images to add"; }, kWaitMs));
    EXPECT_TRUE(model.shots().isEmpty());
}

TEST_F(WindowTest, TextDroppedOnTheWindowEndsAFilmstripDragAndIsRefused)
{
    // An id that no shot has; what matters is that a drag is marked as under way.
    window->state().setDraggingID(QUuid::createUuid());
    QMimeData text;
    text.setText("a thumbnail's id");
    sendDrag(window.get(), text, QEvent::DragEnter);
    // Accepted on entry because Qt delivers a drop just to a widget that accepted the drag. The
    // drop is then refused, but it serves to end the drag's state.
    EXPECT_TRUE(lastAccepted);
    sendDrag(window.get(), text, QEvent::Drop);
    EXPECT_FALSE(lastAccepted);
    EXPECT_FALSE(window->state().draggingID().has_value());
}

TEST_F(WindowTest, OutputButtonsReachTheModel)
{
    model.importImages(shots(2));
    window->copyButton()->click();
    EXPECT_EQ(window->statusLabel()->text(), "Stitched image copied");
    ASSERT_NE(QGuiApplication::clipboard()->mimeData(), nullptr);
    EXPECT_TRUE(QGuiApplication::clipboard()->mimeData()->hasFormat("image/png"));

    window->quickSaveButton()->click();
    // The one stitch file shows both that the folder was made and that the two shots were saved as
    // a single image.
    EXPECT_EQ(QDir(dir.filePath("saved")).entryList({"stitch-*.png"}, QDir::Files).size(), 1);

    window->exportButton()->click();
    // The panel cancels at once, so the test sees that the question is asked but no file is
    // chosen.
    EXPECT_EQ(panel.asked, 1);
}

TEST_F(WindowTest, CancellingAddImagesChangesNothing)
{
    EXPECT_EQ(window->addImagesButton()->toolTip(),
              "Pick image files to add to the tray, or drag them onto the canvas");
    const QString before = model.statusText();
    // The click has to return while the dialog is open; the search below then finds it.
    window->addImagesButton()->click();
    QFileDialog* dialog = nullptr;
    ASSERT_TRUE(QTest::qWaitFor(
        [&dialog] {
            // The dialog is reached through the application's top-level widgets; the visible check
            // passes over one that is closed but not yet deleted.
            for (QWidget* widget : QApplication::topLevelWidgets())
                if (auto* found = qobject_cast<QFileDialog*>(widget); found && found->isVisible())
                    dialog = found;
            return dialog != nullptr;
        },
        kWaitMs));
    dialog->reject();
    QTest::qWait(0);
    EXPECT_TRUE(model.shots().isEmpty());
    EXPECT_EQ(model.statusText(), before);
}

TEST_F(WindowTest, CloseButtonRunsTheCloseActionAndTheWindowSaysWhenItCloses)
{
    showActive();
    QSignalSpy closed(window.get(), &ShotTrayWindow::closed);
    // The button calls the action passed in and does not close the window itself. Closing the
    // window directly emits closed and does not run the action.
    window->closeButton()->click();
    EXPECT_EQ(closeActions, 1);
    EXPECT_EQ(closed.count(), 0);
    window->close();
    EXPECT_EQ(closed.count(), 1);
    EXPECT_EQ(closeActions, 1);
}

TEST_F(WindowTest, DropHighlightFadesAndDrawsItsDashedOutlineInsideTheColumn)
{
    ReducedMotion::setOverride(false);
    showActive();
    TrayCanvasColumn* column = window->canvasColumn();
    TrayDropHighlight* highlight = column->dropHighlight();
    EXPECT_FALSE(highlight->isVisible());
    EXPECT_EQ(highlight->labelText(), "Drop to add to the tray");

    window->state().setDropTargeted(true);
    EXPECT_TRUE(QTest::qWaitFor([highlight] { return highlight->opacity() == 1.0; }, kWaitMs));
    EXPECT_TRUE(highlight->isVisible());
    EXPECT_EQ(highlight->geometry(), column->rect());

    // The outline's 3-pt line lies 6 pt in from the edge, over the faint accent tint; a dash
    // begins at the straight part of the left edge.
    const QImage pixels = highlight->grab().toImage();
    const int middle = pixels.height() / 2;
    const QColor outside = pixels.pixelColor(2, middle);
    EXPECT_LT(outside.alpha(), 60);
    int lineRun = 0;
    // Leaves out 20 rows at each end for the corners and counts the opaque blue rows of the column
    // x = 7, which runs inside the line.
    for (int y = 20; y < pixels.height() - 20; ++y)
        if (pixels.pixelColor(7, y).alpha() > 200 && pixels.pixelColor(7, y).blue() > 200)
            ++lineRun;
    // Dashes 10 on, 6 off: a little under two thirds of the edge is drawn.
    const double drawn = double(lineRun) / (pixels.height() - 40);
    // 10 of 16 is 0.625; the limits leave room for a dash cut off at either end.
    EXPECT_GT(drawn, 0.5);
    EXPECT_LT(drawn, 0.75);

    window->state().setDropTargeted(false);
    EXPECT_TRUE(QTest::qWaitFor([highlight] { return !highlight->isVisible(); }, kWaitMs));
    EXPECT_EQ(highlight->opacity(), 0.0);
}

// Undo or redo pressed while a filmstrip drag is still under way: the drag goes on, the rest of
// it becomes a step of its own, and redo never brings back an order the drag only passed
// through. The tray holds shots 0, 1, 2; shot 0 is dragged into shot 2's thumbnail (1, 0, 2),
// then the keys are pressed, then the pointer crosses the gap after the thumbnails and enters
// the thumbnail of shot `thenEnter`.
struct MidDragCase {
    const char* name;
    QList<Qt::KeyboardModifiers> keys;
    int thenEnter;
    // Orders are written as places in the starting order: {1, 0, 2} means that the first two shots
    // have changed places.
    QList<int> released;
    // The orders that undo after undo reaches once released; the last is the empty tray.
    QList<QList<int>> undoChain;
};

class WindowMidDrag : public WindowTest, public ::testing::WithParamInterface<MidDragCase> {};

TEST_P(WindowMidDrag, UndoOrRedoDuringAFilmstripDragKeepsTheHistoryWhole)
{
    const MidDragCase& c = GetParam();
    // One import of three shots, so a single undo empties the tray at the end of the chain.
    model.importImages(shots(3));
    showActive();
    TrayFilmstrip* strip = window->canvasColumn()->filmstrip();
    QList<QUuid> start;
    for (const ShotItem& shot : model.shots())
        start.append(shot.id);
    // The tray's order as places in `start`.
    const auto order = [this, &start] {
        QList<int> places;
        for (const ShotItem& shot : model.shots())
            places.append(static_cast<int>(start.indexOf(shot.id)));
        return places;
    };
    // Worked out anew at each call, because thumbnails change places when the order does.
    const auto at = [this, strip, &start](int shot) {
        const TrayThumbnail* thumb = strip->thumbnail(start[shot]);
        return thumb->mapTo(window.get(), thumb->rect().center());
    };
    QWindow* handle = window->windowHandle();

    const QPoint from = at(0);
    // Input goes to the native window so that the pressed thumbnail keeps receiving the moves. Of
    // the two short moves the first, 3 pixels, is a mere start; the second, 12 pixels from the
    // press, is far enough for the drag to begin.
    QTest::mousePress(handle, Qt::LeftButton, {}, from);
    QTest::mouseMove(handle, from + QPoint(3, 0));
    QTest::mouseMove(handle, from + QPoint(12, 0));
    ASSERT_EQ(window->state().draggingID(), start[0]);
    QTest::mouseMove(handle, at(2));
    ASSERT_EQ(order(), (QList<int>{1, 0, 2}));

    for (Qt::KeyboardModifiers modifiers : c.keys)
        QTest::keyClick(window.get(), Qt::Key_Z, modifiers);
    // Out of the thumbnails and into the gap first. In the Undo case the pointer is already on
    // shot 2's place, so without leaving it there would be no new entry to reorder the shots.
    QTest::mouseMove(handle,
                     strip->thumbnails().last()->mapTo(window.get(), QPoint(TrayFilmstrip::kThumbWidth + 5, 30)));
    const QPoint target = at(c.thenEnter);
    QTest::mouseMove(handle, target);
    QTest::mouseRelease(handle, Qt::LeftButton, {}, target);
    EXPECT_EQ(window->state().draggingID(), std::nullopt);
    EXPECT_EQ(order(), c.released);
    // Steps the keys left to redo must be gone once the drag has moved on.
    EXPECT_FALSE(window->redoButton()->isEnabled());

    for (const QList<int>& expected : c.undoChain) {
        window->undoButton()->click();
        EXPECT_EQ(order(), expected);
    }
    EXPECT_FALSE(window->undoButton()->isEnabled());
    // Redo walks the same steps forward and ends on the order the drag was released with.
    while (window->redoButton()->isEnabled())
        window->redoButton()->click();
    EXPECT_EQ(order(), c.released);
}

// Undo: {1, 0, 2} goes back to {0, 1, 2}, then entering shot 2 gives {1, 0, 2} again as a new
// step. UndoThenRedo: redo restores {1, 0, 2}, then entering shot 1 moves shot 0 back in front,
// {0, 1, 2}, a step beyond the restored one. Hence two undos reach the empty tray in the first
// case and three in the second.
INSTANTIATE_TEST_SUITE_P(Keys, WindowMidDrag,
                         ::testing::Values(MidDragCase{"Undo", {Qt::ControlModifier}, 2, {1, 0, 2}, {{0, 1, 2}, {}}},
                                           MidDragCase{"UndoThenRedo",
                                                       {Qt::ControlModifier, Qt::ControlModifier | Qt::ShiftModifier},
                                                       1,
                                                       {0, 1, 2},
                                                       {{1, 0, 2}, {0, 1, 2}, {}}}),
                         [](const ::testing::TestParamInfo<MidDragCase>& info) {
                             return std::string(info.param.name);
                         });

// Annotate mode: Ctrl+Z and Ctrl+Shift+Z are the annotations' own. Pressed while a text is
// still dragged, the toolbar's width slider still held or a size button of the item bar still
// held, they leave whole steps: what the edit changes after the keys is a step of its own, so
// it can be undone, and nothing half-finished is left to redo.
enum class AnnotationHold { textDrag, widthSlider, sizeButton };

struct AnnotateHoldCase {
    const char* name;
    AnnotationHold hold;
    bool redoToo; // Ctrl+Shift+Z right after the Ctrl+Z
};

class WindowAnnotateHold : public WindowTest, public ::testing::WithParamInterface<AnnotateHoldCase> {};

// Holds an edit, presses undo and perhaps redo in the middle, goes on and releases. With undo
// alone the history is start, released; with redo as well it is start, beforeKeys, released. The
// undos at the end must step back through exactly these values.
TEST_P(WindowAnnotateHold, UndoOrRedoDuringAHeldEditLeavesWholeSteps)
{
    const AnnotateHoldCase& c = GetParam();
    AnnotationDocument& document = model.annotations();
    model.importImages({ShotSource{shotPixels(480, 320), std::nullopt}});
    showActive();
    window->annotateButton()->setChecked(true);
    ASSERT_EQ(window->canvasColumn()->previewArea()->shown(), TrayPreviewArea::Shown::editCanvas);

    AnnotationItem item;
    item.color = {1, 0, 0, 1};
    item.lineWidth = 4;
    // The slider works on line width, so it gets an arrow; the other two holds need the overlay of
    // a text.
    if (c.hold == AnnotationHold::widthSlider) {
        item.kind = AnnotationKind::arrow;
        item.points = {{80, 80}, {240, 160}};
    } else {
        item.kind = AnnotationKind::text;
        item.text = QStringLiteral("Note");
        item.fontSize = 40;
        item.points = {{160, 120}};
    }
    document.add(item);
    const QUuid id = item.id;
    window->state().editing().setSelectedID(id);
    // Lets what the selection triggers, such as the item's overlay and bar, settle before it is
    // looked up.
    QCoreApplication::processEvents();
    // What the held edit changes.
    const auto value = [&document, &id, &c]() -> qreal {
        // -1 stands for an item that is gone, which no expected value matches, so an undo that
        // went too far and removed the item shows up.
        const std::optional<AnnotationItem> now = document.item(id);
        if (!now)
            return -1;
        switch (c.hold) {
        case AnnotationHold::textDrag:
            return now->points.first().x();
        case AnnotationHold::widthSlider:
            return now->lineWidth;
        case AnnotationHold::sizeButton:
            return now->fontSize;
        }
        return -1;
    };

    QWindow* handle = window->windowHandle();
    QPoint at;
    MovableOverlay* overlay = nullptr;
    // May stay null: the slider case does not use it, and the other two check it first.
    for (MovableOverlay* each : window->findChildren<MovableOverlay*>())
        if (each->itemID() == id)
            overlay = each;
    switch (c.hold) {
    case AnnotationHold::textDrag:
        ASSERT_NE(overlay, nullptr);
        at = overlay->mapTo(window.get(), overlay->rect().center());
        break;
    case AnnotationHold::widthSlider: {
        QSlider* slider = window->annotateBar()->toolbar()->widthSlider();
        // The handle's centre, not the slider's: the press has to take hold of the handle for the
        // moves to drag it.
        at = slider->mapTo(window.get(), sliderHandleCenter(slider));
        break;
    }
    case AnnotationHold::sizeButton: {
        ASSERT_NE(overlay, nullptr);
        ASSERT_NE(overlay->itemBar(), nullptr);
        QWidget* larger = overlay->itemBar()->largerButton();
        at = larger->mapTo(window.get(), larger->rect().center());
        break;
    }
    }
    // Drags on by `dx` from the press, or holds the button until the size has stepped once more.
    const auto goOn = [&](int dx) {
        if (c.hold == AnnotationHold::sizeButton) {
            // A held button repeats by itself, so this waits for the next change and ignores dx.
            const qreal from = value();
            EXPECT_TRUE(QTest::qWaitFor([&] { return value() != from; }, kWaitMs));
        } else {
            // dx counts from the press and not from the last move: 15, 30, 45 and 60 are one
            // steady drag to the right.
            QTest::mouseMove(handle, at + QPoint(dx, 0));
            QCoreApplication::processEvents();
        }
    };

    const qreal start = value();
    QTest::mousePress(handle, Qt::LeftButton, {}, at);
    QCoreApplication::processEvents();
    goOn(15);
    goOn(30);
    const qreal beforeKeys = value();
    // Without a change so far, the undo below would have nothing of the edit to take back.
    ASSERT_NE(beforeKeys, start);
    QTest::keyClick(window.get(), Qt::Key_Z, Qt::ControlModifier);
    EXPECT_EQ(value(), start);
    if (c.redoToo) {
        QTest::keyClick(window.get(), Qt::Key_Z, Qt::ControlModifier | Qt::ShiftModifier);
        // Redo returns to the value at the key press, not to one from earlier in the edit.
        EXPECT_EQ(value(), beforeKeys);
    }
    goOn(45);
    goOn(60);
    // Released where the pointer is: still on the button, or 60 from the press.
    QTest::mouseRelease(handle, Qt::LeftButton, {}, at + QPoint(c.hold == AnnotationHold::sizeButton ? 0 : 60, 0));
    QCoreApplication::processEvents();
    const qreal released = value();
    EXPECT_NE(released, c.redoToo ? beforeKeys : start);

    EXPECT_FALSE(document.canRedo()) << "redo would bring back a value from the middle of the edit";
    // One undo for what came after the keys, and with redo a second for what came before. The step
    // that added the item is not touched.
    document.undo();
    if (c.redoToo) {
        EXPECT_EQ(value(), beforeKeys);
        document.undo();
    }
    EXPECT_EQ(value(), start);
    while (document.canRedo())
        document.redo();
    EXPECT_EQ(value(), released);
}

INSTANTIATE_TEST_SUITE_P(Holds, WindowAnnotateHold,
                         ::testing::Values(AnnotateHoldCase{"TextDragUndo", AnnotationHold::textDrag, false},
                                           AnnotateHoldCase{"TextDragUndoRedo", AnnotationHold::textDrag, true},
                                           AnnotateHoldCase{"WidthSliderUndo", AnnotationHold::widthSlider, false},
                                           AnnotateHoldCase{"WidthSliderUndoRedo", AnnotationHold::widthSlider, true},
                                           AnnotateHoldCase{"SizeButtonUndo", AnnotationHold::sizeButton, false},
                                           AnnotateHoldCase{"SizeButtonUndoRedo", AnnotationHold::sizeButton, true}),
                         [](const ::testing::TestParamInfo<AnnotateHoldCase>& info) {
                             return std::string(info.param.name);
                         });
