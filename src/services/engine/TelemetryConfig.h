#pragma once

#include <QProcessEnvironment>
#include <QString>
#include <QUrl>

#include <optional>

namespace vantrel {

// Where usage events go: the collection service's credentials and the full request address.
// Absent when the bundle carries no usable credentials or no permitted service address.
struct TelemetryConfig {
    QString measurementID; // trimmed, never empty
    QString apiSecret;     // trimmed, never empty
    bool isValidationOnly = false;
    // The base address followed by "/mp/collect" ("/debug/mp/collect" in validation mode),
    // with the query "measurement_id" then "api_secret".
    QUrl endpoint;

    // From the bundle's "GAMeasurementID", "GAAPISecret" and "MetricsBaseURL" (each
    // overridable by its environment variable, see BundleInfo); validation mode exactly
    // when `environment` holds VT_TELEMETRY_DEBUG=1.
    static std::optional<TelemetryConfig> fromBundle(
        const QProcessEnvironment& environment = QProcessEnvironment::systemEnvironment());

    // Nothing when either credential is blank after trimming, or `base` is missing or not
    // a permitted service address (BundleInfo::isPermittedServiceUrl).
    static std::optional<TelemetryConfig> make(const QString& measurementID, const QString& apiSecret,
                                               bool isValidationOnly, const std::optional<QUrl>& base);

    // The endpoint without its query, which carries the secret: the form every log line uses.
    QString loggableEndpoint() const;
    // `text` with every spelling of the endpoint replaced by its loggable form and the
    // secret itself masked, for log lines that quote the network layer's messages.
    QString redacted(QString text) const;

    bool operator==(const TelemetryConfig&) const = default;
};

} // namespace vantrel
