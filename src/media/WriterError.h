#pragma once

#include <QString>

#include <optional>

namespace vantrel {

// Why the movie writer could not start or could not produce its file.
struct WriterError {
    enum class Kind {
        cannotStartWriting,
        finalizeFailed,
        cannotAddInput,
        nothingRecorded,
    };

    Kind kind = Kind::finalizeFailed;
    // The description of the underlying failure (cannotStartWriting, finalizeFailed), when
    // there is one.
    std::optional<QString> underlying;

    static WriterError cannotStartWriting(std::optional<QString> underlying = std::nullopt)
    {
        return {Kind::cannotStartWriting, std::move(underlying)};
    }
    static WriterError finalizeFailed(std::optional<QString> underlying = std::nullopt)
    {
        return {Kind::finalizeFailed, std::move(underlying)};
    }
    static WriterError cannotAddInput() { return {Kind::cannotAddInput, std::nullopt}; }
    static WriterError nothingRecorded() { return {Kind::nothingRecorded, std::nullopt}; }

    bool operator==(const WriterError&) const = default;
};

// The localised user-facing message of the error.
QString errorDescription(const WriterError& error);

} // namespace vantrel
