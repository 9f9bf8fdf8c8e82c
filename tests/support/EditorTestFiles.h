#pragma once

#include "support/MovieMaker.h"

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

    // A movie of `seconds` at 10 fps with a picture of width × height (0 × 0: sound only) and,
    // with `audio`, a 440 Hz tone.
    QString movie(const QString& name, int width = 64, int height = 48, double seconds = 0.5, bool audio = false,
                  int rotation = 0)
    {
        MovieSpec spec;
        spec.width = width;
        spec.height = height;
        spec.frameRate = 10;
        spec.seconds = seconds;
        spec.codec = MovieSpec::Codec::mpeg4;
        spec.rotation = rotation;
        if (audio)
            spec.tones = {440.0};
        return movie(name, spec);
    }
    QString movie(const QString& name, const MovieSpec& spec)
    {
        const QString file = path(name);
        EXPECT_TRUE(writeMovie(file, spec)) << name.toStdString();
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
