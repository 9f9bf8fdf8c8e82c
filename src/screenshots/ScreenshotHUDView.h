#pragma once

#include <QImage>
#include <QString>
#include <QWidget>

class QLabel;

namespace vantrel {

// The plate of the screenshot notice: a dark rounded plate with a small picture (the
// thumbnail, or a warning symbol when there is none) and one line of text that is never
// wrapped; the plate grows with the text.
class ScreenshotHUDView final : public QWidget {
    Q_OBJECT
public:
    static constexpr qreal cornerRadius = 14;

    ScreenshotHUDView(const QString& message, const QImage& thumbnail, QWidget* parent = nullptr);

    QString message() const { return message_; }
    bool hasThumbnail() const { return !thumbnail_.isNull(); }

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    QString message_;
    QImage thumbnail_;
};

} // namespace vantrel
