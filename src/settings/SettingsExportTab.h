#pragma once

#include "export/ExportDefaults.h"
#include "export/ExportOptions.h"
#include "settings/SettingsContext.h"
#include "settings/SettingsRows.h"

#include <array>
#include <cstddef>
#include <functional>

class QComboBox;

namespace vantrel {

class SegmentedPicker;

// The settings window's Export tab: the defaults the editor's export sheet opens with (format,
// resolution cap, aspect, audio, and the GIF frame rate, width and looping).
//
// Unlike the other tabs it edits a copy of its own: the record stored under "export.options"
// (the defaults when none is stored or it cannot be read), sanitised, read through its owner
// ExportDefaults when the tab is made. Each change the user makes stores the sanitised record at once; opening the tab, or
// leaving it untouched, stores nothing, so an absent record stays absent and a stored GIF rate
// or width off the choices stays as stored until the first change. The tab does not notice
// other writers of the record while it is shown.
//
// Object names for lookups: "formatPicker", "resolutionPicker", "aspectPicker", "audioRow"
// with its "audioPicker", the section "gifSection" with "gifFPSPicker", "gifMaxWidthPicker"
// and "gifLoopSwitch".
class SettingsExportTab final : public SettingsTabPage {
    Q_OBJECT
public:
    // Reads the record through its owner over the context's defaults, which the context must
    // give.
    explicit SettingsExportTab(const SettingsContext& context, QWidget* parent = nullptr);
    ~SettingsExportTab() override;

    // What the controls show: the sanitised record as read, with the user's changes since.
    const ExportOptions& options() const { return options_; }

private:
    void buildVideoSection();
    void buildGifSection();
    void refresh();
    // Takes the user's change: keeps it and stores it sanitised, when it changes anything.
    void change(const ExportOptions& next);
    // A picker's handler: the change of `field` to the choice at the picked index.
    template <class T, std::size_t N>
    std::function<void(int)> onPick(T ExportOptions::*field, const std::array<T, N>& values);

    SettingsContext context_;
    ExportDefaults exportDefaults_;
    ExportOptions options_;
    QComboBox* format_ = nullptr;
    SegmentedPicker* resolution_ = nullptr;
    QComboBox* aspect_ = nullptr;
    QWidget* audioDivider_ = nullptr;
    QWidget* audioRow_ = nullptr;
    SegmentedPicker* audio_ = nullptr;
    QWidget* gifSection_ = nullptr;
    SegmentedPicker* gifFPS_ = nullptr;
    SegmentedPicker* gifMaxWidth_ = nullptr;
    SettingsSwitch* gifLoop_ = nullptr;
};

} // namespace vantrel
