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
    QString filePath() const { return dir_.filePath("defaults.json"); }
    UserDefaults& defaults() const { return UserDefaults::standard(); }

private:
    QTemporaryDir dir_;
};

} // namespace vantrel::test
