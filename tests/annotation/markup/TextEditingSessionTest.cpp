/*
 * Checks how a text edit is brought to an end: the editing id is cleared, the host is asked to
 * finish that text, and the selection is cleared if the host removed the text and it was the one
 * selected. The first tests drive this through a fake host and an owner's getter and setter
 * bindings, counting calls and writes. The later ones use a real document as the host with the
 * editing state as the owner, and check commits and undo as well. The order matters: the owner
 * must already be out of editing when the host is called.
 */
#include "annotation/markup/AnnotationEditingState.h"
#include "annotation/markup/TextEditingSession.h"

#include "annotation/model/AnnotationDocument.h"
#include "annotation/model/AnnotationTextHost.h"
#include "support/TempDefaults.h"

#include <gtest/gtest.h>

#include <vector>

using namespace vantrel;
using namespace vantrel::test;

namespace {

// A host that answers as told and records what it was asked.
struct FakeHost final : AnnotationTextHost {
    // True stands for a host that removed the text, false for one that kept it.
    bool answer = false;
    std::vector<QUuid> asked;
    bool finishTextEditing(const QUuid& id) override
    {
        asked.push_back(id);
        return answer;
    }
};

// An owner's two values, counting the writes.
struct Owner {
    // The tests fill these two by position, as in Owner{editing, selected}. They have the same
    // type, so swapping them would still compile and quietly change what the cases mean.
    std::optional<QUuid> editing;
    std::optional<QUuid> selected;
    int editingWrites = 0;
    int selectedWrites = 0;

    TextEditingSession::IdBinding editingBinding()
    {
        // Both functions capture this, so the binding reads and writes the live owner and must not
        // be used after it is gone.
        return {[this] { return editing; },
                [this](const std::optional<QUuid>& id) {
                    editing = id;
                    // Counted even when the value stays the same, so a needless write shows up
                    // where comparing values would miss it.
                    ++editingWrites;
                }};
    }
    TextEditingSession::IdBinding selectedBinding()
    {
        return {[this] { return selected; },
                [this](const std::optional<QUuid>& id) {
                    selected = id;
                    ++selectedWrites;
                }};
    }
};

const QUuid kEdited = QUuid::createUuid();
const QUuid kOther = QUuid::createUuid();

} // namespace

TEST(TextEditingSessionTest, OverAnyHost)
{
    struct Case {
        const char* what;
        std::optional<QUuid> editing;
        std::optional<QUuid> selected;
        bool hostRemoves;
        bool hostAsked;
        std::optional<QUuid> selectedAfter;
        int selectedWrites;
    };
    // In the first row the host would say it removed something, but with nothing edited it must
    // not be asked and the selection stays. The third and fourth rows show that a removal leaves
    // the selection unwritten unless the removed text was itself selected.
    const Case cases[]{
        {"nothing edited", std::nullopt, kEdited, true, false, kEdited, 0},
        {"removed while selected", kEdited, kEdited, true, true, std::nullopt, 1},
        {"removed while another is selected", kEdited, kOther, true, true, kOther, 0},
        {"removed with nothing selected", kEdited, std::nullopt, true, true, std::nullopt, 0},
        {"kept while selected", kEdited, kEdited, false, true, kEdited, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        FakeHost host;
        host.answer = c.hostRemoves;
        Owner owner{c.editing, c.selected};
        TextEditingSession::finish(host, owner.editingBinding(), owner.selectedBinding());
        EXPECT_EQ(host.asked.size(), c.hostAsked ? 1u : 0u);
        if (c.hostAsked) {
            EXPECT_EQ(host.asked.front(), *c.editing);
        }
        EXPECT_FALSE(owner.editing);
        // One write ends an edit; with no edit running, the owner is not written to at all.
        EXPECT_EQ(owner.editingWrites, c.hostAsked ? 1 : 0);
        EXPECT_EQ(owner.selected, c.selectedAfter);
        EXPECT_EQ(owner.selectedWrites, c.selectedWrites);
    }
}

TEST(TextEditingSessionTest, EditingEndsBeforeTheHostIsAsked)
{
    Owner owner{kEdited, kEdited};
    struct Peeking final : AnnotationTextHost {
        Owner* owner = nullptr;
        // Starts as true so that the test also fails if the host is not called at all.
        bool editingWhenAsked = true;
        bool finishTextEditing(const QUuid&) override
        {
            // Looks at the owner from inside the call, the one moment at which the order of
            // clearing and asking can be seen.
            editingWhenAsked = owner->editing.has_value();
            return false;
        }
    } host;
    host.owner = &owner;
    TextEditingSession::finish(host, owner.editingBinding(), owner.selectedBinding());
    EXPECT_FALSE(host.editingWhenAsked);
}

TEST(TextEditingSessionTest, OverTheDocument)
{
    TempDefaults temp;
    struct Case {
        const char* what;
        QString text;
        bool selectEdited;
        bool removed;
    };
    // Text made up of spaces, tabs and line breaks counts as blank, while " hi " stays despite the
    // spaces around it. The second row selects the rectangle, to show that dropping the text
    // leaves another selection alone.
    const Case cases[]{
        {"blank text is dropped", QStringLiteral("  \n\t \n"), true, true},
        {"empty text is dropped, another selection stays", QString(), false, true},
        {"text stays", QStringLiteral(" hi "), true, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        AnnotationDocument document;
        AnnotationEditingState state{UserDefaults::standard()};
        int commits = 0;
        document.setOnCommit([&] { ++commits; });

        AnnotationItem other;
        other.kind = AnnotationKind::rectangle;
        other.points = {{0, 0}, {40, 40}};
        document.add(other);
        AnnotationItem text;
        text.kind = AnnotationKind::text;
        text.points = {{20, 20}};
        text.text = c.text;
        text.fontSize = 24;
        document.add(text);
        // Reset after the setup, so that the count covers finish() and not the two added items.
        commits = 0;

        state.setEditingTextID(text.id);
        state.setSelectedID(c.selectEdited ? text.id : other.id);
        TextEditingSession::finish(document, state);

        EXPECT_FALSE(state.editingTextID());
        EXPECT_EQ(document.item(text.id).has_value(), !c.removed);
        // Dropping the text is one commit; keeping it makes none, so ending an edit without a
        // removal adds nothing to the count.
        EXPECT_EQ(commits, c.removed ? 1 : 0);
        // For the three rows this gives no selection, the rectangle, and the text.
        const std::optional<QUuid> expectedSelection = c.selectEdited
                                                           ? (c.removed ? std::nullopt : std::optional(text.id))
                                                           : std::optional(other.id);
        EXPECT_EQ(state.selectedID(), expectedSelection);
        // A second call finds nothing to end.
        TextEditingSession::finish(document, state);
        // The first call cleared the editing id, so the second returns with the count unchanged,
        // even where the text was dropped.
        EXPECT_EQ(commits, c.removed ? 1 : 0);

        if (c.removed) {
            // One undo step brings the text back.
            document.undo();
            EXPECT_TRUE(document.item(text.id).has_value());
        }
    }
}

TEST(TextEditingSessionTest, AnItemThatIsGoneKeepsTheSelection)
{
    TempDefaults temp;
    AnnotationDocument document;
    AnnotationEditingState state{UserDefaults::standard()};
    // This id is not added to the document, so the host has no text to remove.
    const QUuid gone = QUuid::createUuid();
    state.setEditingTextID(gone);
    state.setSelectedID(gone);
    TextEditingSession::finish(document, state);
    EXPECT_FALSE(state.editingTextID());
    // The selection is cleared on a removal by the host, not because the id is missing from the
    // document, so it still holds the unknown id here.
    EXPECT_EQ(state.selectedID(), gone);
    // No removal took place, so there must be no undo step either.
    EXPECT_FALSE(document.canUndo());
}
