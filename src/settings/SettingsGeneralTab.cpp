#include "settings/SettingsGeneralTab.h"

#include "app/AppPreferences.h"
#include "services/engine/BundleInfo.h"
#include "settings/SettingsControls.h"

#include <QDesktopServices>
#include <QPushButton>
#include <QUrl>

namespace vantrel {

namespace {

SettingsSwitch* makeSwitch(const QString& name, const QString& accessibleName)
{
    auto* toggle = new SettingsSwitch;
    toggle->setObjectName(name);
    toggle->setAccessibleName(accessibleName);
    return toggle;
}

} // namespace

SettingsGeneralTab::SettingsGeneralTab(const SettingsContext& context, QWidget* parent)
    : SettingsTabPage(parent), context_(context)
{
    setObjectName(QStringLiteral("settingsGeneralTab"));
    AppPreferences* prefs = context_.preferences;
    if (!prefs)
        return;

    //: Settings, General tab: section heading
    auto* folders = new SettingsSection(tr("Save folders"), QString(), this);
    //: Settings, General tab: folder row title
    videoRow_ = new DirectoryPickerRow(
        tr("Video"), tr("Where screen recordings are saved."), prefs->videoDirectory(),
        AppPreferences::defaultVideoDirectory(),
        [prefs](const std::optional<QString>& folder) { prefs->setVideoDirectory(folder); });
    videoRow_->setObjectName(QStringLiteral("videoFolderRow"));
    //: Settings, General tab: folder row title
    screenshotRow_ = new DirectoryPickerRow(
        tr("Screenshots"), tr("Where screenshots are saved."), prefs->screenshotDirectory(),
        AppPreferences::defaultScreenshotDirectory(),
        [prefs](const std::optional<QString>& folder) { prefs->setScreenshotDirectory(folder); });
    screenshotRow_->setObjectName(QStringLiteral("screenshotFolderRow"));
    folders->addRow(videoRow_);
    folders->addDivider();
    folders->addRow(screenshotRow_);
    addSection(folders);

    //: Settings, General tab: section heading
    system_ = new SettingsSection(tr("System"), QString(), this);
    system_->setObjectName(QStringLiteral("systemSection"));
    //: Settings, General tab: row title
    const QString launchTitle = tr("Launch at login");
    launchAtLogin_ = makeSwitch(QStringLiteral("launchAtLoginSwitch"), launchTitle);
    system_->addRow(new SettingsRow(launchTitle, tr("Open Vantrel automatically when you log in."), launchAtLogin_));
    addSection(system_);

    //: Settings, General tab: section heading
    auto* privacy = new SettingsSection(tr("Privacy"), QString(), this);
    //: Settings, General tab: row title
    const QString metricsTitle = tr("Send anonymous usage metrics");
    usageMetrics_ = makeSwitch(QStringLiteral("usageMetricsSwitch"), metricsTitle);
    privacy->addRow(new SettingsRow(metricsTitle,
                                    tr("Only the kind of action (record, capture, export), the app and system "
                                       "version, and a random install id. Never file names, screenshots or screen "
                                       "content."),
                                    usageMetrics_));
    privacy->addDivider();
    //: Settings, General tab: link to the privacy-policy page
    privacyPolicy_ = new QPushButton(tr("Open page"));
    privacyPolicy_->setObjectName(QStringLiteral("privacyPolicyButton"));
    privacyPolicy_->setFlat(true);
    privacyPolicy_->setCursor(Qt::PointingHandCursor);
    // Drawn as a link only while it can be followed: disabled, it keeps the disabled text colour.
    QPalette link = privacyPolicy_->palette();
    for (const auto group : {QPalette::Active, QPalette::Inactive})
        link.setColor(group, QPalette::ButtonText, link.color(group, QPalette::Link));
    privacyPolicy_->setPalette(link);
    const QUrl policy = privacyUrl();
    if (policy.isEmpty()) {
        privacyPolicy_->setEnabled(false);
        privacyPolicy_->unsetCursor();
        //: Settings, General tab: tooltip of the disabled privacy-policy link
        privacyPolicy_->setToolTip(tr("No privacy policy page is set up in this build."));
    } else {
        privacyPolicy_->setToolTip(policy.toString());
        connect(privacyPolicy_, &QPushButton::clicked, this, [policy] { QDesktopServices::openUrl(policy); });
    }
    //: Settings, General tab: row title
    privacy->addRow(new SettingsRow(
        tr("Privacy policy"), tr("The full list of what the app sends and what it never sends."), privacyPolicy_));
    addSection(privacy);

    showSwitches();
    connect(launchAtLogin_, &QAbstractButton::clicked, this, &SettingsGeneralTab::changeLaunchAtLogin);
    connect(usageMetrics_, &QAbstractButton::clicked, prefs, &AppPreferences::setSendsUsageStatistics);
    connect(prefs, &AppPreferences::videoDirectoryChanged, this, &SettingsGeneralTab::showFolders);
    connect(prefs, &AppPreferences::screenshotDirectoryChanged, this, &SettingsGeneralTab::showFolders);
    connect(prefs, &AppPreferences::launchAtLoginChanged, this, &SettingsGeneralTab::showSwitches);
    connect(prefs, &AppPreferences::sendsUsageStatisticsChanged, this, &SettingsGeneralTab::showSwitches);
}

SettingsGeneralTab::~SettingsGeneralTab() = default;

QUrl SettingsGeneralTab::privacyUrl()
{
    const QString text = BundleInfo::string(QStringLiteral("PrivacyPolicyURL")).value_or(QString()).trimmed();
    const QUrl url(text, QUrl::StrictMode);
    // Only a web page is opened from here.
    if (text.isEmpty() || !url.isValid() || (url.scheme() != u"https" && url.scheme() != u"http")
        || url.host().isEmpty())
        return {};
    return url;
}

void SettingsGeneralTab::showEvent(QShowEvent* event)
{
    SettingsTabPage::showEvent(event);
    // The user may have changed the autostart entry meanwhile.
    if (context_.preferences)
        context_.preferences->refreshLaunchAtLogin();
    if (launchAtLogin_)
        showSwitches();
}

void SettingsGeneralTab::showFolders()
{
    AppPreferences* prefs = context_.preferences;
    videoRow_->setFolders(prefs->videoDirectory(), AppPreferences::defaultVideoDirectory());
    screenshotRow_->setFolders(prefs->screenshotDirectory(), AppPreferences::defaultScreenshotDirectory());
}

void SettingsGeneralTab::showSwitches()
{
    putChecked(launchAtLogin_, context_.preferences->launchAtLogin());
    putChecked(usageMetrics_, context_.preferences->sendsUsageStatistics());
}

void SettingsGeneralTab::changeLaunchAtLogin(bool on)
{
    AppPreferences* prefs = context_.preferences;
    if (const auto done = prefs->setLaunchAtLogin(on); done) {
        system_->setFootnote(QString());
    } else {
        //: Settings, General tab: under the System card when launch at login could not be changed; the reason follows
        system_->setFootnote(tr("Could not change that: ") + done.error().message());
        // The switch shows what the autostart entry really is now.
        prefs->refreshLaunchAtLogin();
    }
    showSwitches();
}

} // namespace vantrel

#include "moc_SettingsGeneralTab.cpp"
