#pragma once

#include <QLabel>
#include <QString>

namespace vantrel {

// The control panel's status line: plain caption text over the label's fixed width, shown
// whole and wrapped onto as many lines as it needs.
//
// A status that names a file (the recording just saved) and does not fit on one line breaks
// before the name, so that what follows the name ("— 00:05 · 2 clicks") stays with it rather
// than wrapping onto a line of its own; a name with what follows that is still too wide wraps
// where its words allow. The text is never shortened.
class PanelStatusLine final : public QLabel {
    Q_OBJECT
public:
    explicit PanelStatusLine(QWidget* parent = nullptr);

    // Shows `status`; the line breaks before `fileName` when the status holds it and does not
    // fit on one line.
    void setStatus(const QString& status, const QString& fileName = {});
    // The status as given (text() is what the line shows, with its breaks).
    QString status() const { return status_; }

protected:
    void resizeEvent(QResizeEvent* event) override;
    void changeEvent(QEvent* event) override;

private:
    void fit();

    QString status_;
    QString fileName_;
};

} // namespace vantrel
