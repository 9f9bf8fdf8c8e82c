#pragma once

#include "export/ExportOptions.h"
#include "timeline/TimelineClip.h"
#include "timeline/TimelineSource.h"

#include <QDialog>
#include <QList>
#include <QSizeF>

class QAbstractButton;
class QButtonGroup;
class QCheckBox;
class QComboBox;
class QLabel;
class QPushButton;
class QWidget;

namespace vantrel {

// The dialog over the editor window in which the user picks the export's format, resolution,
// aspect, sound and GIF settings, sees the picture size and length that result, and starts the
// export. Window-modal: the presenter calls open(). Cancel and Escape close it and drop the
// choices; "Export…" and Return close it and then report the choices through
// exportRequested(). The presenter deletes it once finished.
class ExportOptionsSheet : public QDialog {
    Q_OBJECT

public:
    // `options` are the ones shown first; `clips` and `sources` are the timeline exported,
    // which decide the output size and the length shown.
    ExportOptionsSheet(const ExportOptions& options, QList<TimelineClip> clips, QList<TimelineSource> sources,
                       QWidget* parent = nullptr);

    const ExportOptions& options() const { return options_; }

    // While an export runs, "Export…" cannot be pressed.
    void setExporting(bool exporting);
    bool canExport() const;

    // The picture size exporting `canvas` with `options` gives, "1920 × 1080"; "—" without a
    // canvas.
    static QString outputSizeText(QSizeF canvas, const ExportOptions& options);

signals:
    // The user pressed "Export…" (or Return); the sheet has already closed.
    void exportRequested(const ExportOptions& options);

private:
    QWidget* makeSection(QWidget* parent, const QString& header, const QString& footer);
    QButtonGroup* makeSegments(const QStringList& titles, const QString& objectName, QWidget* parent);
    QLabel* rowLabel(const QString& text, QWidget* parent) const;
    void showOptions();
    void refresh();
    void requestExport();

    ExportOptions options_;
    QList<TimelineClip> clips_;
    QSizeF canvas_;
    double duration_ = 0.0;
    bool exporting_ = false;

    QButtonGroup* format_ = nullptr;
    QComboBox* resolution_ = nullptr;
    QComboBox* aspect_ = nullptr;
    QLabel* audioLabel_ = nullptr;
    QWidget* audioPicker_ = nullptr;
    QButtonGroup* audio_ = nullptr;
    QWidget* gifSection_ = nullptr;
    QButtonGroup* gifFPS_ = nullptr;
    QButtonGroup* gifMaxWidth_ = nullptr;
    QCheckBox* loopForever_ = nullptr;
    QLabel* outputSize_ = nullptr;
    QLabel* durationLabel_ = nullptr;
    QPushButton* exportButton_ = nullptr;
};

} // namespace vantrel
