#pragma once

#include "support/MovieFixtures.h"

#include <QFile>
#include <QString>
#include <QTemporaryDir>

#include <gtest/gtest.h>

namespace vantrel::test {

// A temporary folder of small movies and other files made by the test.
class EditorTestFiles {
public:
    QString path(const QString& name) const { return dir_.filePath(name); }
    QString folder() const { return dir_.path(); }

    // A movie of `seconds` with a picture of width × height (0 × 0: sound only).
    QString movie(const QString& name, int width = 64, int height = 48, double seconds = 0.5, bool audio = false,
                  int rotation = 0)
    {
        MovieFixture fixture;
        fixture.width = width;
        fixture.height = height;
        fixture.frameRate = 10;
        fixture.seconds = seconds;
        fixture.audio = audio;
        fixture.rotation = rotation;
        const QString file = path(name);
        EXPECT_TRUE(writeMovieFixture(file, fixture)) << name.toStdString();
        return file;
    }

    // A text file with a movie's name.
    QString textFile(const QString& name)
    {
        QFile file(path(name));
        EXPECT_TRUE(file.open(QIODevice::WriteOnly));
        file.write("this is not a movie\n");
        return file.fileName();
    }

private:
    QTemporaryDir dir_;
};

} // namespace vantrel::test
