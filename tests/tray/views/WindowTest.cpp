#include "tray/ShotTrayWindow.h"

#include "app/widgets/ReducedMotion.h"
#include "ui/theme/EditorTheme.h"
#include "editor/inspectors/BackgroundPresetPicker.h"
#include "library/ScreenshotLibraryModel.h"
#include "support/TempDefaults.h"
#include "tray/ShotTrayModel.h"
#include "tray/ShotTrayRail.h"
#include "tray/ShotTrayViewState.h"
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
#include <QStyleOptionSpinBox>
#include <QTemporaryDir>
#include <QTest>
#include <QUrl>

#include <gtest/gtest.h>

#include <functional>

using namespace vantrel;

namespace {

constexpr int kWaitMs = 30'000;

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
        QGuiApplication::clipboard()->clear();
        ReducedMotion::setOverride(true);
        TrayOutputs outputs;
        outputs.screenshotFolder = [this] { return dir.filePath("saved"); };
        outputs.panel = &panel;
        model.setOutputs(outputs);
        window = std::make_unique<ShotTrayWindow>(library, model, [this] { ++closeActions; });
    }
    ~WindowTest() override
    {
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
    ScreenshotLibraryModel library{[this] { return dir.filePath("library"); }};
    ShotTrayModel model;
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
        ShotTrayModel fresh;
        ShotTrayWindow view(library, fresh, [] {});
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
    model.importImages(shots(1));
    EXPECT_FALSE(window->redoButton()->isEnabled());

    // A step recorded before anything moves (a filmstrip drag that ends where it began)
    // enables Undo at once.
    while (model.canUndo())
        model.undo();
    model.clearRedo();
    EXPECT_FALSE(window->undoButton()->isEnabled());
    model.pushUndo();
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
    EXPECT_EQ(model.gridColumns(), 5);
    columns->stepUp();
    EXPECT_EQ(model.gridColumns(), 5);
    columns->setValue(1);
    columns->stepDown();
    EXPECT_EQ(model.gridColumns(), 1);
    EXPECT_EQ(columns->text(), "Columns: 1");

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
        int strongest = 0;
        for (int y = button.top(); y <= button.bottom(); ++y)
            for (int x = button.left(); x <= button.right(); ++x) {
                const QColor c = pixels.pixelColor(x * pixels.width() / columns->width(),
                                                   y * pixels.height() / columns->height());
                strongest = std::max(strongest, std::abs(c.lightness() - bar.lightness()));
            }
        EXPECT_GE(strongest, 60);
    }
}

TEST_F(WindowTest, BackgroundPickerFollowsTheModelBothWays)
{
    emit window->backgroundPicker()->presetChosen(BackgroundPreset::ocean);
    EXPECT_EQ(model.backgroundPreset(), BackgroundPreset::ocean);
    model.setBackgroundPreset(BackgroundPreset::none);
    EXPECT_EQ(window->backgroundPicker()->selection(), BackgroundPreset::none);
    EXPECT_EQ(window->backgroundPicker()->presets().size(), 16);
}

TEST_F(WindowTest, PasteTakesTheClipboardsImageOrReportsThatThereWasNone)
{
    EXPECT_EQ(window->pasteButton()->toolTip(), "Paste an image from the clipboard (Ctrl+V)");
    window->pasteButton()->click();
    // The paste is decoded off the main thread: its answer comes later.
    ASSERT_TRUE(QTest::qWaitFor([this] { return model.statusText() == "No usable images to add"; }, 30'000));
    EXPECT_TRUE(model.shots().isEmpty());
    EXPECT_EQ(model.statusText(), "No usable images to add");
    EXPECT_EQ(window->statusLabel()->text(), "No usable images to add");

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
    model.undo();

    window->annotateButton()->click();
    ASSERT_TRUE(window->state().annotateMode());
    QTest::keyClick(window.get(), Qt::Key_Z, Qt::ControlModifier | Qt::ShiftModifier);
    EXPECT_TRUE(model.shots().isEmpty());
    QTest::keyClick(window.get(), Qt::Key_Z, Qt::ControlModifier | Qt::AltModifier | Qt::ShiftModifier);
    EXPECT_EQ(model.shots().size(), 1);

    // The tray does not take Ctrl+V while annotating: the status stays as the last render left it.
    const QString before = model.statusText();
    QTest::keyClick(window.get(), Qt::Key_V, Qt::ControlModifier);
    EXPECT_EQ(model.statusText(), before);
    window->annotateButton()->click();
    QTest::keyClick(window.get(), Qt::Key_V, Qt::ControlModifier);
    QTest::qWaitFor([this] { return model.statusText() == "No usable images to add"; }, 30'000);
    EXPECT_EQ(model.statusText(), "No usable images to add");
}

TEST_F(WindowTest, AnnotateButtonTogglesTheModeAndTheUndoTooltip)
{
    EXPECT_FALSE(window->annotateButton()->isChecked());
    EXPECT_EQ(window->undoButton()->toolTip(), "Undo (Ctrl+Z)");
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

    sendDrag(column, data, QEvent::DragEnter);
    EXPECT_TRUE(lastAccepted);
    EXPECT_TRUE(window->state().isDropTargeted());
    EXPECT_DOUBLE_EQ(column->dropHighlight()->opacity(), 1.0);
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
    EXPECT_TRUE(lastAccepted);
    EXPECT_TRUE(QTest::qWaitFor([this] { return model.statusText() == "No usable images to add"; }, kWaitMs));
    EXPECT_TRUE(model.shots().isEmpty());
}

TEST_F(WindowTest, TextDroppedOnTheWindowEndsAFilmstripDragAndIsRefused)
{
    window->state().setDraggingID(QUuid::createUuid());
    QMimeData text;
    text.setText("a thumbnail's id");
    sendDrag(window.get(), text, QEvent::DragEnter);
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
    EXPECT_EQ(QDir(dir.filePath("saved")).entryList({"stitch-*.png"}, QDir::Files).size(), 1);

    window->exportButton()->click();
    EXPECT_EQ(panel.asked, 1);
}

TEST_F(WindowTest, CancellingAddImagesChangesNothing)
{
    EXPECT_EQ(window->addImagesButton()->toolTip(),
              "Pick image files to add to the tray, or drag them onto the canvas");
    const QString before = model.statusText();
    window->addImagesButton()->click();
    QFileDialog* dialog = nullptr;
    ASSERT_TRUE(QTest::qWaitFor(
        [&dialog] {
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
    for (int y = 20; y < pixels.height() - 20; ++y)
        if (pixels.pixelColor(7, y).alpha() > 200 && pixels.pixelColor(7, y).blue() > 200)
            ++lineRun;
    // Dashes 10 on, 6 off: a little under two thirds of the edge is drawn.
    const double drawn = double(lineRun) / (pixels.height() - 40);
    EXPECT_GT(drawn, 0.5);
    EXPECT_LT(drawn, 0.75);

    window->state().setDropTargeted(false);
    EXPECT_TRUE(QTest::qWaitFor([highlight] { return !highlight->isVisible(); }, kWaitMs));
    EXPECT_EQ(highlight->opacity(), 0.0);
}
