#include "settings/SettingsRows.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QVBoxLayout>

namespace vantrel {

SettingsTabPage::SettingsTabPage(QWidget* parent) : QWidget(parent), column_(new QVBoxLayout(this)) {}

void SettingsTabPage::addSection(QWidget* section)
{
    column_->addWidget(section);
}

SettingsSection::SettingsSection(const QString&, const QString&, QWidget* parent)
    : QWidget(parent), card_(new QVBoxLayout(this))
{
}

void SettingsSection::addRow(QWidget* row)
{
    card_->addWidget(row);
}

void SettingsSection::addDivider() {}

SettingsRow::SettingsRow(const QString& title, const QString& subtitle, QWidget* control, QWidget* parent)
    : QWidget(parent), control_(control)
{
    auto* layout = new QHBoxLayout(this);
    layout->addWidget(new QLabel(title, this));
    subtitle_ = new QLabel(subtitle, this);
    layout->addWidget(subtitle_);
    layout->addWidget(control);
}

SettingsWideRow::SettingsWideRow(const QString& title, const QString&, QWidget* control, QWidget* parent)
    : QWidget(parent), control_(control)
{
    auto* layout = new QVBoxLayout(this);
    layout->addWidget(new QLabel(title, this));
    layout->addWidget(control);
}

DirectoryPickerRow::DirectoryPickerRow(const QString&, const QString&, std::optional<QString> current, QString fallback,
                                       Setter set, QWidget* parent)
    : QWidget(parent), current_(std::move(current)), fallback_(std::move(fallback)), set_(std::move(set))
{
}

void DirectoryPickerRow::setFolders(std::optional<QString> current, QString fallback)
{
    current_ = std::move(current);
    fallback_ = std::move(fallback);
}

} // namespace vantrel
