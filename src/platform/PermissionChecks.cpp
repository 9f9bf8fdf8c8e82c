/*
 * Judges camera access from the file permissions of the device nodes, without opening one, and
 * finds or starts a desktop settings panel. hasSettingsPanel() and openSettingsPanel() use the
 * same PATH lookup, so the first tells whether the second has a program to try.
 */
#include "platform/PermissionChecks.h"

#include "platform/SessionBus.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <QProcess>
#include <QRegularExpression>
#include <QStandardPaths>

#include <algorithm>

namespace vantrel::PermissionChecks {

PermissionCheck camera(const QString& deviceFolder)
{
    // The glob below also lets through names such as "video-old"; this pattern keeps "video0" and
    // "video12".
    static const QRegularExpression nodeName(QStringLiteral("^video[0-9]+$"));
    // Device nodes are not regular files, and Qt lists them under QDir::System; without that flag
    // the real cameras would be left out.
    const QFileInfoList entries =
        QDir(deviceFolder).entryInfoList({QStringLiteral("video*")}, QDir::Files | QDir::System | QDir::Hidden);
    int nodes = 0;
    for (const QFileInfo& entry : entries) {
        if (!nodeName.match(entry.fileName()).hasMatch())
            continue;
        ++nodes;
        if (entry.isReadable() && entry.isWritable())
            return {PermissionCheck::Outcome::allowed, {}};
    }
    // Reached when no node was both readable and writable, so the count separates refused from
    // absent.
    if (nodes > 0)
        return {
            PermissionCheck::Outcome::refused,
            //: Permission row tooltip: camera devices exist but this user may not open them
            QCoreApplication::translate("PermissionChecks", "This user may not read and write any camera device in %1.")
                .arg(deviceFolder)};
    //: Permission row tooltip: no camera device at all
    return {PermissionCheck::Outcome::absent,
            QCoreApplication::translate("PermissionChecks", "No camera is connected.")};
}

bool hasSettingsPanel(const std::vector<SettingsPanel>& candidates)
{
    return std::ranges::any_of(candidates, [](const SettingsPanel& panel) {
        return !QStandardPaths::findExecutable(panel.program).isEmpty();
    });
}

bool openSettingsPanel(const std::vector<SettingsPanel>& candidates)
{
    for (const SettingsPanel& panel : candidates) {
        const QString program = QStandardPaths::findExecutable(panel.program);
        if (program.isEmpty())
            continue;
        QProcess process;
        process.setProgram(program);
        process.setArguments(panel.arguments);
        process.setProcessEnvironment(SessionBus::childEnvironment());
        // An installed program that fails to start does not end the search: the next candidate is
        // tried.
        if (process.startDetached())
            return true;
    }
    return false;
}

} // namespace vantrel::PermissionChecks
