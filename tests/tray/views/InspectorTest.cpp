/*
 * Drives a ShotTrayInspector through its named child widgets and compares what they show with the
 * ShotTrayModel it was built on. Most tests prepare a model, build the inspector over it, then
 * change one side and read the other: button clicks and slider positions must reach the model, and
 * edits of the model must come back as labels, positions and hidden boxes. Widgets are looked up
 * through find(), which first clears away those awaiting deletion, so a lookup made after a change
 * sees the current ones. The last test needs no model and checks how an ElidedLabel paints its
 * text.
 */
#include "library/panels/ElidedLabel.h"
#include "support/SliderDrag.h"
#include "tray/model/TrayPixels.h"
#include "tray/ShotTrayInspector.h"
#include "tray/ShotTrayModel.h"
#include "tray/TrayOutputs.h"
#include "editor/inspectors/InspectorStyle.h"

#include <QCheckBox>
#include <QCoreApplication>
#include <QFontMetricsF>
#include <QPainter>
#include <QLabel>
#include <QLocale>
#include <QPushButton>
#include <QSignalSpy>
#include <QSlider>
#include <QTemporaryDir>
#include <QTest>

#include <gtest/gtest.h>

#include <vector>

using namespace vantrel;

namespace {

// A tray of `count` pasted shots.
QList<QUuid> fill(ShotTrayModel& model, int count)
{
    // No source path makes a shot a pasted one. The ids are read back after the add, in tray
    // order, so ids[2] is the shot whose heading reads IMAGE #3.
    QList<ShotSource> sources;
    for (int i = 0; i < count; ++i)
        sources.append(ShotSource{trayPixels(), std::nullopt});
    model.add(sources);
    QList<QUuid> ids;
    for (const ShotItem& shot : model.shots())
        ids.append(shot.id);
    return ids;
}

// Reads the ids afresh, for comparison with the list fill() returned before a move.
QList<QUuid> order(const ShotTrayModel& model)
{
    QList<QUuid> ids;
    for (const ShotItem& shot : model.shots())
        ids.append(shot.id);
    return ids;
}

// The inspector's widgets by name, once the rebuilt section's old widgets are gone.
template <typename T> T* find(ShotTrayInspector& inspector, const char* name)
{
    // A widget released with deleteLater() stays a child of its parent until the event is handled,
    // so findChild() could still return it, or return it in place of a new one of the same name.
    // The null receiver delivers the event for all objects; a pointer kept from before a rebuild
    // may dangle afterwards.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    return inspector.findChild<T*>(QString::fromLatin1(name));
}

QString labelText(ShotTrayInspector& inspector, const char* name)
{
    QLabel* label = find<QLabel>(inspector, name);
    // A missing label gives a text no label has, so the comparison fails readably instead of
    // dereferencing null.
    return label ? label->text() : QStringLiteral("<none>");
}

// The assertions return from this helper only; the calling test goes on after a failure. The
// enabled check matters because click() on a disabled button does nothing, which would otherwise
// show up just as an unchanged model.
void click(ShotTrayInspector& inspector, const char* button)
{
    QPushButton* found = find<QPushButton>(inspector, button);
    ASSERT_NE(found, nullptr) << button;
    ASSERT_TRUE(found->isEnabled()) << button;
    found->click();
}

// Edits a copy of the current style, so fields that `change` leaves alone keep their values when
// the whole style is set.
void setStyle(ShotTrayModel& model, const std::function<void(StitchStyle&)>& change)
{
    StitchStyle style = model.style();
    change(style);
    model.setStyle(style);
}

} // namespace

TEST(InspectorTest, OneShotTrayHasNoMovesAndTrashLeavesTheHint)
{
    ShotTrayModel model;
    fill(model, 1);
    ShotTrayInspector inspector(model);
    // Nothing here sets a selection: adding the shot is enough for the inspector to show it.
    EXPECT_EQ(labelText(inspector, "heading"), QStringLiteral("IMAGE #1"));
    EXPECT_FALSE(find<QPushButton>(inspector, "earlierButton")->isEnabled());
    EXPECT_FALSE(find<QPushButton>(inspector, "laterButton")->isEnabled());
    EXPECT_EQ(find<QLabel>(inspector, "hint"), nullptr);

    click(inspector, "removeButton");
    EXPECT_TRUE(model.shots().isEmpty());
    EXPECT_EQ(labelText(inspector, "hint"), QStringLiteral("Select an image on the canvas to see its properties."));
    EXPECT_EQ(find<QLabel>(inspector, "heading"), nullptr);
    EXPECT_EQ(find<QPushButton>(inspector, "removeButton"), nullptr);
}

TEST(InspectorTest, MovesTheSelectedShotAsOneUndoStep)
{
    ShotTrayModel model;
    const QList<QUuid> ids = fill(model, 5);
    // The middle one of five, so that it has neighbours to swap with on both sides.
    model.setSelection(ids[2]);
    ShotTrayInspector inspector(model);
    EXPECT_EQ(labelText(inspector, "heading"), QStringLiteral("IMAGE #3"));
    // An undone step leaves a redo step that the move must clear.
    model.setLayoutKind(StitchLayoutKind::grid);
    {
        // The inner scope destroys the gesture before undo() runs; canRedo() then confirms that
        // there was a step to take back.
        const UndoGesture drag = model.beginShotDrag();
    }
    model.undo();
    ASSERT_TRUE(model.canRedo());

    // Created after the setup, so that it counts the renders of the click alone. One render and
    // none pending means that a move renders at once, unlike a style edit, which waits.
    QSignalSpy rendered(&model, &ShotTrayModel::rendered);
    click(inspector, "laterButton");
    EXPECT_EQ(order(model), (QList<QUuid>{ids[0], ids[1], ids[3], ids[2], ids[4]}));
    EXPECT_EQ(model.selection(), ids[2]);
    EXPECT_EQ(labelText(inspector, "heading"), QStringLiteral("IMAGE #4"));
    EXPECT_FALSE(model.canRedo());
    EXPECT_EQ(rendered.count(), 1);
    EXPECT_FALSE(model.renderPending());

    click(inspector, "earlierButton");
    click(inspector, "earlierButton");
    EXPECT_EQ(order(model), (QList<QUuid>{ids[0], ids[2], ids[1], ids[3], ids[4]}));
    EXPECT_EQ(labelText(inspector, "heading"), QStringLiteral("IMAGE #2"));

    // Each click is a step of its own: the first undo takes the shot from place 2 back to 3, the
    // second from 3 back to 4, where the "later" click had put it.
    model.undo();
    EXPECT_EQ(order(model), (QList<QUuid>{ids[0], ids[1], ids[2], ids[3], ids[4]}));
    model.undo();
    EXPECT_EQ(order(model), (QList<QUuid>{ids[0], ids[1], ids[3], ids[2], ids[4]}));
}

// Calls moveSelected() directly, because a disabled button could not pass on a move past the end.
// In "two places" the target exists (from index 0 to 2 of three shots), yet the order must stay.
TEST(InspectorTest, MoveSelectedDoesNothingPastTheEndsOrWithoutASelection)
{
    struct Case {
        const char* name;
        std::optional<int> selected;
        int by;
    };
    for (const Case& c : std::vector<Case>{{"first, earlier", 0, -1},
                                           {"last, later", 2, 1},
                                           {"no selection", std::nullopt, 1},
                                           {"two places", 0, 2}}) {
        SCOPED_TRACE(c.name);
        ShotTrayModel model;
        const QList<QUuid> ids = fill(model, 3);
        model.setSelection(c.selected ? std::optional<QUuid>(ids[*c.selected]) : std::nullopt);
        ShotTrayInspector inspector(model);
        // Compared with its earlier value rather than with false, since filling the tray may
        // itself have left a step.
        const bool couldUndo = model.canUndo();
        inspector.moveSelected(c.by);
        EXPECT_EQ(order(model), ids);
        EXPECT_EQ(model.canUndo(), couldUndo);
    }
}

TEST(InspectorTest, SpacingHiddenInFreeformAndKeptForLater)
{
    ShotTrayModel model;
    fill(model, 2);
    setStyle(model, [](StitchStyle& s) { s.spacing = 55; });
    ShotTrayInspector inspector(model);
    // The inspector is not shown in this test, so isVisible() would be false throughout;
    // isHidden() tells the widget's own state. The pointer is reused across the layout changes, so
    // the box must be hidden and not rebuilt.
    QWidget* spacing = find<QWidget>(inspector, "spacingBox");
    EXPECT_FALSE(spacing->isHidden());

    model.setLayoutKind(StitchLayoutKind::freeform);
    EXPECT_TRUE(spacing->isHidden());
    EXPECT_FALSE(find<QWidget>(inspector, "outerPaddingBox")->isHidden());
    EXPECT_FALSE(find<QWidget>(inspector, "cornerRadiusBox")->isHidden());

    model.setLayoutKind(StitchLayoutKind::horizontal);
    EXPECT_FALSE(spacing->isHidden());
    EXPECT_EQ(labelText(inspector, "spacingLabel"), QStringLiteral("Spacing: 55"));
    // Slider positions are whole numbers, so lengths are held in hundredths: 55 is position 5500.
    EXPECT_EQ(find<QSlider>(inspector, "spacingSlider")->value(), 5500);
    EXPECT_EQ(model.style().spacing, 55);
}

TEST(InspectorTest, ShadowOffHidesItsSlidersAndOnShowsTheirValues)
{
    ShotTrayModel model;
    setStyle(model, [](StitchStyle& s) {
        s.shadowBlur = 33;
        s.shadowOpacity = 0.7;
    });
    ShotTrayInspector inspector(model);
    auto* toggle = find<QCheckBox>(inspector, "shadowToggle");
    QWidget* sliders = find<QWidget>(inspector, "shadowSliders");
    // The clicks below only flip the box, so they rely on a new model's style having the shadow
    // on.
    ASSERT_TRUE(toggle->isChecked());
    EXPECT_FALSE(sliders->isHidden());

    toggle->click();
    EXPECT_FALSE(model.style().shadowEnabled);
    EXPECT_TRUE(sliders->isHidden());
    EXPECT_FALSE(model.canUndo());

    toggle->click();
    EXPECT_TRUE(model.style().shadowEnabled);
    EXPECT_FALSE(sliders->isHidden());
    EXPECT_EQ(labelText(inspector, "shadowBlurLabel"), QStringLiteral("Blur: 33"));
    EXPECT_EQ(labelText(inspector, "shadowOpacityLabel"), QStringLiteral("Opacity: 0.70"));
}

TEST(InspectorTest, SliderLabelsAndValues)
{
    struct Case {
        const char* name;
        const char* slider;
        int position;
        // The style field that the row's slider must write, read below through the pointer to
        // member.
        double StitchStyle::*field;
        double value;
        const char* label;
        const char* text;
    };
    // Lengths are position / 100 and opacity is position / 1000: 3970 gives 39.7, 250 gives 0.25.
    // Length labels cut the fraction instead of rounding, so 39.7 reads 39 and 119.99 reads 119.
    const std::vector<Case> cases{
        {"fraction dropped", "spacingSlider", 3970, &StitchStyle::spacing, 39.7, "spacingLabel", "Spacing: 39"},
        {"padding at its top", "outerPaddingSlider", 20000, &StitchStyle::outerPadding, 200, "outerPaddingLabel",
         "Outer padding: 200"},
        {"corner radius", "cornerRadiusSlider", 1234, &StitchStyle::cornerRadius, 12.34, "cornerRadiusLabel",
         "Corner radius: 12"},
        {"blur", "shadowBlurSlider", 11999, &StitchStyle::shadowBlur, 119.99, "shadowBlurLabel", "Blur: 119"},
        {"opacity, two digits", "shadowOpacitySlider", 250, &StitchStyle::shadowOpacity, 0.25, "shadowOpacityLabel",
         "Opacity: 0.25"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ShotTrayModel model;
        ShotTrayInspector inspector(model);
        // setValue() signals only a changed position, so a row must use one that differs from the
        // default style's, or no edit would reach the model.
        find<QSlider>(inspector, c.slider)->setValue(c.position);
        EXPECT_DOUBLE_EQ(model.style().*c.field, c.value);
        EXPECT_EQ(labelText(inspector, c.label), QString::fromUtf8(c.text));
        // A style edit records no undo step; it renders after the quiet period.
        EXPECT_FALSE(model.canUndo());
        EXPECT_TRUE(model.renderPending());
    }

    // The model's own values read the same.
    ShotTrayModel model;
    setStyle(model, [](StitchStyle& s) { s.spacing = 39.7; });
    ShotTrayInspector inspector(model);
    EXPECT_EQ(labelText(inspector, "spacingLabel"), QStringLiteral("Spacing: 39"));
    EXPECT_EQ(find<QSlider>(inspector, "spacingSlider")->value(), 3970);
}

TEST(InspectorTest, OpacityInTheCurrentLocale)
{
    struct Case {
        QLocale locale;
        const char* text;
    };
    // Holds the default locale of the moment. It is shared by the whole process, so without the
    // restore at the end later tests would format numbers with the German comma.
    const QLocale before;
    for (const Case& c : {Case{QLocale(QLocale::English, QLocale::UnitedStates), "Opacity: 0.50"},
                          Case{QLocale(QLocale::German, QLocale::Germany), "Opacity: 0,50"}}) {
        SCOPED_TRACE(c.text);
        // Must come before the inspector is built, as its label texts are formatted with the
        // default locale.
        QLocale::setDefault(c.locale);
        ShotTrayModel model;
        ShotTrayInspector inspector(model);
        EXPECT_EQ(labelText(inspector, "shadowOpacityLabel"), QString::fromUtf8(c.text));
    }
    QLocale::setDefault(before);
}

TEST(InspectorTest, SourceFileButtonAndNameTooltip)
{
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const QString existing = dir.filePath(QStringLiteral("shot.png"));
    ASSERT_TRUE(trayPixels().save(existing));
    // Only a path; no file is written there.
    const QString missing = dir.filePath(QStringLiteral("gone.png"));

    struct Case {
        const char* name;
        std::optional<QString> source;
        bool folderButton;
        QString tooltip;
        QString shownName;
    };
    const std::vector<Case> cases{
        {"pasted", std::nullopt, false, QStringLiteral("Pasted image"), QStringLiteral("Pasted image")},
        {"file on disk", existing, true, existing, QStringLiteral("shot.png")},
        {"file gone", missing, false, missing, QStringLiteral("gone.png")},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ShotTrayModel model;
        // Declared before the hook that holds a reference to it, so it outlives the hook. The hook
        // records the URL where a file manager would otherwise be needed.
        QList<QUrl> revealed;
        TrayOutputs hooks;
        hooks.reveal = [&revealed](const QUrl& file) { revealed.append(file); };
        StitchOutputs outputs(model, hooks);
        model.add({ShotSource{trayPixels(), c.source}});
        ShotTrayInspector inspector(model, &outputs);
        auto* name = find<ElidedLabel>(inspector, "shotName");
        ASSERT_NE(name, nullptr);
        EXPECT_EQ(name->text(), c.shownName);
        EXPECT_EQ(name->toolTip(), c.tooltip);
        QPushButton* reveal = find<QPushButton>(inspector, "revealButton");
        ASSERT_EQ(reveal != nullptr, c.folderButton);
        // The pasted shot and the one whose file is gone end here: without a file on disk there is
        // no button to click.
        if (!reveal)
            continue;
        EXPECT_EQ(reveal->toolTip(), QStringLiteral("Show the original file in the file manager"));
        reveal->click();
        EXPECT_EQ(revealed, QList<QUrl>{QUrl::fromLocalFile(existing)});
    }
}

TEST(InspectorTest, SliderInTheHandIsNotResetByTheModel)
{
    ShotTrayModel model;
    ShotTrayInspector inspector(model);
    inspector.resize(260, 600);
    inspector.show();
    // The drag needs a laid-out, exposed window for the handle to have a real place.
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&inspector));
    QSlider* spacing = find<QSlider>(inspector, "spacingSlider");
    QSlider* corners = find<QSlider>(inspector, "cornerRadiusSlider");
    const double before = model.style().spacing;

    // The callback runs while the handle is held. By then the drag has already written its own
    // spacing to the model.
    test::dragSliderHandle(inspector, spacing, 60, [&] {
        const int held = spacing->value();
        EXPECT_NE(model.style().spacing, before);
        // Another edit of the style while the spacing slider is held.
        setStyle(model, [](StitchStyle& s) {
            s.cornerRadius = 5;
            s.spacing = 1;
        });
        // The edit sets both fields, but only the slider that is not held follows: corners go to 5
        // × 100 = 500, while spacing stays under the hand.
        EXPECT_EQ(spacing->value(), held);
        EXPECT_EQ(corners->value(), 500);
    });
    // Let go, the slider shows the model's value again.
    EXPECT_EQ(find<QSlider>(inspector, "spacingSlider"), spacing);
    // Letting go must not write the held position back: the model keeps 1 and the same slider
    // widget moves to 100.
    EXPECT_EQ(model.style().spacing, 1);
    EXPECT_EQ(spacing->value(), 100);
    EXPECT_EQ(model.style().cornerRadius, 5);
}

// The shot's name is drawn whole, descenders and underscores included ("shot_name.png"), as
// high as the inspector's small caption font makes it.
TEST(InspectorTest, TheShotsNameIsNotClippedAtTheBottom)
{
    // The underscores and g, j, p, q reach below the baseline, so a label that is too low would
    // lose rows of ink.
    const QString text = QStringLiteral("Screenshot_2026-01-01_gjpq.png");
    ElidedLabel label(Qt::ElideMiddle);
    label.setFont(InspectorStyle::caption2());
    label.setText(text);
    // Exactly the size the label asks for, which is what the test judges.
    label.resize(label.sizeHint());
    label.setAttribute(Qt::WA_TranslucentBackground);
    QPalette palette = label.palette();
    palette.setColor(QPalette::WindowText, Qt::black);
    label.setPalette(palette);
    // Counts the rows with at least one pixel that is not fully transparent. A count does not
    // depend on where the text sits, so two images with different margins can be compared.
    const auto inkRows = [](const QImage& image) {
        int rows = 0;
        for (int y = 0; y < image.height(); ++y) {
            for (int x = 0; x < image.width(); ++x) {
                if (qAlpha(image.pixel(x, y)) > 0) {
                    ++rows;
                    break;
                }
            }
        }
        return rows;
    };
    QImage drawn(label.size(), QImage::Format_ARGB32_Premultiplied);
    drawn.fill(Qt::transparent);
    // DrawChildren without DrawWindowBackground leaves the background out, so that the text alone
    // counts as ink.
    label.render(&drawn, QPoint(), QRegion(), QWidget::DrawChildren);
    // The same text with room all round.
    QImage free(label.width() + 40, label.height() + 40, QImage::Format_ARGB32_Premultiplied);
    free.fill(Qt::transparent);
    {
        QPainter painter(&free);
        painter.setFont(label.font());
        painter.setPen(Qt::black);
        // drawText() takes the baseline: 20 plus the ascent puts the top of the text 20 pixels
        // down, clear of the image's edges.
        painter.drawText(QPointF(20, 20 + QFontMetricsF(label.font()).ascent()), text);
    }
    // A label that cut off descenders would have fewer rows than the free drawing.
    EXPECT_EQ(inkRows(drawn), inkRows(free));
}
