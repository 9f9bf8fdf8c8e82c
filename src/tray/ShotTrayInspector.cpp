/*
 * Builds a scrolling column of controls over the tray model and keeps the two in step. A slider or
 * the shadow switch copies the model's style, changes one field and hands the copy to setStyle;
 * the model's styleChanged then comes back to showStyle, which writes the labels, positions and
 * visibility. Changes to the shots or the selection lead to rebuildSelection, which replaces the
 * upper section as a whole. Signals of the style controls are blocked while the model's values are
 * written into them, so that showing a value doesn't count as an edit.
 */
#include "tray/ShotTrayInspector.h"

#include "editor/inspectors/InspectorStyle.h"
#include "library/panels/ElidedLabel.h"
#include "tray/ShotTrayModel.h"
#include "tray/TrayOutputs.h"

#include <QCheckBox>
#include <QFileInfo>
#include <QHBoxLayout>
#include <QLabel>
#include <QLocale>
#include <QPushButton>
#include <QSignalBlocker>
#include <QSlider>
#include <QUrl>
#include <QVBoxLayout>

#include <cmath>

namespace vantrel {
namespace {

// A titled column of controls, 8 apart.
QVBoxLayout* addGroup(QVBoxLayout* column, const QString& title, const QString& objectName, QWidget* parent)
{
    auto* group = new QWidget(parent);
    group->setObjectName(objectName);
    auto* rows = new QVBoxLayout(group);
    rows->setContentsMargins(0, 0, 0, 0);
    rows->setSpacing(8);
    rows->addWidget(InspectorStyle::makeGroupTitle(title, objectName + QStringLiteral("Title"), group));
    column->addWidget(group);
    return rows;
}

} // namespace

ShotTrayInspector::ShotTrayInspector(ShotTrayModel& model, StitchOutputs* outputs, QWidget* parent)
    : QScrollArea(parent), model_(model), outputs_(outputs)
{
    setObjectName(QStringLiteral("stitchInspector"));
    auto* content = new QWidget;
    QVBoxLayout* column = InspectorStyle::makeColumn(*this, content);

    // The holder stays while rebuildSelection swaps the section inside it, which keeps that
    // section above the spacing group however often it is rebuilt.
    auto* selectionHolder = new QWidget(content);
    selectionColumn_ = new QVBoxLayout(selectionHolder);
    selectionColumn_->setContentsMargins(0, 0, 0, 0);
    column->addWidget(selectionHolder);

    //: Stitch tray inspector: group of the layout's spacing, padding and corners
    QVBoxLayout* spacingGroup = addGroup(column, tr("Spacing & padding"), QStringLiteral("spacingGroup"), content);
    auto* spacingSliders = new QVBoxLayout;
    spacingSliders->setSpacing(8);
    spacingGroup->addLayout(spacingSliders);
    //: Stitch tray inspector: slider of the gap between the images
    buildSlider(spacing, tr("Spacing"), &StitchStyle::spacing, 160, 100, false, content);
    //: Stitch tray inspector: slider of the margin around the images
    buildSlider(outerPadding, tr("Outer padding"), &StitchStyle::outerPadding, 200, 100, false, content);
    //: Stitch tray inspector: slider of the images' rounded corners
    buildSlider(cornerRadius, tr("Corner radius"), &StitchStyle::cornerRadius, 80, 100, false, content);
    // buildSlider only makes the boxes and leaves placing them to its caller; this loop decides
    // the order in which they appear.
    for (Slider which : {spacing, outerPadding, cornerRadius})
        spacingSliders->addWidget(sliders_[which].box);

    //: Stitch tray inspector: group of the images' shadow
    QVBoxLayout* shadowGroup = addGroup(column, tr("Shadow"), QStringLiteral("shadowGroup"), content);
    //: Stitch tray inspector: switch of the images' shadow
    shadowToggle_ = new QCheckBox(tr("Shadow on"), content);
    shadowToggle_->setObjectName(QStringLiteral("shadowToggle"));
    shadowToggle_->setFont(InspectorStyle::caption());
    shadowToggle_->setFocusPolicy(Qt::NoFocus);
    QPalette tint = shadowToggle_->palette();
    tint.setColor(QPalette::Highlight, PanelStyle::accent());
    shadowToggle_->setPalette(tint);
    // toggled also fires when the box is set by code, which is why showStyle blocks its signals.
    // The whole style is copied and written back, so the other fields keep what the model holds at
    // that moment.
    connect(shadowToggle_, &QCheckBox::toggled, this, [this](bool on) {
        StitchStyle next = model_.style();
        next.shadowEnabled = on;
        model_.setStyle(next);
    });
    shadowGroup->addWidget(shadowToggle_);
    // Both shadow sliders share one parent widget, so showStyle can hide them together while the
    // shadow is off.
    shadowSliders_ = new QWidget(content);
    shadowSliders_->setObjectName(QStringLiteral("shadowSliders"));
    auto* shadowRows = new QVBoxLayout(shadowSliders_);
    shadowRows->setContentsMargins(0, 0, 0, 0);
    shadowRows->setSpacing(8);
    //: Stitch tray inspector: slider of the shadow's softness
    buildSlider(shadowBlur, tr("Blur"), &StitchStyle::shadowBlur, 120, 100, false, shadowSliders_);
    //: Stitch tray inspector: slider of the shadow's strength
    buildSlider(shadowOpacity, tr("Opacity"), &StitchStyle::shadowOpacity, 1, 1000, true, shadowSliders_);
    shadowRows->addWidget(sliders_[shadowBlur].box);
    shadowRows->addWidget(sliders_[shadowOpacity].box);
    shadowGroup->addWidget(shadowSliders_);

    setWidget(content);

    connect(&model_, &ShotTrayModel::shotsChanged, this, &ShotTrayInspector::rebuildSelection);
    connect(&model_, &ShotTrayModel::selectionChanged, this, &ShotTrayInspector::rebuildSelection);
    connect(&model_, &ShotTrayModel::styleChanged, this, &ShotTrayInspector::showStyle);
    // The layout kind isn't part of the style, but showStyle decides from it whether the spacing
    // slider is visible.
    connect(&model_, &ShotTrayModel::layoutKindChanged, this, &ShotTrayInspector::showStyle);
    // The signals report later changes only, so the controls are filled once by hand.
    rebuildSelection();
    showStyle();
}

ShotTrayInspector::~ShotTrayInspector() = default;

QString ShotTrayInspector::wholeNumberText(double value)
{
    // Converting NaN or an infinity to an integer is undefined behaviour, so these read as 0.
    // Other values are cut toward zero: 12.9 reads 12.
    if (!std::isfinite(value))
        return QLocale().toString(0);
    return QLocale().toString(static_cast<qlonglong>(std::trunc(value)));
}

// Rounds to two digits where wholeNumberText cuts: 0.256 reads 0.26. A value that isn't finite
// reads as zero with two digits.
QString ShotTrayInspector::fractionText(double value)
{
    return QLocale().toString(std::isfinite(value) ? value : 0.0, 'f', 2);
}

QString ShotTrayInspector::sliderText(const StyleSlider& slider, double value) const
{
    //: Stitch tray inspector: a slider's label line, its title and its value
    return tr("%1: %2").arg(slider.title, slider.showsFraction ? fractionText(value) : wholeNumberText(value));
}

// Fills the entry of `which` in sliders_ and wires its slider to `field`. QSlider counts in whole
// numbers, so the range is `upper` times `resolution`: spacing gets 160 × 100 = 16000 steps,
// opacity 1 × 1000 = 1000. The box has a parent but no layout yet.
void ShotTrayInspector::buildSlider(Slider which, const QString& title, double StitchStyle::*field, double upper,
                                    double resolution, bool showsFraction, QWidget* parent)
{
    StyleSlider& entry = sliders_[which];
    entry.title = title;
    entry.field = field;
    entry.resolution = resolution;
    entry.showsFraction = showsFraction;
    // Indexed by the Slider enum, so the names must stay in its order; a new enumerator needs its
    // name at the same place.
    static constexpr std::array<const char*, sliderCount> names{"spacing", "outerPadding", "cornerRadius", "shadowBlur",
                                                                "shadowOpacity"};
    const QString name = QString::fromLatin1(names[which]);

    entry.box = new QWidget(parent);
    entry.box->setObjectName(name + QStringLiteral("Box"));
    auto* rows = new QVBoxLayout(entry.box);
    rows->setContentsMargins(0, 0, 0, 0);
    rows->setSpacing(2);
    entry.label = InspectorStyle::makeLabel(QString(), InspectorStyle::caption2(), EditorTheme::textSecondary(),
                                            name + QStringLiteral("Label"), entry.box);
    rows->addWidget(entry.label);
    entry.slider = new QSlider(Qt::Horizontal, entry.box);
    entry.slider->setObjectName(name + QStringLiteral("Slider"));
    const int steps = static_cast<int>(std::lround(upper * resolution));
    entry.slider->setRange(0, steps);
    // A single step is a hundredth of the range and a page step a tenth: 160 steps, or 1.6 units,
    // and 1600 steps, or 16 units, for spacing. The lower bound of 1 keeps both from becoming 0 on
    // a slider with few steps.
    entry.slider->setSingleStep(std::max(1, steps / 100));
    entry.slider->setPageStep(std::max(1, steps / 10));
    entry.slider->setTickPosition(QSlider::NoTicks);
    entry.slider->setFocusPolicy(Qt::NoFocus);
    rows->addWidget(entry.slider);
    // The slot keeps the index and looks the entry up when it runs. `resolution` is a double, so
    // the division keeps the fraction: position 1650 at 100 steps per unit writes 16.5. setStyle
    // leads straight back to showStyle, which refreshes the label.
    connect(entry.slider, &QSlider::valueChanged, this, [this, which](int position) {
        const StyleSlider& slider = sliders_[which];
        StitchStyle next = model_.style();
        next.*slider.field = position / slider.resolution;
        model_.setStyle(next);
    });
    // Let go, the slider takes whatever the model holds, should it have changed meanwhile.
    connect(entry.slider, &QSlider::sliderReleased, this, &ShotTrayInspector::showStyle);
}

void ShotTrayInspector::showStyle()
{
    const StitchStyle& style = model_.style();
    for (StyleSlider& entry : sliders_) {
        const double value = style.*entry.field;
        // The label is written before the check below, so it follows the model even while its
        // slider is held.
        entry.label->setText(sliderText(entry, value));
        // The slider in the user's hand follows the pointer, not the model's echo of it.
        if (entry.slider->isSliderDown())
            continue;
        // Unblocked, setValue would emit valueChanged and write the rounded position back to the
        // model: 12.344 becomes position 1234 and would return as 12.34. A value beyond the
        // slider's range would likewise come back cut to its end.
        const QSignalBlocker quiet(entry.slider);
        entry.slider->setValue(static_cast<int>(std::lround((std::isfinite(value) ? value : 0.0) * entry.resolution)));
    }
    // Only the slider is hidden in the freeform layout; the style keeps its spacing for the other
    // kinds.
    sliders_[spacing].box->setVisible(model_.layoutKind() != StitchLayoutKind::freeform);
    {
        const QSignalBlocker quiet(shadowToggle_);
        shadowToggle_->setChecked(style.shadowEnabled);
    }
    shadowSliders_->setVisible(style.shadowEnabled);
}

// Runs on shotsChanged and on selectionChanged, so one removal can build the section twice. It
// reads everything anew from the model and needs nothing from the section before.
void ShotTrayInspector::rebuildSelection()
{
    // The trash button may be emitting the click that brought us here: it goes later.
    if (selectionSection_) {
        // deleteLater acts only once control is back in the event loop; until then the old section
        // would stand beside the new one if it weren't hidden.
        selectionSection_->hide();
        selectionSection_->deleteLater();
    }
    selectionSection_ = new QWidget(selectionColumn_->parentWidget());
    selectionSection_->setObjectName(QStringLiteral("selectedShot"));
    auto* rows = new QVBoxLayout(selectionSection_);
    rows->setContentsMargins(0, 0, 0, 0);
    rows->setSpacing(8);
    selectionColumn_->addWidget(selectionSection_);

    const QList<ShotItem>& shots = model_.shots();
    // Stays -1 without a selection, and also when the selected id is no longer in the list: the
    // model announces a removal before it repairs the selection. Both cases show the hint, and the
    // selectionChanged that follows builds the section for the new selection.
    qsizetype index = -1;
    if (const std::optional<QUuid>& selected = model_.selection())
        for (qsizetype i = 0; i < shots.size(); ++i)
            if (shots[i].id == *selected) {
                index = i;
                break;
            }
    if (index < 0) {
        QLabel* hint = InspectorStyle::makeLabel(
            //: Stitch tray inspector: shown while no image is selected
            tr("Select an image on the canvas to see its properties."), InspectorStyle::caption(),
            EditorTheme::textSecondary(), QStringLiteral("hint"), selectionSection_);
        hint->setWordWrap(true);
        rows->addWidget(hint);
        return;
    }

    const ShotItem& shot = shots[index];
    //: Stitch tray inspector: the selected image's place in the tray, counted from 1
    rows->addWidget(
        InspectorStyle::makeGroupTitle(tr("Image #%1").arg(index + 1), QStringLiteral("heading"), selectionSection_));

    auto* name = new ElidedLabel(Qt::ElideMiddle, selectionSection_);
    name->setObjectName(QStringLiteral("shotName"));
    name->setFont(InspectorStyle::caption2());
    name->setColor(EditorTheme::textSecondary());
    name->setText(shot.displayName());
    // The name is elided in the middle when space is short; the tooltip gives the full path, or
    // the whole name for a shot without a file.
    name->setToolTip(shot.sourcePath.value_or(shot.displayName()));
    rows->addWidget(name);

    auto* buttons = new QHBoxLayout;
    buttons->setSpacing(8);
    const QColor ink = EditorTheme::textPrimary();
    QPushButton* earlier = InspectorStyle::makeIconButton(QStringLiteral("arrow.left"), ink,
                                                          QStringLiteral("earlierButton"), selectionSection_);
    //: Stitch tray inspector: accessible name of the button that moves the image one place earlier
    earlier->setAccessibleName(tr("Move earlier"));
    // With three shots, index 0 disables this button and index 2 the next one. A move emits
    // shotsChanged, which rebuilds the section and so sets both again.
    earlier->setEnabled(index > 0);
    connect(earlier, &QPushButton::clicked, this, [this] { moveSelected(-1); });
    buttons->addWidget(earlier);

    QPushButton* later = InspectorStyle::makeIconButton(QStringLiteral("arrow.right"), ink,
                                                        QStringLiteral("laterButton"), selectionSection_);
    //: Stitch tray inspector: accessible name of the button that moves the image one place later
    later->setAccessibleName(tr("Move later"));
    later->setEnabled(index < shots.size() - 1);
    connect(later, &QPushButton::clicked, this, [this] { moveSelected(1); });
    buttons->addWidget(later);

    if (shot.sourcePath && QFileInfo::exists(*shot.sourcePath)) {
        QPushButton* reveal = InspectorStyle::makeIconButton(QStringLiteral("folder"), ink,
                                                             QStringLiteral("revealButton"), selectionSection_);
        //: Stitch tray inspector: tooltip of the button that shows the image's file
        reveal->setToolTip(tr("Show the original file in the file manager"));
        reveal->setAccessibleName(reveal->toolTip());
        // A copy, since `shot` refers into the model's list, which may have changed by the time of
        // the click.
        const QString path = *shot.sourcePath;
        connect(reveal, &QPushButton::clicked, this, [this, path] {
            if (outputs_)
                outputs_->reveal(QUrl::fromLocalFile(path));
        });
        buttons->addWidget(reveal);
    }
    buttons->addStretch(1);

    QPushButton* remove = InspectorStyle::makeIconButton(QStringLiteral("trash"), PanelStyle::systemRed(),
                                                         QStringLiteral("removeButton"), selectionSection_);
    //: Stitch tray inspector: accessible name of the button that takes the image off the tray
    remove->setAccessibleName(tr("Remove"));
    // Copied as well: the slot removes the shot this section was built for, by id and not by its
    // place.
    const QUuid id = shot.id;
    connect(remove, &QPushButton::clicked, this, [this, id] { model_.remove(id); });
    buttons->addWidget(remove);
    rows->addLayout(buttons);
}

// The selection is read at the click. Offsets and the ends of the list are checked by the model's
// moveShot, so the buttons' enabled state is not what guards them.
void ShotTrayInspector::moveSelected(int by)
{
    if (const std::optional<QUuid> selected = model_.selection())
        model_.moveShot(*selected, by);
}

} // namespace vantrel

#include "moc_ShotTrayInspector.cpp"
