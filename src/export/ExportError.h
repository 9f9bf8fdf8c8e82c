#pragma once

#include <QString>
#include <QUrl>

#include <cstdint>
#include <string_view>

namespace vantrel {

// The one error of the timeline machinery and the export: the source loader, the composition
// builder, the editor model's adding of a source, the export run and the GIF encoder fail with
// it, and the editor shows its message in its status line.
class ExportError {
public:
    enum class Kind {
        cannotWriteFile,       // payload: the file
        frameConversionFailed, // payload: the converter's status code
        unsupportedPreset,     // payload: the format's name
        missingSource,         // payload: the source file
        cannotExport,
        noVideoTrack,
        cannotReadSource,
        emptyTimeline,
        gifNoFrames,
        destinationIsSource, // payload: the chosen file
    };

    // What the export run reports as the type of a failure of this kind.
    static constexpr std::string_view typeName = "ExportError";

    static ExportError cannotWriteFile(QUrl file) { return {Kind::cannotWriteFile, std::move(file), 0, {}}; }
    static ExportError frameConversionFailed(std::int32_t code) { return {Kind::frameConversionFailed, {}, code, {}}; }
    static ExportError unsupportedPreset(QString formatName)
    {
        return {Kind::unsupportedPreset, {}, 0, std::move(formatName)};
    }
    static ExportError missingSource(QUrl source) { return {Kind::missingSource, std::move(source), 0, {}}; }
    static ExportError cannotExport() { return {Kind::cannotExport, {}, 0, {}}; }
    static ExportError noVideoTrack() { return {Kind::noVideoTrack, {}, 0, {}}; }
    static ExportError cannotReadSource() { return {Kind::cannotReadSource, {}, 0, {}}; }
    static ExportError emptyTimeline() { return {Kind::emptyTimeline, {}, 0, {}}; }
    static ExportError gifNoFrames() { return {Kind::gifNoFrames, {}, 0, {}}; }
    // The chosen file is one the timeline reads: writing it would destroy the export's input.
    static ExportError destinationIsSource(QUrl file) { return {Kind::destinationIsSource, std::move(file), 0, {}}; }

    Kind kind() const { return kind_; }
    // The file of cannotWriteFile, missingSource or destinationIsSource; empty otherwise.
    const QUrl& url() const { return url_; }
    // The status code of frameConversionFailed; 0 otherwise.
    std::int32_t code() const { return code_; }
    // The format's name of unsupportedPreset; empty otherwise.
    const QString& formatName() const { return formatName_; }

    // The message for the user, localised. A file is named by its last path component only.
    QString errorDescription() const;

    friend bool operator==(const ExportError&, const ExportError&) = default;

private:
    ExportError(Kind kind, QUrl url, std::int32_t code, QString formatName)
        : kind_(kind), url_(std::move(url)), code_(code), formatName_(std::move(formatName))
    {
    }

    Kind kind_;
    QUrl url_;
    std::int32_t code_;
    QString formatName_;
};

} // namespace vantrel
