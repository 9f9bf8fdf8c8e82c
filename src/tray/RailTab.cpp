/*
 * Converts rail tabs to fixed text keys and back, and to translated titles; the reverse lookup
 * compares against the forward mapping, so both directions agree.
 */
#include "tray/RailTab.h"

#include <QCoreApplication>

namespace vantrel {

QString rawValue(RailTab tab)
{
    switch (tab) {
    case RailTab::library:
        return QStringLiteral("library");
    case RailTab::inspector:
        return QStringLiteral("inspector");
    }
    return {};
}

std::optional<RailTab> railTabFromRawValue(const QString& raw)
{
    // A tab left out of kAllRailTabs is not found here, even if rawValue() names it.
    for (const RailTab tab : kAllRailTabs)
        if (rawValue(tab) == raw)
            return tab;
    return std::nullopt;
}

QString label(RailTab tab)
{
    switch (tab) {
    case RailTab::library:
        //: Stitch rail tab
        return QCoreApplication::translate("RailTab", "Library");
    case RailTab::inspector:
        //: Stitch rail tab
        return QCoreApplication::translate("RailTab", "Properties");
    }
    return {};
}

} // namespace vantrel
