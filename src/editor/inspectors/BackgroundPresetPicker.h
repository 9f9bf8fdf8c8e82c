#pragma once

#include "export/BackgroundPreset.h"

#include <QAbstractButton>
#include <QFrame>
#include <QList>
#include <QPair>
#include <QPointer>

namespace vantrel {

// One preset in the picker's popover: its tile, ringed in the accent colour when it is the
// selected one.
class PresetSwatchButton final : public QAbstractButton {
    Q_OBJECT

public:
    PresetSwatchButton(BackgroundPreset preset, bool selected, QWidget* parent = nullptr);

    BackgroundPreset preset() const { return preset_; }
    bool isSelectedPreset() const { return isChecked(); }

    static constexpr QSize tileSize{38, 28};
    static constexpr double cornerRadius = 5.0;

    QSize sizeHint() const override { return tileSize; }

protected:
    void paintEvent(QPaintEvent* event) override;
    // A click chooses; it never unchecks.
    void nextCheckState() override {}

private:
    BackgroundPreset preset_;
};

// A compact button that shows the selected background preset and opens a popover offering
// `presets` as tiles, grouped by their group in the groups' fixed order. Choosing a tile
// emits presetChosen() and closes the popover; the picker shows whatever its owner answers
// with setSelection().
class BackgroundPresetPicker final : public QAbstractButton {
    Q_OBJECT

public:
    using Group = QPair<BackgroundPresetGroup, QList<BackgroundPreset>>;

    BackgroundPresetPicker(BackgroundPreset selection, QList<BackgroundPreset> presets, QWidget* parent = nullptr);
    ~BackgroundPresetPicker() override;

    BackgroundPreset selection() const { return selection_; }
    void setSelection(BackgroundPreset preset);
    const QList<BackgroundPreset>& presets() const { return presets_; }

    // The members of `presets` by group, in the groups' order, each keeping the order of
    // `presets`; a group without members is left out.
    static QList<Group> groups(const QList<BackgroundPreset>& presets);

    // Whether the popover is open; opening builds its tiles afresh.
    bool showPicker() const { return showPicker_; }
    void setShowPicker(bool show);
    // The open popover; none while it is closed.
    QFrame* popover() const { return popover_; }

    // The fixed grid of the popover: five columns of 40 points, 6 apart.
    static constexpr int columnCount = 5;
    static constexpr int columnWidth = 40;
    static constexpr int gridSpacing = 6;
    static constexpr int popoverWidth = 260;

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override { return sizeHint(); }

signals:
    // A tile was chosen, the selected one too.
    void presetChosen(BackgroundPreset preset);
    void showPickerChanged(bool show);

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    void openPopover();
    void closePopover();
    QFrame* makePopover();

    BackgroundPreset selection_;
    QList<BackgroundPreset> presets_;
    bool showPicker_ = false;
    QPointer<QFrame> popover_;
};

} // namespace vantrel
