/*
 * Shows the screenshot options and writes changes back through their owners. A control's handler
 * copies the coordinator's settings, changes one field and passes the copy to store();
 * settingsChanged then runs showSettings(), which redraws the controls from what the owner holds.
 * The delay takes a similar round trip through AppPreferences and showDelay(). The build methods
 * must run before these two, which use the widgets they make.
 */
#include "settings/SettingsCaptureTab.h"

#include "app/AppPreferences.h"
#include "screenshots/ScreenshotCoordinator.h"
#include "settings/SettingsControls.h"

#include <QComboBox>
#include <QLabel>
#include <QSlider>

#include <algorithm>
#include <cmath>

namespace vantrel {
namespace {

// Slider positions 0 to 10 stand for 50% to 100%. The three numbers must agree: 50 + 5 * 10 = 100.
constexpr int lowestPercent = 50;
constexpr int percentStep = 5;
constexpr int positions = 10; // 0.5, 0.55, ... 1.0

// The formats' names, the same in every language.
QString formatName(ImageFormat format)
{
    // No default label, so a compiler can warn when a new format has no name here.
    switch (format) {
    case ImageFormat::png:
        return QStringLiteral("PNG");
    case ImageFormat::jpeg:
        return QStringLiteral("JPEG");
    case ImageFormat::heic:
        return QStringLiteral("HEIC");
    }
    return {};
}

} // namespace

SettingsCaptureTab::SettingsCaptureTab(const SettingsContext& context, QWidget* parent)
    : SettingsTabPage(parent), context_(context)
{
    setObjectName(QStringLiteral("settingsCaptureTab"));
    // Each row needs its owner; the window always gives both.
    buildBeforeCapture();
    if (context_.preferences) {
        showDelay();
        connect(context_.preferences, &AppPreferences::screenshotDelaySecondsChanged, this,
                &SettingsCaptureTab::showDelay);
    }
    // The order counts: showSettings() touches the widgets of both build steps below and
    // showsCursor_ from buildBeforeCapture(), without testing most of them for null.
    if (context_.screenshot) {
        buildImageFormat();
        buildAfterCapture();
        showSettings();
        connect(context_.screenshot, &ScreenshotCoordinator::settingsChanged, this, &SettingsCaptureTab::showSettings);
    }
}

SettingsCaptureTab::~SettingsCaptureTab() = default;

// The two-argument arg() fills both places in one pass, so inserted text is not searched for
// markers. The figure is not tied to the slider steps: a stored 0.87 reads 87% although the handle
// sits at 85%.
QString SettingsCaptureTab::qualityLabel(const ScreenshotSettings& settings)
{
    // Halves away from zero: 0.555 reads 56%.
    const auto percent = static_cast<qint64>(std::lround(settings.quality * 100.0));
    //: Capture settings: title of the quality slider, e.g. "JPEG quality: 90%"
    return tr("%1 quality: %2%").arg(formatName(settings.format), integerText(percent));
}

// Position 8 gives (50 + 5 * 8) / 100 = 0.9. Positions outside 0 to 10 are clamped, so the result
// stays between 0.5 and 1.0.
double SettingsCaptureTab::qualityAt(int position)
{
    // Whole percentages divided once, so each step is the double nearest to its value.
    return (lowestPercent + percentStep * std::clamp(position, 0, positions)) / 100.0;
}

// Goes back from a quality to the nearest step: 0.9 gives (90 - 50) / 5 = 8, while 0.2 gives -6,
// which is clamped to 0.
int SettingsCaptureTab::positionOf(double quality)
{
    // NaN and infinity have no meaningful rounding to an integer, so they land on the highest
    // step.
    if (!std::isfinite(quality))
        return positions;
    const double position = (quality * 100.0 - lowestPercent) / percentStep;
    return std::clamp(static_cast<int>(std::lround(position)), 0, positions);
}

// The member pointer picks the one field this switch changes. The settings are copied at the
// click, so changes made elsewhere since the tab was built are kept. Call it only when
// context_.screenshot is set, as the handler uses it untested.
SettingsSwitch* SettingsCaptureTab::makeSwitch(bool ScreenshotSettings::*field)
{
    auto* toggle = new SettingsSwitch;
    connect(toggle, &QAbstractButton::clicked, this, [this, field](bool on) {
        ScreenshotSettings next = context_.screenshot->settings();
        next.*field = on;
        store(next);
    });
    return toggle;
}

void SettingsCaptureTab::buildBeforeCapture()
{
    //: Capture settings section
    auto* section = new SettingsSection(tr("Before capture"), {}, this);
    if (context_.preferences)
        addDelayRow(section);
    // A divider belongs between two rows, so it is added only when both are present.
    if (context_.preferences && context_.screenshot)
        section->addDivider();
    if (context_.screenshot) {
        showsCursor_ = makeSwitch(&ScreenshotSettings::showsCursor);
        //: Capture settings row
        section->addRow(controlRow(tr("Show the cursor in the image"), {}, showsCursor_, "showsCursorSwitch"));
    }
    addSection(section);
}

void SettingsCaptureTab::addDelayRow(SettingsSection* section)
{
    delay_ = makeDelayPicker();
    // activated comes from the user's choice, even when the same entry is picked again; the
    // comparison keeps that from being written.
    connect(delay_, &QComboBox::activated, this, [this](int index) {
        const int seconds = delayAt(delay_, index);
        if (seconds != context_.preferences->screenshotDelaySeconds())
            context_.preferences->setScreenshotDelaySeconds(seconds);
    });
    section->addRow(controlRow(
        //: Capture settings row
        tr("Delay before capture"),
        //: Capture settings: subtitle of "Delay before capture"
        tr("Enough time to open a menu or tooltip before the shot is taken."), delay_, "delayPicker"));
}

void SettingsCaptureTab::buildImageFormat()
{
    //: Capture settings section
    auto* section = new SettingsSection(tr("Image format"), {}, this);
    QStringList names;
    // Names follow the order of allImageFormats, and the picked index is looked up in the same
    // list, so both stay in step when a format is added.
    for (const ImageFormat format : allImageFormats)
        names << formatName(format);
    format_ = new SegmentedPicker(names, 220);
    connect(format_, &SegmentedPicker::picked, this, [this](int index) {
        if (const ImageFormat* format = choiceAt(allImageFormats, index)) {
            ScreenshotSettings next = context_.screenshot->settings();
            next.format = *format;
            store(next);
        }
    });
    //: Capture settings row
    section->addRow(controlRow(tr("Format"), {}, format_, "formatPicker"));

    qualityDivider_ = addDividerWidget(section);
    quality_ = new QSlider(Qt::Horizontal);
    quality_->setObjectName(QStringLiteral("qualitySlider"));
    quality_->setRange(0, positions);
    quality_->setSingleStep(1);
    quality_->setPageStep(1);
    // When actionTriggered arrives the slider's position has moved but value() has not, so the
    // position is read. It covers steps by key or by a click in the groove, while sliderMoved
    // covers dragging.
    connect(quality_, &QSlider::actionTriggered, this, [this] { storeQuality(quality_->sliderPosition()); });
    connect(quality_, &QSlider::sliderMoved, this, &SettingsCaptureTab::storeQuality);
    const QString title = qualityLabel(context_.screenshot->settings());
    qualityRow_ = new SettingsWideRow(
        title,
        //: Capture settings: subtitle of the quality slider
        tr("Low = smaller file with more compression artefacts; high = close to the original."), quality_);
    qualityRow_->setObjectName(QStringLiteral("qualityRow"));
    // Kept so that showSettings() can rewrite the title when the format or quality changes; if it
    // is null, the title stays as built.
    qualityTitle_ = rowTitleLabel(qualityRow_, title);
    section->addRow(qualityRow_);
    addSection(section);
}

void SettingsCaptureTab::buildAfterCapture()
{
    //: Capture settings section
    auto* section = new SettingsSection(tr("After capture"), {}, this);
    copyToClipboard_ = makeSwitch(&ScreenshotSettings::copyToClipboard);
    section->addRow(controlRow(
        //: Capture settings row
        tr("Copy to clipboard"),
        //: Capture settings: subtitle of "Copy to clipboard"
        tr("Paste straight into another app with Ctrl+V."), copyToClipboard_, "copyToClipboardSwitch"));
    addSection(section);
}

void SettingsCaptureTab::showDelay()
{
    // The qualified name reaches the free function; a plain showDelay would find this method,
    // which takes no arguments.
    vantrel::showDelay(delay_, context_.preferences->screenshotDelaySeconds());
}

void SettingsCaptureTab::showSettings()
{
    const ScreenshotSettings& settings = context_.screenshot->settings();
    putChecked(showsCursor_, settings.showsCursor);
    format_->setCurrentIndex(indexIn(allImageFormats, settings.format));
    // The divider and the row are hidden together, or a format without a quality setting would
    // leave a stray line.
    const bool showsQuality = usesQuality(settings.format);
    if (qualityDivider_)
        qualityDivider_->setVisible(showsQuality);
    qualityRow_->setVisible(showsQuality);
    if (qualityTitle_)
        qualityTitle_->setText(qualityLabel(settings));
    // While the user drags, the handle stays where the pointer put it.
    if (!quality_->isSliderDown()) {
        // With signals blocked, setValue() moves the handle without telling listeners. A stored
        // quality between two steps is only shown at the nearest one and is not written back.
        const QSignalBlocker blocker(quality_);
        quality_->setValue(positionOf(settings.quality));
    }
    putChecked(copyToClipboard_, settings.copyToClipboard);
}

// Skips a write that changes nothing, such as picking the format already in use.
void SettingsCaptureTab::store(const ScreenshotSettings& settings)
{
    if (settings != context_.screenshot->settings())
        context_.screenshot->setSettings(settings);
}

// Runs for each move during a drag, so the quality is stored while the handle is still held, not
// only on release.
void SettingsCaptureTab::storeQuality(int position)
{
    ScreenshotSettings next = context_.screenshot->settings();
    next.quality = qualityAt(position);
    store(next);
}

} // namespace vantrel

#include "moc_SettingsCaptureTab.cpp"
