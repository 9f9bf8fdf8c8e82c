#pragma once

#include "services/update/UpdateFeed.h"

#include <QByteArray>
#include <QString>
#include <QStringList>

#include <expected>
#include <memory>
#include <optional>
#include <sys/types.h>

namespace vantrel::SelfInstall {

// Who would replace the program: the effective user and group of this process, unless a test
// says otherwise.
struct User {
    uid_t uid = 0;
    gid_t gid = 0;

    static User effective();
};

// Why the program at `executable` may not replace itself when run by `user`, or nothing when
// it may. It may not when `user` is the superuser (whatever it installs runs for everyone), when
// the file belongs to another user, or when the permission bits of the file and its folder do
// not let `user` write them (a copy installed by the system's package manager, a read-only
// folder). Such a copy is updated through the downloaded file instead.
std::optional<QString> whyNotReplaceable(const QString& executable, const User& user = User::effective());
bool canReplace(const QString& executable, const User& user = User::effective());

// A new program put in place whose previous file is still kept beside it, under a hidden name
// that this installation holds locked; either keep() or restore() ends it. Dropping it without
// either keeps the new program and leaves the previous file for the next launch to remove.
class Installation {
public:
    Installation(QString executable, QString previous, int previousLock);
    ~Installation();
    Installation(const Installation&) = delete;
    Installation& operator=(const Installation&) = delete;

    QString executable() const { return executable_; }
    QString previous() const { return previous_; }

    // The new program runs: the previous file goes.
    void keep();
    // The new program did not start: the previous file goes back in its place.
    std::expected<void, UpdateError> restore();

private:
    void unlock();

    QString executable_;
    QString previous_;
    int previousLock_ = -1;
    bool ended_ = false;
};

// Writes `program` beside `executable` under a hidden staging name with the executable's
// permissions, keeps the present program under a hidden name beside it (a second link to it,
// or a copy where the file system has no hard links), then renames the new program over the
// executable in one step, so the file is always either the old program or the whole new one.
// On failure everything written is removed and the executable is left as it was. Blocks on
// the disk: never on the GUI thread.
std::expected<std::unique_ptr<Installation>, UpdateError> install(const QString& executable, const QByteArray& program,
                                                                  const User& user = User::effective());

// Removes what an installation killed half-way left beside `executable` (its staging files and
// kept previous files), except those an installation still running holds locked. Returns the
// names removed. Reads the folder: never on the GUI thread.
QStringList removeLeftovers(const QString& executable);

} // namespace vantrel::SelfInstall
