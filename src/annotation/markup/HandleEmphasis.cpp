/*
 * Runs one 0-to-1 animation shared by all the arrow handles and blends each handle's value from
 * where it stood at the start of the run towards 1 if it is highlighted, else 0. animate() starts
 * a run; each step asks the callback afresh, stores the blend and emits changed().
 */
#include "annotation/markup/HandleEmphasis.h"

#include "app/widgets/ReducedMotion.h"
#include "ui/theme/EditorTheme.h"

#include <QVariantAnimation>

#include <utility>

namespace vantrel {

HandleEmphasis::HandleEmphasis(std::function<std::optional<ArrowHandle>()> highlighted, QObject* parent)
    : QObject(parent), highlighted_(std::move(highlighted))
{
    animation_ = new QVariantAnimation(this);
    animation_->setEasingCurve(EditorTheme::fadeMotion().easingCurve());
    animation_->setDuration(static_cast<int>(EditorTheme::fadeMotion().duration * 1000));
    animation_->setStartValue(0.0);
    animation_->setEndValue(1.0);
    connect(animation_, &QVariantAnimation::valueChanged, this, [this](const QVariant& value) {
        const qreal t = value.toReal();
        const auto highlighted = highlighted_();
        for (const ArrowHandle handle : allArrowHandles) {
            const auto i = static_cast<std::size_t>(handle);
            values_[i] = from_[i] + ((highlighted == handle ? 1.0 : 0.0) - from_[i]) * t;
        }
        emit changed();
    });
}

void HandleEmphasis::animate()
{
    animation_->stop();
    if (ReducedMotion::isOn()) {
        const auto highlighted = highlighted_();
        for (const ArrowHandle handle : allArrowHandles)
            values_[static_cast<std::size_t>(handle)] = highlighted == handle ? 1 : 0;
        emit changed();
        return;
    }
    // A run starts from the values now shown, so interrupting one causes no jump: a handle at 0.4
    // that becomes highlighted stands at 0.7 when t is 0.5.
    from_ = values_;
    animation_->start();
}

} // namespace vantrel

#include "moc_HandleEmphasis.cpp"
