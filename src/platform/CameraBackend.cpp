/*
 * Starts GStreamer once per process and lowers the rank of one device provider in its registry,
 * the process-wide list from which device monitors choose their providers.
 */
#include "platform/CameraBackend.h"

#include "platform/PlatformLog.h"

#include <gst/gst.h>

#include <QLoggingCategory>

#include <mutex>

namespace vantrel::CameraBackend {

void prepare()
{
    static std::once_flag once;
    std::call_once(once, [] {
        // Qt initialises GStreamer again when its back end starts; a second call does nothing.
        GError* error = nullptr;
        if (!gst_init_check(nullptr, nullptr, &error)) {
            qCWarning(lcCapture).noquote()
                << QStringLiteral("GStreamer did not start: %1").arg(QString::fromUtf8(error ? error->message : "?"));
            g_clear_error(&error);
            return;
        }
        // The registry is filled by the initialisation above, so the lookup comes after it. A
        // found feature arrives with a reference that is ours to release.
        GstPluginFeature* provider = gst_registry_find_feature(gst_registry_get(), "pulsedeviceprovider",
                                                               GST_TYPE_DEVICE_PROVIDER_FACTORY);
        if (!provider)
            return;
        gst_plugin_feature_set_rank(provider, GST_RANK_NONE);
        gst_object_unref(provider);
    });
}

} // namespace vantrel::CameraBackend
