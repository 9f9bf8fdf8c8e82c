// An annotation snapshot as stored: read, loaded into a document, and flattened onto a small
// picture as a saved shot is.

#include "FuzzSupport.h"

#include "annotation/model/AnnotationDocument.h"
#include "annotation/model/AnnotationFlattening.h"
#include "annotation/model/AnnotationSnapshot.h"

#include <QImage>

#include <nlohmann/json.hpp>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    using namespace vantrel;
    nlohmann::ordered_json json;
    try {
        json = nlohmann::ordered_json::parse(data, data + size);
    } catch (const nlohmann::json::exception&) {
        return 0;
    }
    const auto snapshot = AnnotationSnapshot::decoded(json);
    if (!snapshot)
        return 0;
    (void)snapshot->encoded();
    AnnotationDocument document;
    document.load(*snapshot);
    QImage picture(64, 48, QImage::Format_ARGB32_Premultiplied);
    picture.fill(Qt::white);
    (void)AnnotationBaker::bake(picture, document, QSizeF(64, 48));
    return 0;
}
