#pragma once

#include "app/widgets/ReducedMotion.h"
#include "library/LibraryHosts.h"
#include "library/MediaLibraryModel.h"
#include "library/panels/LibraryCell.h"
#include "library/panels/LibraryGrid.h"
#include "platform/Workspace.h"
#include "support/RecordingWorkspace.h"

#include <QAction>
#include <QApplication>
#include <QContextMenuEvent>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QImage>
#include <QLabel>
#include <QMenu>
#include <QTemporaryDir>
#include <QTest>

#include <gtest/gtest.h>

#include <condition_variable>
#include <mutex>

namespace vantrel::test {

// Loads (thumbnails, posters) that wait until the test opens the gate, counting the files they
// were asked for. Called from the loaders' threads.
class LoadGate {
public:
    // Notes `path`, then waits until the gate opens or `stopped` says so.
    template <class Stopped> void pass(const QString& path, Stopped stopped)
    {
        std::unique_lock held(lock_);
        asked_.append(QFileInfo(path).fileName());
        changed_.wait(held, [&] { return open_ || stopped(); });
    }
    void pass(const QString& path)
    {
        pass(path, [] { return false; });
    }
    void release()
    {
        std::lock_guard held(lock_);
        open_ = true;
        changed_.notify_all();
    }
    QStringList seen()
    {
        std::lock_guard held(lock_);
        return asked_;
    }

private:
    std::mutex lock_;
    std::condition_variable changed_;
    bool open_ = false;
    QStringList asked_;
};

// Lets the event loop run until `condition` holds; the limit is for a broken run only.
template <class Condition> bool waitUntil(Condition condition, int limitMs = 15000)
{
    return QTest::qWaitFor(condition, limitMs);
}

// The stitch tray as the library sees it: a list of shots, each with its source path.
class TestTray final : public ShotTrayHost {
public:
    QHash<QString, int> sourceCounts() const override
    {
        QHash<QString, int> counts;
        for (const QString& path : shots)
            counts[path] += 1;
        return counts;
    }
    int removeAll(const QString& sourcePath) override
    {
        const QString clean = QDir::cleanPath(QFileInfo(sourcePath).absoluteFilePath());
        const int removed = static_cast<int>(shots.removeAll(clean));
        if (removed > 0)
            emit shotsChanged();
        return removed;
    }
    void addShotAndSelect(const QImage&, const QString& sourcePath) override
    {
        shots.append(sourcePath);
        emit shotsChanged();
    }
    void decodeImage(const QString& path, DecodeDone done) override
    {
        QMetaObject::invokeMethod(
            this,
            [path, done = std::move(done)] {
                QImage image(path);
                done(image.isNull() ? std::nullopt : std::optional<QImage>(image));
            },
            Qt::QueuedConnection);
    }
    // Puts `count` shots of `path` in the tray at once.
    void put(const QString& path, int count)
    {
        for (int i = 0; i < count; ++i)
            shots.append(path);
        emit shotsChanged();
    }

    QStringList shots;
};

// The editor's timeline as the library sees it: clips by source path.
class TestTimeline final : public TimelineHost {
public:
    int clipCount(const QString& sourcePath) const override { return static_cast<int>(clips.count(sourcePath)); }
    void addSource(const QString& path, std::optional<int> index, AddDone done) override
    {
        QMetaObject::invokeMethod(
            this,
            [this, path, index, done = std::move(done)] {
                clips.insert(index ? *index : clips.size(), path);
                emit timelineChanged();
                done({});
            },
            Qt::QueuedConnection);
    }
    void setClips(const QStringList& list)
    {
        clips = list;
        emit timelineChanged();
    }

    QStringList clips;
};

// Writes a small image file of one colour; its modification time is set to `modified`
// (seconds since 1970) when given.
inline QString writeImage(const QString& path, const QColor& color, std::optional<qint64> modified = {})
{
    QImage image(24, 16, QImage::Format_RGB32);
    image.fill(color);
    EXPECT_TRUE(image.save(path)) << path.toStdString();
    if (modified) {
        QFile file(path);
        EXPECT_TRUE(file.open(QIODevice::ReadWrite));
        file.setFileTime(QDateTime::fromSecsSinceEpoch(*modified), QFileDevice::FileModificationTime);
    }
    return QDir::cleanPath(path);
}

inline QString writeBytes(const QString& path, qint64 size)
{
    QFile file(path);
    EXPECT_TRUE(file.open(QIODevice::WriteOnly));
    file.write(QByteArray(size, 'x'));
    return QDir::cleanPath(path);
}

// A folder inside the test's own home, so that a move to the trash stays on one file system.
inline std::unique_ptr<QTemporaryDir> homeFolder()
{
    auto dir = std::make_unique<QTemporaryDir>(QDir::homePath() + QStringLiteral("/library-XXXXXX"));
    EXPECT_TRUE(dir->isValid());
    return dir;
}

inline LibraryCell* cellOf(QWidget& panel, const QString& fileName)
{
    return panel.findChild<LibraryCell*>(fileName);
}

inline QString labelText(QWidget& panel, const char* name)
{
    auto* label = panel.findChild<QLabel*>(QString::fromLatin1(name));
    return label ? label->text() : QStringLiteral("<no %1>").arg(QString::fromLatin1(name));
}

// Opens the cell's context menu as a right click does; the menu is the cell's child.
inline QMenu* openMenu(LibraryCell& cell)
{
    QContextMenuEvent event(QContextMenuEvent::Mouse, cell.rect().center(), cell.mapToGlobal(cell.rect().center()));
    QApplication::sendEvent(&cell, &event);
    return cell.findChild<QMenu*>(QStringLiteral("cellMenu"));
}

// The menu's entries as shown: texts, "-" for a separator, "(off)" after a disabled one.
inline QStringList menuEntries(const QMenu& menu)
{
    QStringList entries;
    for (QAction* action : menu.actions())
        entries.append(action->isSeparator() ? QStringLiteral("-")
                                             : action->text() + (action->isEnabled() ? QString() : u" (off)"_qs));
    return entries;
}

inline void hover(LibraryCell& cell, bool over)
{
    if (over) {
        const QPointF at = cell.rect().center();
        QEnterEvent enter(at, cell.mapTo(cell.window(), at), cell.mapToGlobal(at));
        QApplication::sendEvent(&cell, &enter);
    } else {
        QEvent leave(QEvent::Leave);
        QApplication::sendEvent(&cell, &leave);
    }
}

// Turns reduced motion on or off for one test and back to the desktop's answer after it.
class MotionScope {
public:
    explicit MotionScope(bool reduced) { ReducedMotion::setOverride(reduced); }
    ~MotionScope() { ReducedMotion::setOverride(std::nullopt); }
};

// Rescans and waits until the list is current.
inline bool rescan(MediaLibraryModel& library)
{
    bool done = false;
    library.refreshNow([&done] { done = true; });
    return waitUntil([&] { return done; });
}

} // namespace vantrel::test
