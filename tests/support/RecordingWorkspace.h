#pragma once

#include "platform/Workspace.h"

#include <QString>
#include <QStringList>

namespace vantrel::test {

// A workspace that only records what it was asked to open or reveal.
class RecordingWorkspace final : public Workspace {
public:
    void open(const QString& path) override { opened.append(path); }
    void reveal(const QString& path) override { revealed.append(path); }

    QStringList opened;
    QStringList revealed;
};

} // namespace vantrel::test
