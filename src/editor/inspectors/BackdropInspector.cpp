#include "editor/inspectors/BackdropInspector.h"

#include "editor/PreviewModel.h"
#include "editor/inspectors/BackgroundPresetPicker.h"
#include "editor/inspectors/InspectorStyle.h"

#include <QCheckBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLocale>
#include <QMouseEvent>
#include <QScrollBar>
#include <QCoreApplication>
#include <QPushButton>
#include <QSignalBlocker>
#include <QSlider>
#include <QVBoxLayout>

#include <cmath>

namespace vantrel {
namespace {

struct FractionField {
    double BackdropStyle::*member;
    double upper; // the lower end is 0
    const char* objectName;
};

// In the order the sliders are shown; the ranges are the ones sanitized() keeps.
constexpr std::array<FractionField, 4> kFields{{
    {&BackdropStyle::paddingFraction, 0.25, "paddingSlider"},
    {&BackdropStyle::cornerRadiusFraction, 0.08, "cornerRadiusSlider"},
    {&BackdropStyle::shadowOpacity, 1.0, "shadowSlider"},
    {&BackdropStyle::shadowBlurFraction, 0.08, "shadowBlurSlider"},
}};

const FractionField& fieldOf(BackdropInspector::Fraction field)
{
    return kFields[static_cast<std::size_t>(field)];
}

QString titleOf(BackdropInspector::Fraction field)
{
    switch (field) {
    case BackdropInspector::Fraction::padding:
        //: Editor frame tab: slider of the margin around the video
        return BackdropInspector::tr("Padding");
    case BackdropInspector::Fraction::cornerRadius:
        //: Editor frame tab: slider of the video's rounded corners
        return BackdropInspector::tr("Corner radius");
    case BackdropInspector::Fraction::shadowOpacity:
        //: Editor frame tab: slider of the shadow's strength
        return BackdropInspector::tr("Shadow");
    case BackdropInspector::Fraction::shadowBlur:
        //: Editor frame tab: slider of the shadow's softness
        return BackdropInspector::tr("Shadow blur");
    }
    return {};
}

int positionOf(const FractionField& field, double value)
{
    const double share = std::clamp(value / field.upper, 0.0, 1.0);
    return static_cast<int>(std::lround(share * BackdropInspector::sliderSteps));
}

double valueAt(const FractionField& field, int position)
{
    return field.upper * position / BackdropInspector::sliderSteps;
}

QCheckBox* makeSwitch(const QString& text, const QString& objectName, QWidget* parent)
{
    auto* box = new QCheckBox(text, parent);
    box->setObjectName(objectName);
    box->setFont(InspectorStyle::caption());
    box->setFocusPolicy(Qt::NoFocus);
    QPalette p = box->palette();
    p.setColor(QPalette::Highlight, PanelStyle::accent());
    box->setPalette(p);
    return box;
}

} // namespace

BackdropInspector::BackdropInspector(PreviewModel& model, QWidget* parent) : QScrollArea(parent), model_(model)
{
    setObjectName(QStringLiteral("backdropInspector"));
    build();
    connect(&model_.document(), &TimelineDocument::backdropChanged, this, &BackdropInspector::refresh);
    refresh();
}

QString BackdropInspector::sliderText(Fraction field, double value)
{
    const QLocale locale;
    return titleOf(field) + QStringLiteral(": ") + locale.toString(value * 100.0, 'f', 1) + locale.percent();
}

QSlider* BackdropInspector::slider(Fraction field) const
{
    return sliders_[static_cast<std::size_t>(field)].slider;
}

QLabel* BackdropInspector::sliderLabel(Fraction field) const
{
    return sliders_[static_cast<std::size_t>(field)].label;
}

void BackdropInspector::build()
{
    auto* content = new QWidget(this);
    QVBoxLayout* column = InspectorStyle::makeColumn(*this, content);

    auto* group = new QVBoxLayout;
    group->setSpacing(8);
    //: Editor frame tab: title of the backdrop settings
    group->addWidget(InspectorStyle::makeGroupTitle(tr("Background style"), QStringLiteral("groupTitle"), content));

    //: Editor frame tab: switch of the background around the video
    background_ = makeSwitch(tr("Background on"), QStringLiteral("backgroundSwitch"), content);
    connectSwitch(background_, &BackdropStyle::enabled);
    group->addWidget(background_);

    QList<BackgroundPreset> offered;
    for (BackgroundPreset preset : backgroundPresetVideoCases())
        offered.append(preset);
    picker_ = new BackgroundPresetPicker(model_.document().backdrop().preset, offered, content);
    connect(picker_, &BackgroundPresetPicker::presetChosen, this, [this](BackgroundPreset preset) {
        BackdropStyle style = model_.document().backdrop();
        style.preset = preset;
        applyAtOnce(style);
    });

    const auto addSlider = [&](Fraction field) {
        FractionSlider& entry = sliders_[static_cast<std::size_t>(field)];
        entry.box = new QWidget(content);
        auto* stack = new QVBoxLayout(entry.box);
        stack->setContentsMargins(0, 0, 0, 0);
        stack->setSpacing(2);
        entry.label = InspectorStyle::makeLabel(
            QString(), InspectorStyle::caption2(), EditorTheme::textSecondary(),
            QString::fromLatin1(fieldOf(field).objectName) + QStringLiteral("Label"), entry.box);
        stack->addWidget(entry.label);
        entry.slider = new QSlider(Qt::Horizontal, entry.box);
        entry.slider->setObjectName(QString::fromLatin1(fieldOf(field).objectName));
        entry.slider->setRange(0, sliderSteps);
        entry.slider->setSingleStep(sliderSteps / 100);
        entry.slider->setPageStep(sliderSteps / 10);
        entry.slider->setFocusPolicy(Qt::NoFocus);
        stack->addWidget(entry.slider);
        QSlider* slider = entry.slider;
        connect(slider, &QSlider::sliderPressed, this, [this] { beginDrag(); });
        connect(slider, &QSlider::sliderReleased, this, [this] { endDrag(); });
        // A press on the track pages the slider for as long as it is held: one drag too.
        slider->installEventFilter(this);
        connect(slider, &QSlider::valueChanged, this, [this, field](int position) { sliderMoved(field, position); });
        group->addWidget(entry.box);
    };

    group->addWidget(picker_);
    addSlider(Fraction::padding);
    addSlider(Fraction::cornerRadius);

    //: Editor frame tab: switch of the shadow under the video
    shadow_ = makeSwitch(tr("Shadow on"), QStringLiteral("shadowSwitch"), content);
    connectSwitch(shadow_, &BackdropStyle::shadowEnabled);
    group->addWidget(shadow_);
    addSlider(Fraction::shadowOpacity);
    addSlider(Fraction::shadowBlur);

    //: Editor frame tab: button that restores the default backdrop
    reset_ = new QPushButton(tr("Reset"), content);
    reset_->setObjectName(QStringLiteral("resetButton"));
    reset_->setFont(InspectorStyle::caption());
    reset_->setFocusPolicy(Qt::NoFocus);
    //: Editor frame tab: tooltip of the Reset button
    reset_->setToolTip(tr("Back to the app's default background"));
    reset_->setSizePolicy(QSizePolicy::Maximum, QSizePolicy::Fixed);
    connect(reset_, &QPushButton::clicked, this, [this] { applyAtOnce(BackdropStyle::defaultStyle()); });
    group->addWidget(reset_, 0, Qt::AlignLeft);

    column->addLayout(group);
    setWidget(content);
}

void BackdropInspector::connectSwitch(QCheckBox* box, bool BackdropStyle::*field)
{
    connect(box, &QCheckBox::clicked, this, [this, field](bool on) {
        BackdropStyle style = model_.document().backdrop();
        style.*field = on;
        applyAtOnce(style);
    });
}

void BackdropInspector::applyAtOnce(const BackdropStyle& style)
{
    model_.document().setBackdrop(style.sanitized());
    // The model said nothing when the style did not change; the controls still show it.
    refresh();
}

void BackdropInspector::sliderMoved(Fraction field, int position)
{
    QSlider* moved = slider(field);
    BackdropStyle style = model_.document().backdrop();
    style.*fieldOf(field).member = valueAt(fieldOf(field), position);
    if (moved->isSliderDown() || heldSlider_ == moved) {
        model_.document().setBackdrop(style.sanitized());
        return;
    }
    // A step of the keyboard or a click on the track: a drag of its own.
    beginDrag();
    model_.document().setBackdrop(style.sanitized());
    endDrag();
}

void BackdropInspector::beginDrag()
{
    // A press on the track begins before the handle is taken: one drag, from the same style.
    if (!drag_.isOpen())
        drag_ = model_.document().beginBackdropDrag();
}

void BackdropInspector::endDrag()
{
    model_.document().endBackdropDrag(drag_);
}

bool BackdropInspector::eventFilter(QObject* watched, QEvent* event)
{
    auto* slider = qobject_cast<QSlider*>(watched);
    if (!slider)
        return QScrollArea::eventFilter(watched, event);
    switch (event->type()) {
    case QEvent::MouseButtonPress:
        if (static_cast<QMouseEvent*>(event)->button() == Qt::LeftButton) {
            // Before the slider pages or takes its handle; a press on the handle begins again
            // through sliderPressed, from the same style.
            heldSlider_ = slider;
            beginDrag();
        }
        break;
    case QEvent::MouseButtonRelease:
        if (static_cast<QMouseEvent*>(event)->button() == Qt::LeftButton && heldSlider_ == slider) {
            heldSlider_ = nullptr;
            // A held handle ends with sliderReleased, once the slider has let it go.
            if (!slider->isSliderDown())
                endDrag();
        }
        break;
    case QEvent::Hide:
        // Hidden under the pointer (an undo turned its group off): the press ends here.
        if (heldSlider_ == slider) {
            heldSlider_ = nullptr;
            endDrag();
        }
        break;
    case QEvent::Wheel:
        // The wheel scrolls the column; it never moves a slider the pointer passes over.
        QCoreApplication::sendEvent(verticalScrollBar(), event);
        return true;
    default:
        break;
    }
    return QScrollArea::eventFilter(watched, event);
}

void BackdropInspector::refresh()
{
    const BackdropStyle style = model_.document().backdrop();
    {
        const QSignalBlocker blockBackground(background_);
        background_->setChecked(style.enabled);
        const QSignalBlocker blockShadow(shadow_);
        shadow_->setChecked(style.shadowEnabled);
    }
    picker_->setSelection(style.preset);
    for (std::size_t i = 0; i < sliders_.size(); ++i) {
        const auto field = static_cast<Fraction>(i);
        const double value = style.*kFields[i].member;
        sliders_[i].label->setText(sliderText(field, value));
        // The slider being dragged is where the pointer put it.
        if (!sliders_[i].slider->isSliderDown()) {
            const QSignalBlocker block(sliders_[i].slider);
            sliders_[i].slider->setValue(positionOf(kFields[i], value));
        }
    }

    picker_->setVisible(style.enabled);
    sliders_[0].box->setVisible(style.enabled);
    sliders_[1].box->setVisible(style.enabled);
    shadow_->setVisible(style.enabled);
    sliders_[2].box->setVisible(style.enabled && style.shadowEnabled);
    sliders_[3].box->setVisible(style.enabled && style.shadowEnabled);
    reset_->setVisible(style != BackdropStyle::defaultStyle());
}

} // namespace vantrel

#include "moc_BackdropInspector.cpp"
