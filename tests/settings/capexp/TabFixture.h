#pragma once

// A settings tab shown as a window of its own over a defaults file of the test's own, and its
// controls found by object name.

#include "settings/SettingsContext.h"
#include "settings/SettingsControls.h"
#include "support/TempDefaults.h"

#include <QAbstractButton>
#include <QComboBox>
#include <QLayout>
#include <QLocale>
#include <QStringList>
#include <QTest>

#include <gtest/gtest.h>

#include <memory>

namespace vantrel::test {

template <class Tab> class TabFixture : public ::testing::Test {
protected:
    void TearDown() override
    {
        tab.reset();
        QLocale::setDefault(QLocale::c());
    }

    // Makes the tab over `context` (with this test's defaults) and shows it.
    void show(SettingsContext context)
    {
        context.defaults = &temp.defaults();
        tab = std::make_unique<Tab>(context);
        tab->resize(620, 640);
        tab->show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(tab.get()));
    }

    template <class T> T* find(const char* name) const
    {
        T* widget = tab->template findChild<T*>(QString::fromLatin1(name));
        EXPECT_NE(widget, nullptr) << name;
        return widget;
    }

    bool shown(const char* name) const { return find<QWidget>(name)->isVisibleTo(tab.get()); }

    // Whether the divider just above the row `name` in its card shows.
    bool dividerAboveShown(const char* name) const
    {
        QWidget* row = find<QWidget>(name);
        QLayout* card = row->parentWidget()->layout();
        const int index = card->indexOf(row);
        QWidget* above = index > 0 ? card->itemAt(index - 1)->widget() : nullptr;
        EXPECT_NE(above, nullptr) << "no divider above " << name;
        return above && above->isVisibleTo(tab.get());
    }

    void clickSegment(const char* picker, int index) const
    {
        QTest::mouseClick(find<SegmentedPicker>(picker)->segment(index), Qt::LeftButton);
    }

    QStringList segmentTitles(const char* picker) const
    {
        QStringList titles;
        const auto* segments = find<SegmentedPicker>(picker);
        for (int i = 0; i < segments->count(); ++i)
            titles << segments->segment(i)->text();
        return titles;
    }

    QStringList itemTexts(const char* menu) const
    {
        QStringList texts;
        const auto* picker = find<QComboBox>(menu);
        for (int i = 0; i < picker->count(); ++i)
            texts << picker->itemText(i);
        return texts;
    }

    TempDefaults temp;
    std::unique_ptr<Tab> tab;
};

// An English locale and a German one, with a decimal comma and "." between thousands.
inline const QLocale englishAndGerman[] = {QLocale(QLocale::English, QLocale::UnitedStates),
                                           QLocale(QLocale::German, QLocale::Germany)};

} // namespace vantrel::test
