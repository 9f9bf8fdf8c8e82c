#include "platform/GlobalShortcuts.h"

#include "platform/MacKeyCodes.h"
#include "platform/PlatformLog.h"
#include "platform/x11/RawInput.h"
#include "platform/x11/XcbReply.h"

#include <QCoreApplication>
#include <QKeyEvent>
#include <QLoggingCategory>
#include <QMetaObject>
#include <QSocketNotifier>

#include <xcb/xcb.h>
#include <xcb/xinput.h>
// xkb.h names a struct member "explicit", which C++ reserves.
#define explicit explicit_
#include <xcb/xkb.h>
#undef explicit

#include <algorithm>
#include <deque>
#include <map>
#include <optional>
#include <set>
#include <utility>
#include <vector>

namespace vantrel {
namespace {

constexpr xcb_keysym_t numLockKeysym = 0xff7f;
constexpr uint16_t coreModifierBits = 0xff;
// How many presses of chord keys that no press event has been matched to yet are kept (presses
// that went to other programs); far more than can be on their way at once.
constexpr size_t unmatchedPressLimit = 32;

// command → Control, option → Mod1 (Alt), control → Mod4 (Super), shift → Shift.
uint16_t xModifiers(quint32 carbonModifiers)
{
    uint16_t mods = 0;
    if (carbonModifiers & MacKeyCodes::commandMask)
        mods |= XCB_MOD_MASK_CONTROL;
    if (carbonModifiers & MacKeyCodes::optionMask)
        mods |= XCB_MOD_MASK_1;
    if (carbonModifiers & MacKeyCodes::controlMask)
        mods |= XCB_MOD_MASK_4;
    if (carbonModifiers & MacKeyCodes::shiftMask)
        mods |= XCB_MOD_MASK_SHIFT;
    return mods;
}

struct ChordKey {
    quint32 macKeyCode;
    quint32 modifiers; // only the four chord bits
    auto operator<=>(const ChordKey&) const = default;
};

struct Chord {
    std::vector<xcb_keycode_t> keycodes; // the grabbed keycodes; empty while not grabbed
    uint16_t xmods = 0;
    std::vector<GlobalShortcuts::Id> owners;

    bool grabbed() const { return !keycodes.empty(); }
};

} // namespace

class GlobalShortcuts::Impl {
public:
    explicit Impl(GlobalShortcuts* owner);
    ~Impl();

    bool usable() const { return connection && !xcb_connection_has_error(connection.get()); }

    std::expected<Id, ShortcutError> add(quint32 macKeyCode, quint32 carbonModifiers);
    void remove(Id id);
    bool isGrabbed(Id id) const;
    // The ids of the grabbed chord that a press of `keycode` with `state` matches.
    std::vector<Id> chordOwners(xcb_keycode_t keycode, uint16_t state) const;
    void activateLater(std::vector<Id> ids);
    // A press that a window of ours received while it held the keyboard (activateFromOwnGrab).
    bool ownGrabPress(xcb_keycode_t code, uint16_t state, xcb_timestamp_t time, bool autoRepeat);

    // Every chord's grab as it stands, with the lock bits of its variants.
    const std::shared_ptr<GrabbedChords> published = std::make_shared<GrabbedChords>();

private:
    void setUpXkb();
    void setUpRawKeys();
    bool rawKeys() const { return xinputOpcode != 0; }
    void loadKeymap();
    std::vector<xcb_keycode_t> keycodesFor(xcb_keysym_t keysym) const;
    static std::vector<uint16_t> lockVariants(uint16_t numLock);
    std::expected<void, ShortcutError> grab(const std::vector<xcb_keycode_t>& keycodes, uint16_t mods);
    // `numLock` is the NumLock bit the grab was made with.
    void ungrab(const std::vector<xcb_keycode_t>& keycodes, uint16_t mods, uint16_t numLock);

    void processEvents();
    // Handles every event that has come and gives the ids of the chords pressed, in order.
    std::vector<Id> readEvents();
    void scheduleDrain();
    void handlePress(const xcb_key_press_event_t& event, std::vector<Id>& fired);
    void handleRelease(const xcb_key_release_event_t& event);
    void handleRawKey(const xcb_input_raw_key_press_event_t& event);
    // Whether a press event of `code` at `time` is a press the keyboard made; each such press
    // is matched once.
    bool matchKeyboardPress(xcb_keycode_t code, xcb_timestamp_t time);
    bool isChordKey(xcb_keycode_t code) const;
    // Whether a press of `code` at `time` may be a repeat of a press that fired a chord (yes
    // while the release is not known).
    bool inFiredHold(xcb_keycode_t code, xcb_timestamp_t time) const;
    void renewGrabs();
    void dropConnection();
    void announceGrabChanges(std::vector<std::pair<Id, bool>> changes);
    void publishGrabs();

    GlobalShortcuts* q;
    x11::XcbConnection connection;
    xcb_window_t root = XCB_NONE;

    uint8_t xkbFirstEvent = 0;
    bool detectableAutoRepeat = false;
    // XInput's major opcode once raw key events are selected; 0 without them.
    uint8_t xinputOpcode = 0;

    xcb_keycode_t minKeycode = 0;
    xcb_keycode_t maxKeycode = 0;
    uint8_t keysymsPerKeycode = 0;
    std::vector<xcb_keysym_t> keysyms;
    uint16_t numLockMask = 0;

    std::map<ChordKey, Chord> chords;
    std::map<Id, ChordKey> registrations;
    Id nextId = 1;

    // With raw key events: the presses of chord keys the keyboard made, as key and server
    // time, that no press event has been matched to yet. A press event, at our grab or in a
    // window of ours, carries the time of the press that made it, and an auto-repeat has no
    // raw press at all: a press event with a match is a new press, one without is a repeat,
    // whoever held the keyboard at the press and whoever holds it now.
    std::deque<std::pair<xcb_keycode_t, xcb_timestamp_t>> unmatchedPresses;
    // For each key whose press fired a chord, the server time of that press and of the key's
    // raw release once it came: a repeat in between is no plain press either, once the
    // modifiers are let go. Judged by the repeat's time, as a window of ours may read a repeat
    // after we have read the release.
    struct FiredHold {
        xcb_timestamp_t pressed = 0;
        std::optional<xcb_timestamp_t> released;
    };
    std::map<xcb_keycode_t, FiredHold> firedHolds;

    // Without raw key events, keys whose press has been taken while our grab is active, and
    // the key that started that grab. The X server ends the grab when that key is released;
    // releases of the other keys may then go to another window, so the whole set is cleared
    // at that point.
    std::set<xcb_keycode_t> held;
    std::optional<xcb_keycode_t> grabKey;
    // Only used when detectable auto-repeat is unavailable: the server then sends each
    // repeat as a release and a press with one timestamp.
    std::map<xcb_keycode_t, xcb_timestamp_t> lastRelease;

    bool drainQueued = false;
    // Declared after the connection so it is destroyed before the socket closes.
    std::unique_ptr<QSocketNotifier> notifier;
};

GlobalShortcuts::Impl::Impl(GlobalShortcuts* owner) : q(owner)
{
    int screenNumber = 0;
    connection.reset(x11::connectXcb(nullptr, &screenNumber));
    if (xcb_connection_has_error(connection.get())) {
        qCWarning(lcHotKeys) << "Could not connect to the X server; global shortcuts will not work.";
        connection.reset();
        return;
    }
    xcb_connection_t* c = connection.get();
    const xcb_setup_t* setup = xcb_get_setup(c);
    auto screens = xcb_setup_roots_iterator(setup);
    for (int i = 0; i < screenNumber && screens.rem > 0; ++i)
        xcb_screen_next(&screens);
    root = screens.data->root;
    minKeycode = setup->min_keycode;
    maxKeycode = setup->max_keycode;

    setUpXkb();
    setUpRawKeys();
    loadKeymap();

    notifier = std::make_unique<QSocketNotifier>(xcb_get_file_descriptor(c), QSocketNotifier::Read);
    QObject::connect(notifier.get(), &QSocketNotifier::activated, q, [this] { processEvents(); });
}

GlobalShortcuts::Impl::~Impl()
{
    published->replace({}, 0);
    if (!usable())
        return;
    for (const auto& [key, chord] : chords) {
        if (chord.grabbed())
            ungrab(chord.keycodes, chord.xmods, numLockMask);
    }
    xcb_flush(connection.get());
}

void GlobalShortcuts::Impl::setUpXkb()
{
    xcb_connection_t* c = connection.get();
    const xcb_query_extension_reply_t* extension = xcb_get_extension_data(c, &xcb_xkb_id);
    if (!extension || !extension->present) {
        qCInfo(lcHotKeys) << "The X server has no XKB; key repeats are recognised by their timestamps.";
        return;
    }
    const x11::XcbReply<xcb_xkb_use_extension_reply_t> use(xcb_xkb_use_extension_reply(
        c, xcb_xkb_use_extension(c, XCB_XKB_MAJOR_VERSION, XCB_XKB_MINOR_VERSION), nullptr));
    if (!use || !use->supported) {
        qCInfo(lcHotKeys) << "Could not enable XKB; key repeats are recognised by their timestamps.";
        return;
    }
    xkbFirstEvent = extension->first_event;

    // With detectable auto-repeat a held key sends repeated presses without the releases
    // in between, so a repeat is simply a press of a key that is already down.
    const x11::XcbReply<xcb_xkb_per_client_flags_reply_t> flags(xcb_xkb_per_client_flags_reply(
        c,
        xcb_xkb_per_client_flags(c, XCB_XKB_ID_USE_CORE_KBD, XCB_XKB_PER_CLIENT_FLAG_DETECTABLE_AUTO_REPEAT,
                                 XCB_XKB_PER_CLIENT_FLAG_DETECTABLE_AUTO_REPEAT, 0, 0, 0),
        nullptr));
    detectableAutoRepeat = flags && (flags->value & XCB_XKB_PER_CLIENT_FLAG_DETECTABLE_AUTO_REPEAT);
    if (!detectableAutoRepeat)
        qCInfo(lcHotKeys) << "Could not enable XKB detectable auto-repeat; using timestamps.";

    // A new keyboard or a changed key map means keycodes may now mean other keys.
    constexpr uint16_t events = XCB_XKB_EVENT_TYPE_NEW_KEYBOARD_NOTIFY | XCB_XKB_EVENT_TYPE_MAP_NOTIFY;
    constexpr uint16_t mapParts = XCB_XKB_MAP_PART_KEY_SYMS | XCB_XKB_MAP_PART_MODIFIER_MAP;
    const xcb_xkb_select_events_details_t details{};
    xcb_xkb_select_events_aux(c, XCB_XKB_ID_USE_CORE_KBD, events, 0, events, mapParts, mapParts, &details);
    xcb_flush(c);
}

// Raw key events come whoever holds the keyboard, grabs included (XInput 2.1 and later), and
// the server makes none for its auto-repeats.
void GlobalShortcuts::Impl::setUpRawKeys()
{
    xcb_connection_t* c = connection.get();
    const std::expected<uint8_t, QString> xinput = x11::xinput22(c);
    std::expected<void, QString> selected;
    if (xinput)
        selected = x11::selectRawEvents(
            c, root, XCB_INPUT_XI_EVENT_MASK_RAW_KEY_PRESS | XCB_INPUT_XI_EVENT_MASK_RAW_KEY_RELEASE);
    else
        selected = std::unexpected(xinput.error());
    if (!selected) {
        qCInfo(lcHotKeys).noquote() << QStringLiteral("No raw key events (%1); a chord held while the keyboard moves"
                                                      " between a window of ours and the grab may fire again.")
                                           .arg(selected.error());
        return;
    }
    xinputOpcode = *xinput;
}

void GlobalShortcuts::Impl::loadKeymap()
{
    xcb_connection_t* c = connection.get();
    keysyms.clear();
    keysymsPerKeycode = 0;
    numLockMask = 0;

    const auto mappingCookie = xcb_get_keyboard_mapping(c, minKeycode, uint8_t(maxKeycode - minKeycode + 1));
    const auto modifiersCookie = xcb_get_modifier_mapping(c);
    const x11::XcbReply<xcb_get_keyboard_mapping_reply_t> mapping(
        xcb_get_keyboard_mapping_reply(c, mappingCookie, nullptr));
    const x11::XcbReply<xcb_get_modifier_mapping_reply_t> modifiers(
        xcb_get_modifier_mapping_reply(c, modifiersCookie, nullptr));
    if (!mapping) {
        qCWarning(lcHotKeys) << "Could not read the X server's keymap.";
        return;
    }
    const xcb_keysym_t* syms = xcb_get_keyboard_mapping_keysyms(mapping.get());
    keysyms.assign(syms, syms + xcb_get_keyboard_mapping_keysyms_length(mapping.get()));
    keysymsPerKeycode = mapping->keysyms_per_keycode;

    // The NumLock bit is whichever modifier the Num_Lock key is bound to (Mod2 on most
    // systems, but not always).
    if (!modifiers || keysymsPerKeycode == 0)
        return;
    const xcb_keycode_t* codes = xcb_get_modifier_mapping_keycodes(modifiers.get());
    const int perModifier = modifiers->keycodes_per_modifier;
    for (int mod = 0; mod < 8; ++mod) {
        for (int j = 0; j < perModifier; ++j) {
            const xcb_keycode_t code = codes[mod * perModifier + j];
            if (code < minKeycode || code > maxKeycode)
                continue;
            const size_t first = size_t(code - minKeycode) * keysymsPerKeycode;
            for (size_t col = 0; col < keysymsPerKeycode && first + col < keysyms.size(); ++col) {
                if (keysyms[first + col] == numLockKeysym)
                    numLockMask |= uint16_t(1u << mod);
            }
        }
    }
}

// The keycodes whose first symbol is the keysym; keys whose symbol only appears on the
// second (shifted) level, such as the keypad digits, are found there.
std::vector<xcb_keycode_t> GlobalShortcuts::Impl::keycodesFor(xcb_keysym_t keysym) const
{
    const bool lowerLetter = keysym >= 'a' && keysym <= 'z';
    const size_t count = keysymsPerKeycode ? keysyms.size() / keysymsPerKeycode : 0;
    for (size_t col = 0; col < std::min<size_t>(2, keysymsPerKeycode); ++col) {
        std::vector<xcb_keycode_t> found;
        for (size_t i = 0; i < count; ++i) {
            const xcb_keysym_t sym = keysyms[i * keysymsPerKeycode + col];
            if (sym == keysym || (lowerLetter && sym == keysym - 0x20))
                found.push_back(xcb_keycode_t(minKeycode + i));
        }
        if (!found.empty())
            return found;
    }
    return {};
}

std::vector<uint16_t> GlobalShortcuts::Impl::lockVariants(uint16_t numLock)
{
    std::vector<uint16_t> variants{0, XCB_MOD_MASK_LOCK};
    if (numLock && numLock != XCB_MOD_MASK_LOCK) {
        variants.push_back(numLock);
        variants.push_back(uint16_t(numLock | XCB_MOD_MASK_LOCK));
    }
    return variants;
}

std::expected<void, ShortcutError> GlobalShortcuts::Impl::grab(const std::vector<xcb_keycode_t>& keycodes,
                                                               uint16_t mods)
{
    xcb_connection_t* c = connection.get();
    std::vector<xcb_void_cookie_t> cookies;
    for (const xcb_keycode_t code : keycodes) {
        for (const uint16_t variant : lockVariants(numLockMask))
            cookies.push_back(xcb_grab_key_checked(c, 0, root, uint16_t(mods | variant), code, XCB_GRAB_MODE_ASYNC,
                                                   XCB_GRAB_MODE_ASYNC));
    }
    bool taken = false;
    bool refused = false;
    for (const xcb_void_cookie_t cookie : cookies) {
        const x11::XcbError error(xcb_request_check(c, cookie));
        if (!error)
            continue;
        if (error->error_code == XCB_ACCESS)
            taken = true;
        else
            refused = true;
    }
    if (!taken && !refused)
        return {};
    // Undo the variants we did get. An ungrab only ever releases this client's own grabs,
    // so the variants another program holds stay with it.
    ungrab(keycodes, mods, numLockMask);
    return std::unexpected(taken ? ShortcutError::Taken : ShortcutError::Refused);
}

void GlobalShortcuts::Impl::ungrab(const std::vector<xcb_keycode_t>& keycodes, uint16_t mods, uint16_t numLock)
{
    xcb_connection_t* c = connection.get();
    for (const xcb_keycode_t code : keycodes) {
        for (const uint16_t variant : lockVariants(numLock))
            xcb_ungrab_key(c, code, root, uint16_t(mods | variant));
    }
    xcb_flush(c);
}

std::expected<GlobalShortcuts::Id, ShortcutError> GlobalShortcuts::Impl::add(quint32 macKeyCode,
                                                                             quint32 carbonModifiers)
{
    if (!usable())
        return std::unexpected(ShortcutError::NoDisplay);
    const quint32 modifiers = carbonModifiers & MacKeyCodes::chordModifierMask;
    if (modifiers == 0)
        return std::unexpected(ShortcutError::NoModifier);
    const MacKeyCodes::Key* key = MacKeyCodes::find(macKeyCode);
    if (!key)
        return std::unexpected(ShortcutError::UnknownKey);

    const ChordKey chordKey{macKeyCode, modifiers};
    auto it = chords.find(chordKey);
    if (it == chords.end() || !it->second.grabbed()) {
        const std::vector<xcb_keycode_t> keycodes = keycodesFor(key->keysym);
        if (keycodes.empty())
            return std::unexpected(ShortcutError::NotInKeymap);
        const uint16_t mods = xModifiers(modifiers);
        const auto grabbed = grab(keycodes, mods);
        // The round trips above may have read events into libxcb's queue, where the socket
        // notifier cannot see them.
        scheduleDrain();
        if (!grabbed)
            return std::unexpected(grabbed.error());
        if (it == chords.end())
            it = chords.emplace(chordKey, Chord{}).first;
        it->second.keycodes = keycodes;
        it->second.xmods = mods;
        // Owners that lost this chord at a keymap change have it again.
        std::vector<std::pair<Id, bool>> regained;
        for (const Id owner : it->second.owners)
            regained.emplace_back(owner, true);
        announceGrabChanges(std::move(regained));
        publishGrabs();
    }
    const Id id = nextId++;
    it->second.owners.push_back(id);
    registrations.emplace(id, chordKey);
    return id;
}

void GlobalShortcuts::Impl::remove(Id id)
{
    const auto registration = registrations.find(id);
    if (registration == registrations.end())
        return;
    const auto it = chords.find(registration->second);
    registrations.erase(registration);
    if (it == chords.end())
        return;
    std::erase(it->second.owners, id);
    if (!it->second.owners.empty())
        return;
    if (it->second.grabbed() && usable()) {
        ungrab(it->second.keycodes, it->second.xmods, numLockMask);
        // Wait until the server has done it, so the chord is free for other programs (and
        // other connections) as soon as remove() returns.
        xcb_connection_t* c = connection.get();
        const x11::XcbReply<xcb_get_input_focus_reply_t> sync(
            xcb_get_input_focus_reply(c, xcb_get_input_focus(c), nullptr));
        scheduleDrain();
    }
    chords.erase(it);
    publishGrabs();
}

bool GlobalShortcuts::Impl::isGrabbed(Id id) const
{
    const auto registration = registrations.find(id);
    if (registration == registrations.end())
        return false;
    const auto it = chords.find(registration->second);
    return it != chords.end() && it->second.grabbed();
}

void GlobalShortcuts::Impl::scheduleDrain()
{
    // Nothing to drain into once the application object is gone (hot keys released at exit).
    if (drainQueued || !QCoreApplication::instance())
        return;
    drainQueued = true;
    QMetaObject::invokeMethod(
        q,
        [this] {
            drainQueued = false;
            processEvents();
        },
        Qt::QueuedConnection);
}

void GlobalShortcuts::Impl::processEvents()
{
    for (const Id id : readEvents()) {
        if (registrations.contains(id))
            emit q->activated(id);
    }
}

std::vector<GlobalShortcuts::Id> GlobalShortcuts::Impl::readEvents()
{
    if (!usable())
        return {};
    xcb_connection_t* c = connection.get();
    std::vector<Id> fired;
    bool keymapChanged = false;
    while (const x11::XcbEvent event{xcb_poll_for_event(c)}) {
        const uint8_t type = event->response_type & 0x7f;
        // Key events after a keymap change are matched against the new keycodes.
        if (keymapChanged && (type == XCB_KEY_PRESS || type == XCB_KEY_RELEASE)) {
            renewGrabs();
            keymapChanged = false;
        }
        if (type == 0) {
            const auto* error = reinterpret_cast<const xcb_generic_error_t*>(event.get());
            qCDebug(lcHotKeys) << "X error" << error->error_code << "for request" << error->major_code;
        } else if (type == XCB_KEY_PRESS) {
            handlePress(*reinterpret_cast<const xcb_key_press_event_t*>(event.get()), fired);
        } else if (type == XCB_KEY_RELEASE) {
            handleRelease(*reinterpret_cast<const xcb_key_release_event_t*>(event.get()));
        } else if (type == XCB_GE_GENERIC && rawKeys()
                   && reinterpret_cast<const xcb_ge_generic_event_t*>(event.get())->extension == xinputOpcode) {
            // Raw key presses and releases share one layout.
            handleRawKey(*reinterpret_cast<const xcb_input_raw_key_press_event_t*>(event.get()));
        } else if (type == XCB_MAPPING_NOTIFY) {
            const auto* mapping = reinterpret_cast<const xcb_mapping_notify_event_t*>(event.get());
            if (mapping->request != XCB_MAPPING_POINTER)
                keymapChanged = true;
        } else if (xkbFirstEvent != 0 && type == xkbFirstEvent) {
            // All XKB events share one event code; the second byte says which one it is.
            const auto* xkb = reinterpret_cast<const xcb_xkb_new_keyboard_notify_event_t*>(event.get());
            if (xkb->xkbType == XCB_XKB_NEW_KEYBOARD_NOTIFY) {
                minKeycode = xkb->minKeyCode;
                maxKeycode = xkb->maxKeyCode;
                keymapChanged = true;
            } else if (xkb->xkbType == XCB_XKB_MAP_NOTIFY) {
                keymapChanged = true;
            }
        }
    }
    if (xcb_connection_has_error(c)) {
        dropConnection();
        return {};
    }
    if (keymapChanged)
        renewGrabs();
    return fired;
}

void GlobalShortcuts::Impl::handlePress(const xcb_key_press_event_t& event, std::vector<Id>& fired)
{
    const xcb_keycode_t code = event.detail;
    if (rawKeys()) {
        if (!matchKeyboardPress(code, event.time)) {
            qCDebug(lcHotKeys) << "Ignoring a repeat of key" << code;
            return;
        }
        const std::vector<Id> owners = chordOwners(code, event.state);
        if (owners.empty())
            return;
        firedHolds[code] = FiredHold{event.time, std::nullopt};
        fired.insert(fired.end(), owners.begin(), owners.end());
        return;
    }
    if (!detectableAutoRepeat) {
        const auto release = lastRelease.find(code);
        if (release != lastRelease.end() && release->second == event.time) {
            held.insert(code);
            if (!grabKey)
                grabKey = code;
            return;
        }
    }
    if (held.contains(code)) {
        qCDebug(lcHotKeys) << "Ignoring a repeat of key" << code;
        return;
    }

    const std::vector<Id> owners = chordOwners(code, event.state);
    if (owners.empty())
        return;
    if (held.empty())
        grabKey = code;
    held.insert(code);
    fired.insert(fired.end(), owners.begin(), owners.end());
}

std::vector<GlobalShortcuts::Id> GlobalShortcuts::Impl::chordOwners(xcb_keycode_t keycode, uint16_t state) const
{
    const uint16_t mods = state & coreModifierBits & uint16_t(~(XCB_MOD_MASK_LOCK | numLockMask));
    for (const auto& [key, chord] : chords) {
        if (chord.grabbed() && chord.xmods == mods
            && std::ranges::find(chord.keycodes, keycode) != chord.keycodes.end())
            return chord.owners;
    }
    return {};
}

void GlobalShortcuts::Impl::activateLater(std::vector<Id> ids)
{
    QMetaObject::invokeMethod(
        q,
        [this, ids = std::move(ids)] {
            for (const Id id : ids) {
                if (registrations.contains(id))
                    emit q->activated(id);
            }
        },
        Qt::QueuedConnection);
}

void GlobalShortcuts::Impl::handleRawKey(const xcb_input_raw_key_press_event_t& event)
{
    const auto code = xcb_keycode_t(event.detail);
    if (event.event_type == XCB_INPUT_RAW_KEY_RELEASE) {
        if (const auto hold = firedHolds.find(code); hold != firedHolds.end() && !hold->second.released)
            hold->second.released = event.time;
    } else if (event.event_type == XCB_INPUT_RAW_KEY_PRESS && isChordKey(code)) {
        unmatchedPresses.emplace_back(code, event.time);
        if (unmatchedPresses.size() > unmatchedPressLimit)
            unmatchedPresses.pop_front();
    }
}

bool GlobalShortcuts::Impl::matchKeyboardPress(xcb_keycode_t code, xcb_timestamp_t time)
{
    const auto press = std::ranges::find(unmatchedPresses, std::pair{code, time});
    if (press == unmatchedPresses.end())
        return false;
    unmatchedPresses.erase(press);
    return true;
}

bool GlobalShortcuts::Impl::isChordKey(xcb_keycode_t code) const
{
    return std::ranges::any_of(chords, [code](const auto& entry) {
        return std::ranges::find(entry.second.keycodes, code) != entry.second.keycodes.end();
    });
}

bool GlobalShortcuts::Impl::inFiredHold(xcb_keycode_t code, xcb_timestamp_t time) const
{
    const auto hold = firedHolds.find(code);
    // Server times wrap around; differences tell which came first.
    return hold != firedHolds.end() && int32_t(time - hold->second.pressed) >= 0
           && (!hold->second.released || int32_t(*hold->second.released - time) >= 0);
}

// The window's connection and ours are read apart: the raw press of the key, or its release
// before this press, may still be on its way to us. One round trip brings everything the
// server sent us before; a press that still has no match is a repeat.
bool GlobalShortcuts::Impl::ownGrabPress(xcb_keycode_t code, uint16_t state, xcb_timestamp_t time, bool autoRepeat)
{
    std::vector<Id> owners = chordOwners(code, state);
    if (!rawKeys()) {
        if (owners.empty())
            return false;
        if (!autoRepeat)
            activateLater(std::move(owners));
        return true;
    }
    if (owners.empty() && !inFiredHold(code, time))
        return false;
    bool fresh = matchKeyboardPress(code, time);
    if (!fresh) {
        xcb_connection_t* c = connection.get();
        const x11::XcbReply<xcb_get_input_focus_reply_t> sync(
            xcb_get_input_focus_reply(c, xcb_get_input_focus(c), nullptr));
        // Chords pressed at our grab before this one fire first.
        activateLater(readEvents());
        if (!usable())
            return false;
        fresh = matchKeyboardPress(code, time);
    }
    if (!fresh) {
        qCDebug(lcHotKeys) << "Ignoring a repeat of key" << code << "in a window of ours";
        return !owners.empty() || inFiredHold(code, time);
    }
    if (owners.empty())
        return false;
    firedHolds[code] = FiredHold{time, std::nullopt};
    activateLater(std::move(owners));
    return true;
}

void GlobalShortcuts::Impl::handleRelease(const xcb_key_release_event_t& event)
{
    const xcb_keycode_t code = event.detail;
    if (!detectableAutoRepeat)
        lastRelease[code] = event.time;
    if (grabKey == code) {
        held.clear();
        grabKey.reset();
    } else {
        held.erase(code);
    }
}

// Keycodes and the NumLock bit are read again; a chord whose keycodes and lock variants are
// unchanged keeps its grab untouched (a keyboard switch that changes nothing, which the
// server announces too, costs no ungrab). A key that is down keeps its place in `held`:
// its release still comes to us, because regrabbing does not end an active grab.
void GlobalShortcuts::Impl::renewGrabs()
{
    const uint16_t oldNumLock = numLockMask;
    loadKeymap();
    qCDebug(lcHotKeys) << "Keymap changed; checking" << chords.size() << "chords again.";
    lastRelease.clear();

    std::vector<std::pair<Id, bool>> changes;
    for (auto& [key, chord] : chords) {
        std::vector<xcb_keycode_t> keycodes;
        if (const MacKeyCodes::Key* entry = MacKeyCodes::find(key.macKeyCode))
            keycodes = keycodesFor(entry->keysym);
        if (chord.grabbed() && keycodes == chord.keycodes && numLockMask == oldNumLock)
            continue;

        const bool wasGrabbed = chord.grabbed();
        if (wasGrabbed)
            ungrab(chord.keycodes, chord.xmods, oldNumLock);
        if (keycodes.empty()) {
            qCWarning(lcHotKeys).noquote()
                << "Shortcut" << MacKeyCodes::displayText(key.macKeyCode, key.modifiers) << "is not in the new keymap.";
        } else if (const auto grabbed = grab(keycodes, chord.xmods); !grabbed) {
            qCWarning(lcHotKeys).noquote()
                << "Could not register shortcut" << MacKeyCodes::displayText(key.macKeyCode, key.modifiers)
                << "again after the keymap changed:" << describe(grabbed.error());
            keycodes.clear();
        }
        chord.keycodes = std::move(keycodes);
        if (wasGrabbed != chord.grabbed()) {
            for (const Id owner : chord.owners)
                changes.emplace_back(owner, chord.grabbed());
        }
    }
    scheduleDrain();
    publishGrabs();
    announceGrabChanges(std::move(changes));
}

void GlobalShortcuts::Impl::dropConnection()
{
    qCWarning(lcHotKeys) << "Lost the connection to the X server; global shortcuts stopped working.";
    notifier->setEnabled(false);
    std::vector<std::pair<Id, bool>> changes;
    for (auto& [key, chord] : chords) {
        if (!chord.grabbed())
            continue;
        chord.keycodes.clear();
        for (const Id owner : chord.owners)
            changes.emplace_back(owner, false);
    }
    held.clear();
    grabKey.reset();
    unmatchedPresses.clear();
    firedHolds.clear();
    publishGrabs();
    announceGrabChanges(std::move(changes));
}

void GlobalShortcuts::Impl::publishGrabs()
{
    std::vector<GrabbedChords::Grab> grabs;
    for (const auto& [key, chord] : chords) {
        for (const xcb_keycode_t code : chord.keycodes)
            grabs.push_back({code, chord.xmods});
    }
    // The variants cover Lock and the NumLock bit (lockVariants()).
    published->replace(std::move(grabs), uint32_t(XCB_MOD_MASK_LOCK | numLockMask));
}

// Reported from the event loop, not from inside add() or the event handling, so listeners
// may add and remove shortcuts freely.
void GlobalShortcuts::Impl::announceGrabChanges(std::vector<std::pair<Id, bool>> changes)
{
    if (changes.empty())
        return;
    QMetaObject::invokeMethod(
        q,
        [this, changes = std::move(changes)] {
            for (const auto& [id, grabbed] : changes) {
                if (registrations.contains(id))
                    emit q->grabChanged(id, grabbed);
            }
        },
        Qt::QueuedConnection);
}

GlobalShortcuts::GlobalShortcuts(QObject* parent) : QObject(parent), d_(std::make_unique<Impl>(this)) {}

GlobalShortcuts::~GlobalShortcuts() = default;

GlobalShortcuts& GlobalShortcuts::shared()
{
    // Never destroyed: hot keys live until the process ends, and the X server drops the
    // connection's grabs when the process exits.
    static auto* instance = new GlobalShortcuts;
    return *instance;
}

bool GlobalShortcuts::isConnected() const
{
    return d_->usable();
}

std::expected<GlobalShortcuts::Id, ShortcutError> GlobalShortcuts::add(quint32 macKeyCode, quint32 carbonModifiers)
{
    return d_->add(macKeyCode, carbonModifiers);
}

void GlobalShortcuts::remove(Id id)
{
    d_->remove(id);
}

bool GlobalShortcuts::isGrabbed(Id id) const
{
    return d_->isGrabbed(id);
}

bool GlobalShortcuts::activateFromOwnGrab(const QKeyEvent& press)
{
    const quint32 keycode = press.nativeScanCode();
    if (!d_->usable() || keycode > 0xff)
        return false;
    return d_->ownGrabPress(xcb_keycode_t(keycode), uint16_t(press.nativeModifiers()),
                            xcb_timestamp_t(press.timestamp()), press.isAutoRepeat());
}

std::shared_ptr<const GrabbedChords> GlobalShortcuts::grabbedChords() const
{
    return d_->published;
}

QString GlobalShortcuts::describe(ShortcutError error)
{
    switch (error) {
    case ShortcutError::NoDisplay:
        return QStringLiteral("no connection to the X server");
    case ShortcutError::NoModifier:
        return QStringLiteral("the chord has no modifier");
    case ShortcutError::UnknownKey:
        return QStringLiteral("the key code is not in the key table");
    case ShortcutError::NotInKeymap:
        return QStringLiteral("the current keyboard layout has no such key");
    case ShortcutError::Taken:
        return QStringLiteral("another program already holds the chord");
    case ShortcutError::Refused:
        return QStringLiteral("the X server refused the chord");
    }
    return {};
}

} // namespace vantrel
