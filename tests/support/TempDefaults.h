#pragma once

#include "platform/UserDefaults.h"

#include <QTemporaryDir>

namespace vantrel::test {

// Points UserDefaults::standard() at a file in a fresh temporary folder for the life of
// this object, and back to the real location afterwards.
class TempDefaults {
public:
    TempDefaults();
    ~TempDefaults();
    TempDefaults(const TempDefaults&) = delete;
    TempDefaults& operator=(const TempDefaults&) = delete;

    QString dir() const { return dir_.path(); }
    // The file, once every write asked for so far has reached it (writes run off the calling
    // thread), so that a test reading it sees what the store holds.
    QString filePath() const
    {
        UserDefaults::standard().flush();
        return dir_.filePath("defaults.json");
    }
    UserDefaults& defaults() const { return UserDefaults::standard(); }

private:
    QTemporaryDir dir_;
};

} // namespace vantrel::test
