#pragma once

#include "core/UndoHistory.h"
#include "export/BackdropStyle.h"

#include <QScrollArea>

#include <array>

class QAbstractButton;
class QCheckBox;
class QLabel;
class QPushButton;
class QSlider;

namespace vantrel {

class BackgroundPresetPicker;
class PreviewModel;

// The editor rail's frame tab: the background around the video, its padding, corners and
// shadow. Switches, the preset and "Reset" change the model's backdrop at once, each one
// undo step that is stored; a slider drag changes it live and becomes one undo step and one
// store when it ends. The controls follow the model's backdrop whenever it changes.
class BackdropInspector final : public QScrollArea {
    Q_OBJECT

public:
    // The backdrop fields the sliders edit.
    enum class Fraction { padding, cornerRadius, shadowOpacity, shadowBlur };

    explicit BackdropInspector(PreviewModel& model, QWidget* parent = nullptr);

    // A slider's steps: its fraction's range is cut into this many.
    static constexpr int sliderSteps = 10000;

    QSlider* slider(Fraction field) const;
    QLabel* sliderLabel(Fraction field) const;
    QCheckBox* backgroundSwitch() const { return background_; }
    QCheckBox* shadowSwitch() const { return shadow_; }
    BackgroundPresetPicker* presetPicker() const { return picker_; }
    QPushButton* resetButton() const { return reset_; }

    // A slider's title with its value as a percentage with one fraction digit in the current
    // locale: "Padding: 2.0%".
    static QString sliderText(Fraction field, double value);

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    struct FractionSlider {
        QWidget* box = nullptr;
        QLabel* label = nullptr;
        QSlider* slider = nullptr;
    };

    void build();
    void refresh();
    // A switch's click sets its field at once.
    void connectSwitch(QCheckBox* box, bool BackdropStyle::*field);
    void applyAtOnce(const BackdropStyle& style);
    void sliderMoved(Fraction field, int position);
    // A slider drag on the document: begun once per press, ended at its release.
    void beginDrag();
    void endDrag();

    PreviewModel& model_;
    QCheckBox* background_ = nullptr;
    BackgroundPresetPicker* picker_ = nullptr;
    QCheckBox* shadow_ = nullptr;
    QPushButton* reset_ = nullptr;
    std::array<FractionSlider, 4> sliders_{};
    // The slider under a held left press, on its handle or its track.
    QSlider* heldSlider_ = nullptr;
    // A slider held or dragged, from its press to its release.
    UndoGesture drag_;
};

} // namespace vantrel
