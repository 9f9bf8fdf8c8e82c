#pragma once

#include <QLabel>
#include <QString>

namespace vantrel {

// The control panel's status line: plain caption text over the label's fixed width, wrapped
// only when it cannot fit on one line.
//
// A status that names a file (the recording just saved) keeps to one line by shortening the
// file's name in the middle, so what follows the name ("— 00:05 · 2 clicks") stays beside
// the text before it instead of wrapping onto a line of its own. The whole status is then
// the tooltip. Only when even a shortened name leaves no room is the whole status wrapped.
// Assistive technology always reads the whole status.
class PanelStatusLine final : public QLabel {
    Q_OBJECT
public:
    explicit PanelStatusLine(QWidget* parent = nullptr);

    // Shows `status`; `fileName`, when the status holds it, may be shortened.
    void setStatus(const QString& status, const QString& fileName = {});
    // The whole status, as given (text() is what the line shows).
    QString status() const { return status_; }
    // Whether the line shows the status with its file name shortened.
    bool isShortened() const { return text() != status_; }

protected:
    void resizeEvent(QResizeEvent* event) override;
    void changeEvent(QEvent* event) override;

private:
    void fit();

    QString status_;
    QString fileName_;
};

} // namespace vantrel
