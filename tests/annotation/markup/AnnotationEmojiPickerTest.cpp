/*
 * Drives the emoji picker through its widgets: the grid split into groups, the filter over group
 * titles, the marks on the current emoji and the row for typing another one. Picks are collected
 * by a handler that appends to a list, so a missing or doubled report shows up. Tests that depend
 * on focus, clicks or visibility use a picker in an active window; the others build it directly
 * and read its state without showing it. Filter results are compared twice, as returned by the
 * static visibleGroups() and as listed in the sections on screen.
 */
#include "annotation/markup/AnnotationEmojiPicker.h"
#include "annotation/markup/PickerParts.h"

#include "app/widgets/PickerCell.h"

#include <QAbstractButton>
#include <QApplication>
#include <QLabel>
#include <QLineEdit>
#include <QTest>

#include <gtest/gtest.h>

using namespace vantrel;

namespace {

QStringList titles(const QList<AnnotationPalette::EmojiGroup>& groups)
{
    QStringList out;
    for (const AnnotationPalette::EmojiGroup& group : groups)
        out << group.title();
    return out;
}

// Reads the titles back from the list in display order, in the same form as titles(), so a
// comparison of the two covers both content and order.
QStringList shownTitles(const PickerSectionList& list)
{
    QStringList out;
    for (int i = 0; i < list.sectionCount(); ++i)
        out << list.sectionTitle(i);
    return out;
}

// The handler captures this, so the object must stay where it is and outlive the picker that holds
// the handler.
struct Picked {
    QStringList emojis;
    AnnotationEmojiPicker::PickHandler handler()
    {
        return [this](const QString& emoji) { emojis << emoji; };
    }
};

// A picker in an active window, as in its popover.
struct Shown {
    // Declared before the picker on purpose: members are built in this order and destroyed in
    // reverse, so the pointer in the handler is valid for the picker's whole life.
    Picked picked;
    AnnotationEmojiPicker picker;
    explicit Shown(const QString& current) : picker(current, picked.handler())
    {
        picker.show();
        QApplication::setActiveWindow(&picker);
        // Keyboard focus is only given inside an active window, so tests wait for activation here.
        // It is an EXPECT because the fatal ASSERT macros return from the function, which a
        // constructor does not allow.
        EXPECT_TRUE(QTest::qWaitForWindowActive(&picker));
    }
};

} // namespace

TEST(AnnotationEmojiPickerTest, ShowsEveryGroupInAGridOfSeven)
{
    Shown shown(QStringLiteral("🔥"));
    AnnotationEmojiPicker& picker = shown.picker;
    EXPECT_EQ(picker.width(), AnnotationEmojiPicker::kWidth);
    EXPECT_EQ(picker.groupList()->height(), 300);
    EXPECT_EQ(shownTitles(*picker.groupList()), titles(AnnotationPalette::emojiGroups()));
    EXPECT_EQ(picker.groupList()->sectionTitle(0), QStringLiteral("Pointing"));
    EXPECT_FALSE(picker.emptyLabel()->isVisible());
    // Sections further down are built as they scroll into view.
    EXPECT_TRUE(picker.groupList()->isSectionBuilt(0));
    EXPECT_FALSE(picker.groupList()->isSectionBuilt(picker.groupList()->sectionCount() - 1));

    const AnnotationPalette::EmojiGroup& first = AnnotationPalette::emojiGroups().constFirst();
    QList<int> xs;
    for (qsizetype i = 0; i < first.emojis.size(); ++i) {
        // A list comes back because one emoji can stand in several groups. The size is asserted
        // first, since front() on an empty list is undefined.
        const QList<PickerCell*> cells = picker.cells(first.emojis.at(i));
        ASSERT_EQ(cells.size(), 1) << first.emojis.at(i).toStdString();
        EXPECT_EQ(cells.front()->size(), QSize(32, 32));
        EXPECT_EQ(cells.front()->toolTip(), first.emojis.at(i));
        // The current emoji is 🔥, which is not in the first group, so no cell here carries the
        // mark.
        EXPECT_EQ(cells.front()->isSelected(), false);
        // The left edges of the first row are collected at indexes 0 to 6. Index 7 must return to
        // the first edge, which proves the wrap after seven columns.
        if (i < AnnotationEmojiPicker::kColumns) {
            xs << cells.front()->x();
        } else if (i == AnnotationEmojiPicker::kColumns) {
            EXPECT_EQ(cells.front()->x(), xs.front()); // the eighth starts the next row
        }
    }
    // Left edges 38 apart with cells 32 wide leave a gap of 6 between neighbours.
    for (qsizetype i = 1; i < xs.size(); ++i)
        EXPECT_EQ(xs.at(i) - xs.at(i - 1), 38);
    // This also asks for emojis in the last group, whose section was not built a moment ago, so
    // cells() has to cover sections that have not been scrolled to.
    for (const AnnotationPalette::EmojiGroup& group : AnnotationPalette::emojiGroups())
        for (const QString& emoji : group.emojis)
            EXPECT_EQ(picker.cells(emoji).size(), 1);
    ASSERT_EQ(picker.cells(QStringLiteral("🔥")).size(), 1);
    EXPECT_TRUE(picker.cells(QStringLiteral("🔥")).front()->isSelected());
}

TEST(AnnotationEmojiPickerTest, FilterMatchesGroupTitlesOnly)
{
    struct Case {
        const char* query;
        QStringList titles;
    };
    const QStringList all = titles(AnnotationPalette::emojiGroups());
    // Matching ignores case and outer whitespace but keeps inner spaces: "FACE" finds Faces, and
    // "e & h" is found across the words of "People & hands". An emoji or its meaning finds
    // nothing, because only titles are searched.
    const Case cases[]{
        {"", all},
        {"   ", all},
        {"FACE", {"Faces"}},
        {" \tfaces\t ", {"Faces"}},
        {"e & h", {"People & hands"}},
        {"dots", {"Color dots"}},
        {"🔥", {}},
        {"fire", {}},
    };
    // The window must be shown, because isVisible() is false for a child of a window that is not,
    // and the label and clear button checks depend on it.
    Shown shown{QString()};
    AnnotationEmojiPicker& picker = shown.picker;
    for (const Case& c : cases) {
        const QString query = QString::fromUtf8(c.query);
        SCOPED_TRACE(c.query);
        picker.filterField()->setText(query);
        EXPECT_EQ(titles(AnnotationEmojiPicker::visibleGroups(query, AnnotationPalette::emojiGroups())), c.titles);
        EXPECT_EQ(shownTitles(*picker.groupList()), c.titles);
        EXPECT_EQ(picker.emptyLabel()->isVisible(), c.titles.isEmpty());
        // The clear button tests the raw text: spaces alone still offer it.
        EXPECT_EQ(picker.clearButton()->isVisible(), !query.isEmpty());
    }
    // A shown group is shown whole.
    picker.filterField()->setText(QStringLiteral("hearts"));
    // Relies on the hearts group being the last one; a group added after it would break this loop.
    for (const QString& emoji : AnnotationPalette::emojiGroups().constLast().emojis)
        EXPECT_EQ(picker.cells(emoji).size(), 1);

    QTest::mouseClick(picker.clearButton(), Qt::LeftButton);
    EXPECT_TRUE(picker.filterField()->text().isEmpty());
    EXPECT_EQ(shownTitles(*picker.groupList()), all);
    EXPECT_FALSE(picker.clearButton()->isVisible());
}

TEST(AnnotationEmojiPickerTest, EmptyGroupsAreNeverShownAndDuplicatesAreBothMarked)
{
    const QList<AnnotationPalette::EmojiGroup> groups{
        {QStringLiteral("a"), {QStringLiteral("⭐"), QStringLiteral("🔥")}, "Alpha"},
        {QStringLiteral("empty"), {}, "Empty"},
        {QStringLiteral("b"), {QStringLiteral("🔥")}, "Beta"},
    };
    EXPECT_EQ(titles(AnnotationEmojiPicker::visibleGroups(QString(), groups)), (QStringList{"Alpha", "Beta"}));
    // The query matches the title "Empty", yet a group without emojis is still left out.
    EXPECT_TRUE(AnnotationEmojiPicker::visibleGroups(QStringLiteral("empty"), groups).isEmpty());

    AnnotationEmojiPicker picker(QStringLiteral("🔥"), {}, groups);
    // These pointers are read again after setCurrent(), so the cells must be remarked in place and
    // not replaced.
    const QList<PickerCell*> fire = picker.cells(QStringLiteral("🔥"));
    ASSERT_EQ(fire.size(), 2);
    EXPECT_TRUE(fire.at(0)->isSelected());
    EXPECT_TRUE(fire.at(1)->isSelected());
    EXPECT_FALSE(picker.cells(QStringLiteral("⭐")).front()->isSelected());

    // An empty current marks nothing; a new current moves the mark.
    picker.setCurrent(QString());
    EXPECT_FALSE(fire.at(0)->isSelected());
    picker.setCurrent(QStringLiteral("⭐"));
    EXPECT_TRUE(picker.cells(QStringLiteral("⭐")).front()->isSelected());
}

TEST(AnnotationEmojiPickerTest, ClickingACellReportsItOnce)
{
    Shown shown{QString()};
    AnnotationEmojiPicker& picker = shown.picker;
    // Both fields are filled beforehand to show that a pick from the grid leaves them alone.
    // "poin" keeps the Pointing group, the first one, in view, so its third emoji can be clicked.
    picker.filterField()->setText(QStringLiteral("poin"));
    picker.customField()->setText(QStringLiteral("x"));
    const QString emoji = AnnotationPalette::emojiGroups().constFirst().emojis.at(2);
    QTest::mouseClick(picker.cells(emoji).front(), Qt::LeftButton);
    EXPECT_EQ(shown.picked.emojis, QStringList{emoji});
    EXPECT_EQ(picker.filterField()->text(), QStringLiteral("poin"));
    EXPECT_EQ(picker.customField()->text(), QStringLiteral("x"));
    // A pick does not close the picker.
    EXPECT_TRUE(picker.isVisible());
}

TEST(AnnotationEmojiPickerTest, CustomFieldPicksItsFirstCharacter)
{
    struct Case {
        const char* typed;
        bool byReturn;
        QStringList picked;
    };
    // Characters are counted as a reader sees them, not in UTF-16 units. The thumb with its skin
    // tone takes four units, and the two flags take eight, of which the first four are picked;
    // cutting after one unit would leave half a surrogate pair.
    const Case cases[]{
        {"👍🏽 and more", true, {"👍🏽"}}, // a skin tone is part of its emoji
        {"🧑‍💻x", false, {"🧑‍💻"}},  // a joined sequence is one character
        {"🇫🇷🇩🇪", true, {"🇫🇷"}},                    // a flag is one character
        {"q", false, {"q"}},
        {" a", true, {" "}}, // no trimming
        {"", true, {}},
        {"", false, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.typed);
        Shown shown{QString()};
        AnnotationEmojiPicker& picker = shown.picker;
        picker.customField()->setFocus();
        picker.customField()->insert(QString::fromUtf8(c.typed));
        if (c.byReturn)
            QTest::keyClick(picker.customField(), Qt::Key_Return);
        else
            QTest::mouseClick(picker.useButton(), Qt::LeftButton);
        EXPECT_EQ(shown.picked.emojis, c.picked);
        // The field is emptied completely, so the unused rest, such as " and more", is dropped
        // too.
        EXPECT_TRUE(picker.customField()->text().isEmpty());
    }
}

TEST(AnnotationEmojiPickerTest, CustomRowShowsWhatWouldBeUsed)
{
    AnnotationEmojiPicker picker(QString(), {});
    EXPECT_FALSE(picker.useButton()->isEnabled());
    // With nothing typed the preview is a faded sample, and the button is disabled because there
    // is nothing to use. Any text brings full opacity and enables the button.
    EXPECT_EQ(picker.customPreview()->text(), QStringLiteral("🙂"));
    EXPECT_DOUBLE_EQ(picker.customPreviewOpacity(), 0.35);
    EXPECT_EQ(picker.customField()->placeholderText(), QStringLiteral("Another emoji…"));
    EXPECT_EQ(picker.filterField()->placeholderText(), QStringLiteral("Filter by group…"));

    // The preview shows the whole text, not only the character that would be used.
    picker.customField()->setText(QStringLiteral("ab"));
    EXPECT_TRUE(picker.useButton()->isEnabled());
    EXPECT_EQ(picker.customPreview()->text(), QStringLiteral("ab"));
    EXPECT_DOUBLE_EQ(picker.customPreviewOpacity(), 1.0);
}

TEST(AnnotationEmojiPickerTest, FilterOutlineBrightensWithFocus)
{
    Shown shown{QString()};
    AnnotationEmojiPicker& picker = shown.picker;
    // Neither field has the keyboard when the picker opens.
    EXPECT_FALSE(picker.isFilterFocused());
    EXPECT_FALSE(picker.filterField()->hasFocus());
    EXPECT_FALSE(picker.customField()->hasFocus());
    picker.filterField()->setFocus();
    // Pending events are handled before the state is read, so that the outline has followed the
    // change of focus.
    QCoreApplication::processEvents();
    EXPECT_TRUE(picker.isFilterFocused());
    picker.customField()->setFocus();
    QCoreApplication::processEvents();
    EXPECT_EQ(QApplication::focusWidget(), picker.customField());
    EXPECT_FALSE(picker.isFilterFocused());
}
