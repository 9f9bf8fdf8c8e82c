#pragma once

#include <QRectF>
#include <QUuid>

#include <optional>

namespace vantrel {

// One blur rectangle of an annotation document: pixelated when the image is flattened.
struct RedactionRect {
    QUuid id;
    QRectF rect;
    // The shot the rectangle belongs to; absent = the rectangle is in canvas form.
    std::optional<QUuid> anchorID;

    // Exact comparison (QRectF's own == is fuzzy).
    friend bool operator==(const RedactionRect& a, const RedactionRect& b)
    {
        return a.id == b.id && a.rect.x() == b.rect.x() && a.rect.y() == b.rect.y() && a.rect.width() == b.rect.width()
               && a.rect.height() == b.rect.height() && a.anchorID == b.anchorID;
    }
};

} // namespace vantrel
