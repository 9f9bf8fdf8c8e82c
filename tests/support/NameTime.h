#pragma once

#include "screenshots/ImageExport.h"

#include <QDateTime>
#include <QString>

#include <chrono>
#include <memory>
#include <thread>

namespace vantrel::test {

// The moment a name made by ImageExport::makeName() carries: the 19 characters after the
// prefix's "-". Invalid for another name.
inline QDateTime nameTime(const QString& fileName)
{
    return QDateTime::fromString(fileName.mid(fileName.indexOf(QLatin1Char('-')) + 1, 19),
                                 QStringLiteral("yyyy-MM-dd_HH-mm-ss"));
}

// The current moment in whole seconds, as a name carries it.
inline QDateTime wholeSecondNow()
{
    return QDateTime::fromSecsSinceEpoch(QDateTime::currentSecsSinceEpoch());
}

// ImageExport::encode() that, once entered, holds the encode until the wall clock has moved
// into a later second: a name stamped after the encode then carries a later time than any
// moment before it. `entered` receives the moment it was entered.
inline ImageExport::Encoder encoderCrossingASecond(std::shared_ptr<QDateTime> entered)
{
    return [entered](const QImage& image, ImageFormat format, double quality) {
        *entered = QDateTime::currentDateTime();
        const qint64 second = entered->toSecsSinceEpoch();
        while (QDateTime::currentSecsSinceEpoch() <= second)
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        return ImageExport::encode(image, format, quality);
    };
}

} // namespace vantrel::test
