/*
 * Turns a WriterError into one translated sentence: the kind picks the sentence, and where that
 * has a %1, the underlying message or a fallback fills it.
 */
#include "media/WriterError.h"

#include <QCoreApplication>

namespace vantrel {

namespace {

QString underlyingText(const std::optional<QString>& underlying)
{
    // An empty message counts as a missing one, so the sentence does not break off after its
    // colon.
    if (underlying && !underlying->isEmpty())
        return *underlying;
    //: Fallback when an error carries no message
    return QCoreApplication::translate("WriterError", "unknown error");
}

} // namespace

QString errorDescription(const WriterError& error)
{
    switch (error.kind) {
    case WriterError::Kind::cannotStartWriting:
        //: Recording writer error
        return QCoreApplication::translate("WriterError", "Could not open the recording file: %1")
            .arg(underlyingText(error.underlying));
    case WriterError::Kind::finalizeFailed:
        //: Recording writer error
        return QCoreApplication::translate("WriterError", "Could not finalize the file: %1")
            .arg(underlyingText(error.underlying));
    // This sentence has no %1, so an underlying message is not shown.
    case WriterError::Kind::cannotAddInput:
        //: Recording writer error
        return QCoreApplication::translate("WriterError", "Could not add an input to the video writer.");
    case WriterError::Kind::nothingRecorded:
        //: Recording writer error
        return QCoreApplication::translate("WriterError", "No data arrived from the screen during the whole session.");
    }
    // Reached only by a kind without a case above, which yields a null QString.
    return {};
}

} // namespace vantrel
