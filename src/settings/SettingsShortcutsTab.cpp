#include "settings/SettingsShortcutsTab.h"

#include "app/widgets/KeyCaptureView.h"
#include "app/widgets/PanelStyle.h"
#include "app/widgets/Symbols.h"
#include "settings/SettingsRows.h"

#include <QEvent>
#include <QFontDatabase>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QStyle>
#include <QToolButton>

namespace vantrel {
namespace {

using Target = HotKeysModel::Target;

// Text sizes of the settings pages, in logical pixels.
constexpr qreal kCalloutSize = 12;
constexpr qreal kCaptionSize = 10;

QFont textFont(qreal size, QFont::Weight weight = QFont::Normal)
{
    return PanelStyle::font(size, weight);
}

QFont monospacedCalloutFont()
{
    QFont font = QFontDatabase::systemFont(QFontDatabase::FixedFont);
    font.setPixelSize(qRound(kCalloutSize));
    return font;
}

void setTextColor(QWidget* widget, const QColor& color)
{
    QPalette palette = widget->palette();
    palette.setColor(QPalette::WindowText, color);
    widget->setPalette(palette);
}

QColor secondaryText(const QWidget* widget)
{
    return widget->palette().color(QPalette::PlaceholderText);
}

// A symbol of ours when it is drawn, else the style's closest standard icon.
QIcon symbolOrStandard(const QWidget* widget, const QString& sfName, QStyle::StandardPixmap standard,
                       const QColor& color, qreal size)
{
    if (isKnownSymbol(sfName))
        return symbolIcon(sfName, color, size);
    return widget->style()->standardIcon(standard, nullptr, widget);
}

QLabel* makeLabel(const QString& text, const QFont& font, QWidget* parent)
{
    auto* label = new QLabel(text, parent);
    label->setFont(font);
    label->setTextFormat(Qt::PlainText);
    return label;
}

} // namespace

SettingsShortcutsTab::SettingsShortcutsTab(HotKeysModel& model, QWidget* parent)
    : SettingsTabPage(parent), model_(&model)
{
    setObjectName(QStringLiteral("shortcutsTab"));

    // 1. The warning line, shown while the model has a warning.
    warningLine_ = new QWidget(this);
    warningLine_->setObjectName(QStringLiteral("shortcutsWarning"));
    auto* warningLayout = new QHBoxLayout(warningLine_);
    warningLayout->setContentsMargins(0, 0, 0, 0);
    warningLayout->setSpacing(6);
    auto* warningIcon = new QLabel(warningLine_);
    warningIcon->setPixmap(symbolOrStandard(this, QStringLiteral("exclamationmark.triangle.fill"),
                                            QStyle::SP_MessageBoxWarning, PanelStyle::orange(), kCaptionSize + 2)
                               .pixmap(qRound(kCaptionSize + 2)));
    warningLayout->addWidget(warningIcon, 0, Qt::AlignTop);
    warningText_ = makeLabel(QString(), textFont(kCaptionSize), warningLine_);
    warningText_->setObjectName(QStringLiteral("shortcutsWarningText"));
    warningText_->setWordWrap(true);
    setTextColor(warningText_, PanelStyle::orange());
    warningLayout->addWidget(warningText_, 1);
    addSection(warningLine_);

    // 2. Record & annotate. The footnote is shown as written, like every section footnote.
    //: Settings, Shortcuts tab, section title
    auto* record = new SettingsSection(tr("Record & annotate"),
                                       QStringLiteral("A per-mode key switches to that mode and starts recording "
                                                      "right away; while recording, it stops."),
                                       this);
    //: Settings, Shortcuts tab, row title
    record->addRow(makeRow(tr("Record / stop"),
                           //: Settings, Shortcuts tab, subtitle of the "Record / stop" row
                           tr("Uses the recording source you have selected."), Target::forRecord()));
    for (const CaptureMode mode : allCaptureModes) {
        record->addDivider();
        //: Settings, Shortcuts tab, row title; %1 is a recording mode ("Full screen", "Selection", "Window")
        record->addRow(makeRow(tr("Record: %1").arg(label(mode)), QString(), Target::forRecordMode(mode)));
    }
    record->addDivider();
    //: Settings, Shortcuts tab, row title
    record->addRow(makeRow(tr("Annotate on screen"), QString(), Target::forAnnotation()));
    addSection(record);

    // 3. Screenshots.
    //: Settings, Shortcuts tab, section title
    auto* shots = new SettingsSection(tr("Screenshots"), QString(), this);
    //: Settings, Shortcuts tab, row title
    shots->addRow(makeRow(tr("Capture"),
                          //: Settings, Shortcuts tab, subtitle of the "Capture" row
                          tr("Uses the capture mode you have selected."), Target::forScreenshot()));
    for (const ScreenshotMode mode : allScreenshotModes) {
        shots->addDivider();
        //: Settings, Shortcuts tab, row title; %1 is a screenshot mode ("Full screen", "Region", "Window")
        shots->addRow(makeRow(tr("Capture: %1").arg(label(mode)), QString(), Target::forScreenshotMode(mode)));
    }
    addSection(shots);

    // 4. Leave every mode.
    //: Settings, Shortcuts tab, section title
    auto* leave = new SettingsSection(tr("Leave every mode"), QString(), this);
    //: Settings, Shortcuts tab, row title
    leave->addRow(makeRow(tr("Cancel every mode"),
                          //: Settings, Shortcuts tab, subtitle of the "Cancel every mode" row
                          tr("Closes overlays, drops the selected region, turns annotation off, stops recording."),
                          Target::forCancelAll()));
    addSection(leave);

    connect(&model, &HotKeysModel::capturingChanged, this, &SettingsShortcutsTab::refresh);
    connect(&model, &HotKeysModel::warningChanged, this, &SettingsShortcutsTab::refresh);
    connect(&model, &HotKeysModel::combosChanged, this, &SettingsShortcutsTab::refresh);
    connect(&model, &HotKeysModel::workingChanged, this, &SettingsShortcutsTab::refresh);
    refresh();
}

SettingsShortcutsTab::~SettingsShortcutsTab()
{
    // Nothing is left to show the model's news to.
    if (model_)
        model_->disconnect(this);
    endRecording();
}

void SettingsShortcutsTab::hideEvent(QHideEvent* event)
{
    SettingsTabPage::hideEvent(event);
    endRecording();
}

bool SettingsShortcutsTab::event(QEvent* event)
{
    // Sent to the window and passed down to every visible child, this tab included.
    if (event->type() == QEvent::WindowDeactivate)
        endRecording();
    return SettingsTabPage::event(event);
}

void SettingsShortcutsTab::endRecording()
{
    if (model_ && model_->capturing())
        model_->stop();
}

QWidget* SettingsShortcutsTab::makeRow(const QString& title, const QString& subtitle, const Target& target)
{
    Row row{target, nullptr, nullptr, nullptr, nullptr, nullptr, {}};
    // The row's control: the chord with its buttons, or the prompt while the row records.
    auto* control = new QWidget;
    auto* layout = new QHBoxLayout(control);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);

    // The chord and its buttons, while the row is not recording.
    row.idleControls = new QWidget(control);
    auto* idle = new QHBoxLayout(row.idleControls);
    idle->setContentsMargins(0, 0, 0, 0);
    idle->setSpacing(8);
    row.combo = makeLabel(QString(), monospacedCalloutFont(), row.idleControls);
    row.combo->setObjectName(QStringLiteral("comboLabel"));
    setTextColor(row.combo, secondaryText(control));
    idle->addWidget(row.combo, 0, Qt::AlignVCenter);

    //: Settings, Shortcuts tab, marker beside a hot key that the desktop did not accept
    row.notWorking = makeLabel(tr("Not working"), textFont(kCaptionSize, QFont::DemiBold), row.idleControls);
    row.notWorking->setObjectName(QStringLiteral("notWorkingLabel"));
    setTextColor(row.notWorking, PanelStyle::orange());
    //: Settings, Shortcuts tab, tooltip of the "Not working" marker
    row.notWorking->setToolTip(tr("This shortcut does not respond: another program uses the combination, or the "
                                  "keyboard has no such key. Choose another combination."));
    idle->addWidget(row.notWorking, 0, Qt::AlignVCenter);

    //: Settings, Shortcuts tab, button that records a new key combination
    auto* change = new QPushButton(tr("Change"), row.idleControls);
    change->setObjectName(QStringLiteral("changeButton"));
    change->setFont(textFont(kCalloutSize));
    change->setAutoDefault(false);
    idle->addWidget(change, 0, Qt::AlignVCenter);

    auto* reset = new QToolButton(row.idleControls);
    reset->setObjectName(QStringLiteral("resetButton"));
    reset->setIcon(symbolOrStandard(reset, QStringLiteral("arrow.counterclockwise"), QStyle::SP_BrowserReload,
                                    palette().color(QPalette::ButtonText), 14));
    reset->setAutoRaise(true);
    //: Settings, Shortcuts tab, help text of the button that restores a hot key's default
    reset->setToolTip(tr("Reset to default"));
    reset->setAccessibleName(reset->toolTip());
    idle->addWidget(reset, 0, Qt::AlignVCenter);
    layout->addWidget(row.idleControls, 0, Qt::AlignVCenter);

    // The prompt, while the row records; the capture field joins it then.
    row.captureControls = new QWidget(control);
    auto* capture = new QHBoxLayout(row.captureControls);
    capture->setContentsMargins(0, 0, 0, 0);
    capture->setSpacing(0);
    //: Settings, Shortcuts tab, shown while a new key combination is being recorded
    QLabel* prompt = makeLabel(tr("Press a combination… (Esc cancels)"), textFont(kCaptionSize), row.captureControls);
    prompt->setObjectName(QStringLiteral("capturePrompt"));
    setTextColor(prompt, PanelStyle::orange());
    capture->addWidget(prompt, 0, Qt::AlignVCenter);
    row.captureControls->hide();
    layout->addWidget(row.captureControls, 0, Qt::AlignVCenter);

    row.widget = new SettingsRow(title, subtitle, control, this);
    row.widget->setObjectName(QStringLiteral("shortcutRow.") + target.actionId());

    connect(change, &QPushButton::clicked, this, [this, target] {
        if (model_)
            model_->begin(target);
    });
    connect(reset, &QToolButton::clicked, this, [this, target] {
        if (model_)
            model_->reset(target);
    });

    rows_.push_back(row);
    return row.widget;
}

void SettingsShortcutsTab::refresh()
{
    if (!model_)
        return;
    const std::optional<QString> warning = model_->warning();
    warningText_->setText(warning.value_or(QString()));
    warningLine_->setVisible(warning.has_value());
    for (Row& row : rows_)
        refreshRow(row);
}

void SettingsShortcutsTab::refreshRow(Row& row)
{
    const bool recording = model_->capturing() == row.target;
    row.idleControls->setVisible(!recording);
    row.captureControls->setVisible(recording);

    if (recording && !row.field) {
        auto* field = new KeyCaptureView(row.captureControls);
        field->setObjectName(QStringLiteral("keyCaptureView"));
        field->setFixedSize(1, 1);
        const Target target = row.target;
        field->onCapture = [this, target](const HotKeyCombo& combo) {
            if (model_)
                model_->apply(combo, target);
        };
        field->onCancel = [this] {
            if (model_)
                model_->stop();
        };
        row.captureControls->layout()->addWidget(field);
        field->show();
        row.field = field;
    } else if (!recording && row.field) {
        // Possibly called from inside the field's own key handling: removed later.
        KeyCaptureView* field = row.field;
        row.field = nullptr;
        field->onCapture = nullptr;
        field->onCancel = nullptr;
        field->hide();
        field->deleteLater();
    }

    const HotKeyCombo combo = model_->combo(row.target);
    const bool notWorking = model_->isNotWorking(row.target);
    row.combo->setText(combo.display);
    QFont font = row.combo->font();
    font.setStrikeOut(notWorking);
    row.combo->setFont(font);
    row.notWorking->setVisible(notWorking);
}

QWidget* SettingsShortcutsTab::row(const Target& target) const
{
    for (const Row& row : rows_) {
        if (row.target == target)
            return row.widget;
    }
    return nullptr;
}

KeyCaptureView* SettingsShortcutsTab::captureField() const
{
    for (const Row& row : rows_) {
        if (row.field)
            return row.field;
    }
    return nullptr;
}

} // namespace vantrel

#include "moc_SettingsShortcutsTab.cpp"
