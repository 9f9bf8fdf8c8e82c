/*
 * Defines the log category that the screen annotation's messages go to.
 */
#include "annotation/screen/AnnotationLog.h"

namespace vantrel {

Q_LOGGING_CATEGORY(lcAnnotation, "app.vantrel.annotation")

} // namespace vantrel
