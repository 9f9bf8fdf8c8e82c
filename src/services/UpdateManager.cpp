#include "services/UpdateManager.h"

#include "services/BundleInfo.h"
#include "services/ServicesLog.h"

#include <QLoggingCategory>

namespace vantrel {

UpdateManager::UpdateManager(QObject* parent) : QObject(parent) {}

UpdateManager::~UpdateManager() = default;

QString UpdateManager::currentVersion()
{
    return BundleInfo::shortVersion().value_or(QStringLiteral("?"));
}

void UpdateManager::checkForUpdates()
{
    qCInfo(lcUpdate) << "update check: this build has no update feed";
}

} // namespace vantrel
