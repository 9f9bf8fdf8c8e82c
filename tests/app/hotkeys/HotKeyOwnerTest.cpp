// The owner of one hot key: load, register, roll back, store and publish, against the
// session's real X server; a chord is "taken" when another X client has grabbed it.
#include "HotKeyPrinting.h"
#include "HotKeySession.h"
#include "app/HotKeyOwner.h"
#include "platform/GlobalShortcuts.h"
#include "platform/UserDefaults.h"

#include <QSignalSpy>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <functional>
#include <optional>
#include <vector>

namespace vantrel {
namespace {
using namespace hotkeytest;

// Runs a HotKeyOwner against a live X display while a second client holds chosen chords. Each
// table case fills the defaults, grabs the taken chords, constructs the owner, optionally calls
// update(), and then compares the chord, the registration state, the signals and what was stored.
// That order matters, because the owner loads and registers in its constructor. Two further tests
// press real keys to see which chord fires, and give the owner a store of its own. The cases share
// the id kId and count on the standard defaults holding nothing under it at the start.
const QString kId = QStringLiteral("test.owner");

// The owner's default: Ctrl+Alt+U.
HotKeyCombo defaultCombo()
{
    return ctrlAlt(kKeyU);
}

// Writes the raw values without going through HotKeyCombo::save, which makes it possible to store
// states a save would not produce, such as a key code held as text or a missing modifiers value.
// An empty optional leaves its key unwritten.
void store(std::optional<DefaultsValue> keyCode, std::optional<DefaultsValue> modifiers,
           std::optional<QString> display = std::nullopt)
{
    UserDefaults& defaults = UserDefaults::standard();
    if (keyCode)
        defaults.set(HotKeyCombo::keyCodeKey(kId), *keyCode);
    if (modifiers)
        defaults.set(HotKeyCombo::modifiersKey(kId), *modifiers);
    if (display)
        defaults.set(HotKeyCombo::displayKey(kId), *display);
}

// The cases use designated initialisers, so the fields must be named in the order declared here. A
// field left out of a case takes its default.
struct OwnerCase {
    const char* name;
    // Runs inside the test body and not while the table is being built, so the values land in the
    // defaults that the running test uses.
    std::function<void()> stored = {};      // what the defaults hold before the owner loads
    std::vector<quint32> takenKeys = {};    // Ctrl+Alt chords another X client holds
    std::optional<HotKeyCombo> update = {}; // the combination update() is asked for
    // Expected.
    HotKeyCombo loaded;
    bool registeredAfterLoad;
    // The expected return value of update(). It is compared only when the case asks for an update;
    // elsewhere the false is not read.
    bool updated;
    HotKeyCombo finalCombo;
    bool registeredAtEnd;
    // A successful move from one registered chord to another publishes nothing, since the state is
    // true before and after. A failed one gives {false, true}: registration is lost, then regained
    // with the old chord. A silent key that gains a free chord gives {true}.
    std::vector<bool> registeredSignals;         // registeredChanged() during the update
    int comboSignals;                            // comboChanged() during the update
    std::optional<HotKeyCombo> storedAtEnd = {}; // what a new load finds (nullopt: as before)
};

class HotKeyOwnerOnX : public GlobalHotKeyOnX, public ::testing::WithParamInterface<OwnerCase> {};

TEST_P(HotKeyOwnerOnX, LoadsRegistersUpdatesAndPublishes)
{
    const OwnerCase& c = GetParam();
    if (c.stored)
        c.stored();
    // Declared before the owner, so its grabs are in place when the owner first tries to register
    // and last until the owner is gone.
    GlobalShortcuts otherProgram;
    for (const quint32 keyCode : c.takenKeys)
        ASSERT_TRUE(otherProgram.add(keyCode, kOptionCommand).has_value());

    // Construction alone loads the chord and registers it. When the chord is taken, combo() still
    // returns the loaded one and only isRegistered() turns false.
    HotKeyOwner owner(7, kId, defaultCombo(), UserDefaults::standard());
    EXPECT_EQ(owner.combo(), c.loaded);
    EXPECT_EQ(owner.isRegistered(), c.registeredAfterLoad);
    EXPECT_EQ(owner.hotKey().hotKeyId(), (GlobalHotKey::HotKeyId{GlobalHotKey::signature, 7}));
    EXPECT_EQ(owner.defaultCombo(), defaultCombo());

    // The spies are attached after construction, so only signals sent during the update are
    // counted.
    QSignalSpy registeredChanged(&owner, &HotKeyOwner::registeredChanged);
    QSignalSpy comboChanged(&owner, &HotKeyOwner::comboChanged);
    // Read before update(), which may write the key itself.
    const bool hadStored = UserDefaults::standard().contains(HotKeyCombo::keyCodeKey(kId));
    if (c.update) {
        EXPECT_EQ(owner.update(*c.update), c.updated);
    }

    EXPECT_EQ(owner.combo(), c.finalCombo);
    EXPECT_EQ(owner.isRegistered(), c.registeredAtEnd);
    std::vector<bool> published;
    for (const QList<QVariant>& arguments : registeredChanged)
        published.push_back(arguments.at(0).toBool());
    EXPECT_EQ(published, c.registeredSignals);
    EXPECT_EQ(comboChanged.count(), c.comboSignals);
    // The signal must carry the new chord, not the one being replaced.
    if (comboChanged.count() > 0) {
        EXPECT_EQ(comboChanged.last().at(0).value<HotKeyCombo>(), c.finalCombo);
    }
    if (c.storedAtEnd) {
        // The fallback is an empty combination, not the owner's default. Otherwise the case that
        // stores Ctrl+Alt+U, the default itself, would pass even if nothing had been written.
        EXPECT_EQ(HotKeyCombo::load(kId, HotKeyCombo{}, UserDefaults::standard()), *c.storedAtEnd);
    } else if (!hadStored) {
        // An update that failed or was never asked for must leave no key code behind, or the next
        // launch would load a chord the owner never held.
        EXPECT_FALSE(UserDefaults::standard().contains(HotKeyCombo::keyCodeKey(kId)));
    }
}

// The first cases cover loading: an unusable stored value gives the default, while a usable but
// taken chord is kept and stays unregistered. The others cover update(). For example, with T
// taken, moving from Ctrl+Alt+U to Ctrl+Alt+T returns false, publishes false then true, and leaves
// U registered with nothing stored. Updating to the chord already held succeeds and stores it, but
// sends no comboChanged().
const OwnerCase kOwnerCases[] = {
    {.name = "NothingStoredLoadsTheDefault",
     .loaded = defaultCombo(),
     .registeredAfterLoad = true,
     .updated = false,
     .finalCombo = defaultCombo(),
     .registeredAtEnd = true,
     .registeredSignals = {},
     .comboSignals = 0},
    {.name = "StoredChordWins",
     .stored = [] { ctrlAlt(kKeyI).save(kId, UserDefaults::standard()); },
     .loaded = ctrlAlt(kKeyI),
     .registeredAfterLoad = true,
     .updated = false,
     .finalCombo = ctrlAlt(kKeyI),
     .registeredAtEnd = true,
     .registeredSignals = {},
     .comboSignals = 0},
    {.name = "KeyCodeStoredAsTextGivesTheDefault",
     .stored = [] { store(QStringLiteral("15"), qint64(kOptionCommand), QStringLiteral("Ctrl+Alt+R")); },
     .loaded = defaultCombo(),
     .registeredAfterLoad = true,
     .updated = false,
     .finalCombo = defaultCombo(),
     .registeredAtEnd = true,
     .registeredSignals = {},
     .comboSignals = 0},
    {.name = "FractionalKeyCodeGivesTheDefault",
     .stored = [] { store(15.5, qint64(kOptionCommand)); },
     .loaded = defaultCombo(),
     .registeredAfterLoad = true,
     .updated = false,
     .finalCombo = defaultCombo(),
     .registeredAtEnd = true,
     .registeredSignals = {},
     .comboSignals = 0},
    {.name = "BareStoredKeyGivesTheDefault",
     .stored = [] { store(qint64(kKeyR), qint64(0), QStringLiteral("R")); },
     .loaded = defaultCombo(),
     .registeredAfterLoad = true,
     .updated = false,
     .finalCombo = defaultCombo(),
     .registeredAtEnd = true,
     .registeredSignals = {},
     .comboSignals = 0},
    {.name = "MissingModifiersGiveTheDefault",
     .stored = [] { store(qint64(kKeyR), std::nullopt); },
     .loaded = defaultCombo(),
     .registeredAfterLoad = true,
     .updated = false,
     .finalCombo = defaultCombo(),
     .registeredAtEnd = true,
     .registeredSignals = {},
     .comboSignals = 0},
    {.name = "StoredChordTakenStaysSilentButShows",
     .stored = [] { ctrlAlt(kKeyI).save(kId, UserDefaults::standard()); },
     .takenKeys = {kKeyI},
     .loaded = ctrlAlt(kKeyI),
     .registeredAfterLoad = false,
     .updated = false,
     .finalCombo = ctrlAlt(kKeyI),
     .registeredAtEnd = false,
     .registeredSignals = {},
     .comboSignals = 0},
    {.name = "UpdateToAFreeChordMovesAndStores",
     .update = ctrlAlt(kKeyO),
     .loaded = defaultCombo(),
     .registeredAfterLoad = true,
     .updated = true,
     .finalCombo = ctrlAlt(kKeyO),
     .registeredAtEnd = true,
     .registeredSignals = {},
     .comboSignals = 1,
     .storedAtEnd = ctrlAlt(kKeyO)},
    {.name = "UpdateToTheSameChordStoresWithoutPublishing",
     .update = defaultCombo(),
     .loaded = defaultCombo(),
     .registeredAfterLoad = true,
     .updated = true,
     .finalCombo = defaultCombo(),
     .registeredAtEnd = true,
     .registeredSignals = {},
     .comboSignals = 0,
     .storedAtEnd = defaultCombo()},
    {.name = "UpdateToATakenChordRollsBack",
     .takenKeys = {kKeyT},
     .update = ctrlAlt(kKeyT),
     .loaded = defaultCombo(),
     .registeredAfterLoad = true,
     .updated = false,
     .finalCombo = defaultCombo(),
     .registeredAtEnd = true,
     .registeredSignals = {false, true},
     .comboSignals = 0},
    {.name = "UpdateToABareKeyRollsBack",
     .update = HotKeyCombo{kKeyO, 0, QStringLiteral("O")},
     .loaded = defaultCombo(),
     .registeredAfterLoad = true,
     .updated = false,
     .finalCombo = defaultCombo(),
     .registeredAtEnd = true,
     .registeredSignals = {false, true},
     .comboSignals = 0},
    {.name = "UpdateOfASilentKeyToAFreeChordRegistersIt",
     .takenKeys = {kKeyU},
     .update = ctrlAlt(kKeyO),
     .loaded = defaultCombo(),
     .registeredAfterLoad = false,
     .updated = true,
     .finalCombo = ctrlAlt(kKeyO),
     .registeredAtEnd = true,
     .registeredSignals = {true},
     .comboSignals = 1,
     .storedAtEnd = ctrlAlt(kKeyO)},
    {.name = "UpdateOfASilentKeyToATakenChordStaysSilent",
     .takenKeys = {kKeyU, kKeyT},
     .update = ctrlAlt(kKeyT),
     .loaded = defaultCombo(),
     .registeredAfterLoad = false,
     .updated = false,
     .finalCombo = defaultCombo(),
     .registeredAtEnd = false,
     .registeredSignals = {},
     .comboSignals = 0},
};

// The case name becomes part of the test name, so it must be unique and made of letters, digits or
// underscores.
INSTANTIATE_TEST_SUITE_P(Cases, HotKeyOwnerOnX, ::testing::ValuesIn(kOwnerCases),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(GlobalHotKeyOnX, OwnerFiresOnItsCurrentChordAndFollowsSetEnabled)
{
    HotKeyOwner owner(7, kId, defaultCombo(), UserDefaults::standard());
    FireCounter fires;
    owner.onFire = fires.callback();
    QSignalSpy registeredChanged(&owner, &HotKeyOwner::registeredChanged);

    ASSERT_TRUE(press(QStringLiteral("ctrl+alt+u")));
    // Key events travel through the X server and arrive asynchronously, so the count is read only
    // after sync().
    ASSERT_TRUE(sync());
    EXPECT_EQ(fires.count, 1);

    ASSERT_TRUE(owner.update(ctrlAlt(kKeyO)));
    // The old chord is pressed as well as the new one. Only Ctrl+Alt+O may fire, taking the count
    // from 1 to 2; if U were still grabbed it would reach 3.
    ASSERT_TRUE(press(QStringLiteral("ctrl+alt+u")));
    ASSERT_TRUE(press(QStringLiteral("ctrl+alt+o")));
    ASSERT_TRUE(sync());
    EXPECT_EQ(fires.count, 2);
    EXPECT_FALSE(fires.offMainThread);

    // Disabling gives up the grab but keeps the chord, so this press leaves the count at 2 and
    // enabling again needs no new combination.
    owner.setEnabled(false);
    ASSERT_TRUE(press(QStringLiteral("ctrl+alt+o")));
    ASSERT_TRUE(sync());
    EXPECT_EQ(fires.count, 2);
    owner.setEnabled(true);
    // The spy has been attached since before the update, so a count of exactly 2 also shows that
    // moving from U to O published no change of registration.
    ASSERT_EQ(registeredChanged.count(), 2);
    EXPECT_FALSE(registeredChanged.at(0).at(0).toBool());
    EXPECT_TRUE(registeredChanged.at(1).at(0).toBool());
    EXPECT_EQ(owner.combo(), ctrlAlt(kKeyO));

    // A new owner of the same action finds the stored chord.
    owner.setEnabled(false);
    // The first owner is still alive and was disabled just above to give up Ctrl+Alt+O, which
    // leaves the chord free for this one to register.
    HotKeyOwner relaunched(7, kId, defaultCombo(), UserDefaults::standard());
    EXPECT_EQ(relaunched.combo(), ctrlAlt(kKeyO));
    EXPECT_TRUE(relaunched.isRegistered());
}

// An owner loads and stores its chord in the store it was handed, never in the standard one.
TEST_F(GlobalHotKeyOnX, OwnerKeepsItsChordInTheStoreItIsHanded)
{
    // Declared first so that the folder is removed only after the store and the owner that use it
    // are destroyed.
    QTemporaryDir folder;
    ASSERT_TRUE(folder.isValid());
    UserDefaults own(folder.filePath(QStringLiteral("own.json")));
    ctrlAlt(kKeyI).save(kId, own);

    HotKeyOwner owner(7, kId, defaultCombo(), own);
    EXPECT_EQ(owner.combo(), ctrlAlt(kKeyI));
    ASSERT_TRUE(owner.update(ctrlAlt(kKeyO)));
    EXPECT_EQ(HotKeyCombo::load(kId, HotKeyCombo{}, own), ctrlAlt(kKeyO));
    // The update above did store a chord, so a key code found here would mean it had been written
    // to the standard defaults as well.
    EXPECT_FALSE(UserDefaults::standard().contains(HotKeyCombo::keyCodeKey(kId)));
}

} // namespace
} // namespace vantrel
