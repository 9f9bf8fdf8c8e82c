#pragma once

#include <QAbstractButton>
#include <QString>
#include <QWidget>

#include <functional>
#include <optional>

class QEvent;
class QLabel;
class QPushButton;
class QVBoxLayout;

namespace vantrel {

// The settings tabs' building blocks: a tab is a column of sections; a section is a card of
// rows separated by inset dividers, with an optional heading above and footnote below; a row
// is a title with an optional explanation and one control, on the right or underneath.

// A column of sections with the tabs' spacing; what a tab builds itself on.
class SettingsTabPage : public QWidget {
    Q_OBJECT
public:
    explicit SettingsTabPage(QWidget* parent = nullptr);
    // Appends a section (or any widget) at the bottom of the column.
    void addSection(QWidget* section);

protected:
    QVBoxLayout* column_ = nullptr;
};

class SettingsSection final : public QWidget {
    Q_OBJECT
public:
    // An empty `title` or `footnote` is none. The footnote is shown as given.
    explicit SettingsSection(const QString& title = {}, const QString& footnote = {}, QWidget* parent = nullptr);
    // Appends a row to the card.
    void addRow(QWidget* row);
    // Appends an inset divider to the card.
    void addDivider();
    // Replaces the footnote; an empty one hides it.
    void setFootnote(const QString& footnote);

private:
    QVBoxLayout* card_ = nullptr;
    QLabel* footnote_ = nullptr;
};

// Title and subtitle on the left, the control on the right.
class SettingsRow final : public QWidget {
    Q_OBJECT
public:
    // An empty `subtitle` is none. The row takes `control` over.
    SettingsRow(const QString& title, const QString& subtitle, QWidget* control, QWidget* parent = nullptr);
    QWidget* control() const { return control_; }
    QLabel* subtitleLabel() const { return subtitle_; }
    // Replaces the subtitle; an empty one hides it.
    void setSubtitle(const QString& subtitle);

protected:
    bool event(QEvent* event) override;

private:
    // Lines the control's middle up with the middle of the title's first line.
    void alignFirstLines();

    QWidget* control_ = nullptr;
    QLabel* title_ = nullptr;
    QLabel* subtitle_ = nullptr;
    QWidget* text_ = nullptr;
    QWidget* holder_ = nullptr;
};

// Title and subtitle with the control underneath.
class SettingsWideRow final : public QWidget {
    Q_OBJECT
public:
    SettingsWideRow(const QString& title, const QString& subtitle, QWidget* control, QWidget* parent = nullptr);
    QWidget* control() const { return control_; }

private:
    QWidget* control_ = nullptr;
};

// A row showing one save folder (the chosen one, or the fallback dimmed when none is
// chosen) with "Choose…" and, while one is chosen, "Default".
class DirectoryPickerRow final : public QWidget {
    Q_OBJECT
public:
    using Setter = std::function<void(const std::optional<QString>& folder)>;

    DirectoryPickerRow(const QString& title, const QString& subtitle, std::optional<QString> current, QString fallback,
                       Setter set, QWidget* parent = nullptr);
    // Shows what the owner holds now.
    void setFolders(std::optional<QString> current, QString fallback);

private:
    void showFolders();
    // Opens the window-modal folder chooser; a confirmed folder goes to the setter.
    void choose();

    std::optional<QString> current_;
    QString fallback_;
    Setter set_;
    QLabel* path_ = nullptr;
    QPushButton* default_ = nullptr;
};

// A switch-style toggle without a label, for a row's control: checked is on. It toggles and
// emits clicked(bool) when the user flips it; put the owner's value in with signals blocked.
// Give it the row's title as its accessible name.
class SettingsSwitch final : public QAbstractButton {
    Q_OBJECT
public:
    explicit SettingsSwitch(QWidget* parent = nullptr);
    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent* event) override;
};

} // namespace vantrel
