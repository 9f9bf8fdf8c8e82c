/*
 * Holds the one definition behind the category the header declares.
 */
#include "media/MediaLog.h"

namespace vantrel {

Q_LOGGING_CATEGORY(lcWriter, "app.vantrel.writer")

} // namespace vantrel
