#pragma once

#include "library/VideoPosterDecoder.h"
#include "platform/Workspace.h"
#include "support/RecordingWorkspace.h"
#include "support/ManualClock.h"

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QString>
#include <QStringList>
#include <QTest>

#include <gtest/gtest.h>

#include <map>
#include <mutex>

#include <ostream>

// Readable failures for the Qt values these tests compare.
inline void PrintTo(const QString& text, std::ostream* os)
{
    *os << '"' << text.toStdString() << '"';
}
inline void PrintTo(const QDateTime& time, std::ostream* os)
{
    *os << time.toString(Qt::ISODateWithMs).toStdString();
}

namespace vantrel::test {

// Generous: the machine may be busy.
constexpr int libraryWaitMs = 20000;

// A poster decoder whose loads answer at once from a script (none for a path not in it),
// counting them. Its clock never moves, so no load passes the time limit.
class ScriptedPosters {
public:
    void set(const QString& path, std::optional<VideoPoster> poster)
    {
        std::lock_guard guard(lock_);
        script_[path] = std::move(poster);
    }
    int loads() const
    {
        std::lock_guard guard(lock_);
        return loads_;
    }

private:
    std::optional<VideoPoster> load(const QString& path)
    {
        std::lock_guard guard(lock_);
        ++loads_;
        const auto found = script_.find(path);
        return found == script_.end() ? std::nullopt : found->second;
    }

    mutable std::mutex lock_;
    std::map<QString, std::optional<VideoPoster>> script_;
    int loads_ = 0;

public:
    ManualClock clock;
    VideoPosterDecoder decoder{[this](const QString& path, std::stop_token) { return load(path); }, clock};
};

// A file of `bytes` bytes in `folder`, modified at `modified`; returns its path.
inline QString writeFile(const QString& folder, const QString& name, const QDateTime& modified,
                         const QByteArray& bytes = QByteArrayLiteral("12345"))
{
    const QString path = QDir(folder).filePath(name);
    QFile file(path);
    EXPECT_TRUE(file.open(QIODevice::WriteOnly)) << path.toStdString();
    file.write(bytes);
    file.flush(); // a later write would move the date again
    EXPECT_TRUE(file.setFileTime(modified, QFileDevice::FileModificationTime)) << path.toStdString();
    return path;
}

// A fixed moment with no fraction of a second, so dates compare exactly.
inline QDateTime baseTime()
{
    return QDateTime::fromSecsSinceEpoch(1'700'000'000);
}

} // namespace vantrel::test
