#pragma once

#include "app/GlobalHotKey.h"
#include "app/HotKeyCombo.h"
#include "app/ModeHotKeySet.h"
#include "screenshots/ScreenshotMode.h"
#include "screenshots/ScreenshotSettings.h"

#include <QList>
#include <QObject>
#include <QString>
#include <QUrl>

#include <functional>
#include <map>
#include <memory>

namespace vantrel {

using ScreenshotModeHotKeys = std::map<ScreenshotMode, HotKeyCombo>;

// The owner of one screenshot from trigger to file, of the stored screenshot settings
// ("screenshot.settings"), of the capture hot key (number 3) and of the per-mode hot keys
// (21 to 23).
//
// This build takes no screenshots yet: a capture attempt says so in the status line and
// ends at once (isCapturing goes true and false again, onCaptureFinished runs). The
// settings, the hot keys and the attempt's bookkeeping work as they will with capture in
// place. There is no capture overlay yet, so cancelActiveModes() has nothing to cancel.
//
// Main thread only. Created once at launch and kept for the whole run.
class ScreenshotCoordinator final : public QObject {
    Q_OBJECT
    Q_PROPERTY(vantrel::ScreenshotSettings settings READ settings WRITE setSettings NOTIFY settingsChanged)
    Q_PROPERTY(QString statusMessage READ statusMessage NOTIFY statusMessageChanged)
    Q_PROPERTY(bool screenRecordingGranted READ screenRecordingGranted NOTIFY screenRecordingGrantedChanged)
    Q_PROPERTY(vantrel::HotKeyCombo captureHotKey READ captureHotKey NOTIFY captureHotKeyChanged)
    Q_PROPERTY(bool captureHotKeyRegistered READ isCaptureHotKeyRegistered NOTIFY captureHotKeyRegisteredChanged)
    Q_PROPERTY(vantrel::ScreenshotModeHotKeys modeHotKeys READ modeHotKeys WRITE setModeHotKeys NOTIFY modeHotKeysChanged)
    Q_PROPERTY(bool isCapturing READ isCapturing NOTIFY isCapturingChanged)
    Q_PROPERTY(QUrl lastOutputURL READ lastOutputURL NOTIFY lastOutputURLChanged)
    Q_PROPERTY(int trayCount READ trayCount NOTIFY trayCountChanged)

public:
    static constexpr quint32 captureHotKeyNumber = 3;
    static constexpr quint32 modeHotKeyBaseNumber = 21;
    static QString captureActionId() { return QStringLiteral("screenshot"); }
    static QString modeActionPrefix() { return QStringLiteral("screenshot.mode"); }
    static QString settingsKey() { return QStringLiteral("screenshot.settings"); }
    // Option-Command-S: the capture key's default.
    static HotKeyCombo defaultCaptureHotKey();
    // The localised idle status, "Ready to capture".
    static QString idleStatus();

    // Loads the stored settings and hot keys, registers the keys and checks screen access
    // (without asking).
    explicit ScreenshotCoordinator(QObject* parent = nullptr);
    ~ScreenshotCoordinator() override;

    const ScreenshotSettings& settings() const { return settings_; }
    // Publishes the new value and stores the whole record under "screenshot.settings", on
    // every call.
    void setSettings(const ScreenshotSettings& settings);

    QString statusMessage() const { return statusMessage_; }
    bool screenRecordingGranted() const { return screenRecordingGranted_; }
    const HotKeyCombo& captureHotKey() const { return captureHotKey_; }
    bool isCaptureHotKeyRegistered() const;
    const ScreenshotModeHotKeys& modeHotKeys() const { return modeHotKeys_; }
    // The settings window writes the set's combinations back here after changing a key.
    void setModeHotKeys(const ScreenshotModeHotKeys& combos);
    bool isModeHotKeyRegistered(ScreenshotMode mode) const;
    bool isCapturing() const { return isCapturing_; }
    QUrl lastOutputURL() const { return lastOutputURL_; }
    // The number of shots in the stitch tray (no tray in this build: 0).
    int trayCount() const { return trayCount_; }

    // Run at the end of every capture attempt, after isCapturing has gone false.
    std::function<void()> onCaptureFinished;

    // A capture in the stored mode; refused while one runs or without screen access.
    void beginCapture();
    // A per-mode hot key: shows the capture tab, stores the mode, then begins a capture.
    void activate(ScreenshotMode mode);
    // The cancel-all key: cancels a capture delay or the open capture overlay. Neither
    // exists in this build, so there is nothing to cancel.
    void cancelActiveModes();
    // Checks screen-capture access; on refusal the status line says what to do.
    bool ensureScreenRecordingAccess();

    void setHotKeyEnabled(bool enabled);
    // The capture combination first, then the per-mode ones.
    QList<HotKeyCombo> allCaptureHotKeys() const;
    bool updateCaptureHotKey(const HotKeyCombo& combo);
    bool updateModeHotKey(const HotKeyCombo& combo, ScreenshotMode mode);
    HotKeyCombo defaultModeHotKey(ScreenshotMode mode) const;
    GlobalHotKey& hotKey() { return *hotKey_; }
    ModeHotKeySet<ScreenshotMode>& modeHotKeySet() { return *modeHotKeySet_; }

signals:
    void settingsChanged(const vantrel::ScreenshotSettings& settings);
    void statusMessageChanged(const QString& message);
    void screenRecordingGrantedChanged(bool granted);
    void captureHotKeyChanged(const vantrel::HotKeyCombo& combo);
    void captureHotKeyRegisteredChanged(bool registered);
    void modeHotKeysChanged();
    // Any of the per-mode keys was registered or lost its registration.
    void modeHotKeysRegisteredChanged();
    void isCapturingChanged(bool capturing);
    void lastOutputURLChanged(const QUrl& url);
    void trayCountChanged(int count);

private:
    void setStatusMessage(const QString& message);
    void setCapturing(bool capturing);
    void setScreenRecordingGranted(bool granted);
    void finishAttempt();

    ScreenshotSettings settings_;
    QString statusMessage_;
    bool screenRecordingGranted_ = false;
    HotKeyCombo captureHotKey_;
    ScreenshotModeHotKeys modeHotKeys_;
    bool isCapturing_ = false;
    QUrl lastOutputURL_;
    int trayCount_ = 0;

    std::unique_ptr<GlobalHotKey> hotKey_;
    std::unique_ptr<ModeHotKeySet<ScreenshotMode>> modeHotKeySet_;
};

} // namespace vantrel
