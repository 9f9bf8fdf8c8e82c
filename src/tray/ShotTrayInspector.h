#pragma once

#include <QScrollArea>
#include <QString>

#include <array>

class QCheckBox;
class QLabel;
class QSlider;
class QVBoxLayout;

namespace vantrel {

class ShotTrayModel;
class StitchOutputs;
struct StitchStyle;

// The "Properties" tab of the stitch tray's rail: the selected shot (its place, name, moves
// one place earlier or later, its source file shown in the file manager, removal) and the
// tray's style (spacing, padding, corners, shadow). Keeps no state: everything is read from
// the model whenever it changes and written straight back to it.
//
// The selected shot's section is built afresh when the shots or the selection change (the
// folder button looks at the disk then). The style's controls stay and take the model's
// values, except a slider the user is holding, which keeps following the pointer.
class ShotTrayInspector final : public QScrollArea {
    Q_OBJECT
public:
    // `outputs` show a shot's file in the file manager (none: the folder button does nothing);
    // both outlive the inspector.
    explicit ShotTrayInspector(ShotTrayModel& model, StitchOutputs* outputs = nullptr, QWidget* parent = nullptr);
    ~ShotTrayInspector() override;

    // Moves the selected shot one place earlier (-1) or later (+1) as one undo step, and
    // renders at once; nothing without a selection, at either end or for any other offset.
    void moveSelected(int by);

    // A slider's value as shown: the whole number, fraction dropped, in the current locale.
    static QString wholeNumberText(double value);
    // The shadow's opacity as shown: two fraction digits in the current locale.
    static QString fractionText(double value);

private:
    // One slider over a field of the style, with its label line above it.
    struct StyleSlider {
        QWidget* box = nullptr;
        QLabel* label = nullptr;
        QSlider* slider = nullptr;
        QString title;
        double StitchStyle::*field = nullptr;
        // Slider steps per unit of the field.
        double resolution = 1;
        bool showsFraction = false;
    };
    enum Slider { spacing, outerPadding, cornerRadius, shadowBlur, shadowOpacity, sliderCount };

    void buildSlider(Slider which, const QString& title, double StitchStyle::*field, double upper, double resolution,
                     bool showsFraction, QWidget* parent);
    void rebuildSelection();
    void showStyle();
    QString sliderText(const StyleSlider& slider, double value) const;

    ShotTrayModel& model_;
    StitchOutputs* outputs_ = nullptr;
    QVBoxLayout* selectionColumn_ = nullptr;
    QWidget* selectionSection_ = nullptr;
    std::array<StyleSlider, sliderCount> sliders_;
    QCheckBox* shadowToggle_ = nullptr;
    QWidget* shadowSliders_ = nullptr;
};

} // namespace vantrel
