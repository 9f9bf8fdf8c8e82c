#pragma once

#include "annotation/model/AnnotationItem.h"

#include <QObject>

#include <array>
#include <functional>
#include <optional>

class QVariantAnimation;

namespace vantrel {

// How far each arrow handle of the markup canvas is drawn highlighted, 0…1: it eases to 1 when
// the handle becomes the highlighted one (hovered or dragged) and back to 0 after, at once with
// reduced motion. `changed` is emitted at each step.
//
// Main thread only.
class HandleEmphasis final : public QObject {
    Q_OBJECT
public:
    // `highlighted` tells the handle highlighted now; it is read at every step.
    HandleEmphasis(std::function<std::optional<ArrowHandle>()> highlighted, QObject* parent);

    qreal value(ArrowHandle handle) const { return values_[static_cast<std::size_t>(handle)]; }
    const std::array<qreal, 3>& values() const { return values_; }
    // Eases every handle's emphasis towards whether it is the highlighted one now.
    void animate();

signals:
    void changed();

private:
    std::function<std::optional<ArrowHandle>()> highlighted_;
    std::array<qreal, 3> values_{};
    std::array<qreal, 3> from_{};
    QVariantAnimation* animation_ = nullptr;
};

} // namespace vantrel
