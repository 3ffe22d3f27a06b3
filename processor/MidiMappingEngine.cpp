/*
 * Turns incoming MIDI into changes of session and stem parameters through a fixed table of
 * mappings, and captures new mappings by learning from the next suitable message.
 * processMidiBufferRT decodes a buffer, lets an armed learn claim a message, then hands it to the
 * matching entries, which write a position through applyContinuousValueRT or a switch or step
 * through applyDiscreteStateOrStepRT. Transport commands, stem selection, randomising and tempo
 * are left in pending atomics instead of being carried out here. The table and the learn target
 * share one spin lock: the editing methods wait for it, while the audio side tries once and gives
 * up. Edits bump version counters after the change, which is how the message thread's cached view
 * knows when to copy again.
 */
#include "processor/MidiMappingEngine.h"

#include "engine/DspHelpers.h"
#include "engine/RackModule.h"
#include "engine/SessionValues.h"
#include "engine/StemSlot.h"
#include "engine/TrackModId.h"
#include "engine/TrackParameterTable.h"
#include "engine/TreeProperty.h"

#include <algorithm>
#include <cmath>

namespace velun
{
namespace
{
// These names are the tags of the saved state. fromValueTree skips trees and children of another
// type, so renaming one makes previously saved mappings load as an empty table.
const juce::Identifier mappingsType ("MidiMappings");
const juce::Identifier mapType ("Map");
const juce::Identifier targetType ("Target");

constexpr int kindOf (MidiTargetKind k) noexcept { return static_cast<int> (k); }

/** Stem fields may hold anything a state file gave them: read them as finite values. */
float finiteOr (float v, float fallback) noexcept
{
    return std::isfinite (v) ? v : fallback;
}

/** The field a stem-parameter mapping writes, by TrackModId; null for an unknown id. */
std::atomic<float>* stemParameterField (StemSlot& s, int id) noexcept
{
    // Effect slot ids are resolved first and lead into the fxSlotAmounts array. Other ids go
    // through the parameter table, whose row holds a pointer to the StemSlot member to write.
    const int fxSlot = getFxSlotForTrackModId (id);
    if (fxSlot >= 0)
        return &s.fxSlotAmounts[(size_t) fxSlot];

    const auto* row = findTrackParameterByModId (id);
    return row != nullptr ? &(s.*row->floatField) : nullptr;
}

/** A switch delivery: a button toggles, a knob sets its side. */
void applySwitch (std::atomic<bool>& flag, bool on, bool fromButton) noexcept
{
    flag.store (fromButton ? ! flag.load() : on);
}

/** Stems stay equal, or one side is "the selected stem" and the other is that stem. */
bool stemsMatch (int entryStem, int targetStem, int selectedStem) noexcept
{
    // With stem 2 selected, an entry stored for -1 matches a control of stem 2 and the other way
    // round. With stem 3 selected, that same pair no longer matches.
    return entryStem == targetStem
        || (entryStem == -1 && targetStem == selectedStem)
        || (targetStem == -1 && entryStem == selectedStem);
}

/** The new index of a stem after a move from `from` to `to`. */
int stemAfterMove (int stem, int from, int to) noexcept
{
    // A negative index means "the selected stem" rather than a position, so a move leaves it
    // alone.
    if (stem < 0)
        return stem;
    if (stem == from)
        return to;
    // Moving down the list pulls the stems in between up by one. From 1 to 3: 1 becomes 3, 2
    // becomes 1, 3 becomes 2, while 0 and 4 stay.
    if (from < to && stem > from && stem <= to)
        return stem - 1;
    // Moving up the list pushes the stems in between down by one. From 3 to 1: 3 becomes 1, 1
    // becomes 2, 2 becomes 3.
    if (to < from && stem >= to && stem < from)
        return stem + 1;
    return stem;
}

using treeProperty::readBool;
using treeProperty::readInt;

/** The MIDI message kinds the engine looks at, decoded from raw bytes without building a MidiMessage
    (a long sysex would allocate one). */
struct ChannelMessage
{
    // Other is the default, so a message that decode leaves early or does not recognise is skipped
    // by the caller without further checks.
    enum class Type { Other, Controller, NoteOn, NoteOff, PitchWheel };
    Type type = Type::Other;
    int channel = 0; // 1..16
    int data1 = 0;   // controller or note number
    int data2 = 0;   // controller value or velocity
    int bend = 0;    // 14-bit pitch wheel value
};

// Reads status and data bytes straight from the buffer. Messages shorter than three bytes, such as
// program change and channel pressure, come back as Other, and so does polyphonic aftertouch,
// which has three bytes but no case here.
ChannelMessage decode (const juce::MidiMessageMetadata& m) noexcept
{
    ChannelMessage msg;
    if (m.data == nullptr || m.numBytes < 3)
        return msg;

    const int status = m.data[0];
    if (status < 0x80 || status >= 0xf0)
        return msg; // running-status bytes, sysex and system messages

    msg.channel = (status & 0x0f) + 1;
    msg.data1 = m.data[1];
    msg.data2 = m.data[2];

    switch (status & 0xf0)
    {
        case 0xb0: msg.type = ChannelMessage::Type::Controller; break;
        // MIDI lets a device send a note-on with velocity 0 in place of a note-off. Treating it as
        // a press would make a mapped switch toggle again when the key is let go.
        case 0x90: msg.type = msg.data2 > 0 ? ChannelMessage::Type::NoteOn : ChannelMessage::Type::NoteOff; break;
        case 0x80: msg.type = ChannelMessage::Type::NoteOff; break;
        case 0xe0:
            msg.type = ChannelMessage::Type::PitchWheel;
            // The wheel sends its low seven bits first. At rest the bytes are 0 and 64, giving 0 |
            // (64 << 7) = 8192, the middle of 0..16383.
            msg.bend = msg.data1 | (msg.data2 << 7);
            break;
        default: break;
    }
    return msg;
}
} // namespace

//==============================================================================
bool isMidiContinuousKind (int kind) noexcept
{
    // Decides the route for controllers: kinds listed here receive the position 0..1, the others
    // receive on/off or a step. A new kind that takes a position must be added here and in both
    // switches of applyContinuousValueRT if it belongs to a stem.
    switch (static_cast<MidiTargetKind> (kind))
    {
        case MidiTargetKind::MasterVolume:
        case MidiTargetKind::LoopMode:
        case MidiTargetKind::RegionStart:
        case MidiTargetKind::RegionEnd:
        case MidiTargetKind::PlayheadPosition:
        case MidiTargetKind::StemParameter:
        case MidiTargetKind::TargetKey:
        case MidiTargetKind::MasterTempo:
            return true;
        default:
            return false;
    }
}

bool isMidiNoteContinuousKind (int kind) noexcept
{
    // Loop mode and target key follow a controller's position, but a note steps them to the next
    // value instead, since velocity would be an awkward way to pick one of a few values.
    return isMidiContinuousKind (kind)
        && kind != kindOf (MidiTargetKind::LoopMode)
        && kind != kindOf (MidiTargetKind::TargetKey);
}

//==============================================================================
juce::ValueTree MidiTarget::toValueTree (const juce::Identifier& type) const
{
    // No undo manager is passed, so writing these properties creates no undo steps.
    juce::ValueTree t (type);
    t.setProperty ("kind", kind, nullptr);
    t.setProperty ("stem", stem, nullptr);
    t.setProperty ("sub", sub, nullptr);
    return t;
}

MidiTarget MidiTarget::fromValueTree (const juce::ValueTree& tree)
{
    MidiTarget t;
    // An invalid tree, as getChildWithName returns for a mapping without a target child, yields a
    // default target.
    if (! tree.isValid())
        return t;
    t.kind = readInt (tree, "kind", 0);
    t.stem = readInt (tree, "stem", -1);
    t.sub = readInt (tree, "sub", 0);
    return t;
}

//==============================================================================
juce::String MidiMappingEntry::noteNumberToName (int n)
{
    static const char* const names[] = { "C", "C#", "D", "Eb", "E", "F", "F#", "G", "Ab", "A", "Bb", "B" };
    // Clamping keeps the remainder inside the name table. The octave count starts at -2: note 0 is
    // C-2, note 60 is C3 (60 / 12 - 2 = 3) and note 127 is G8.
    n = std::clamp (n, 0, 127);
    return juce::String (names[n % 12]) + juce::String (n / 12 - 2);
}

juce::String MidiMappingEntry::getDetailedSourceText() const
{
    if (! active)
        return "Unmapped";

    // Channel 0 stands for every channel. Controller 7 on channel 2 reads "CC 7 (Ch 2)", and note
    // 60 on channel 0 reads "Note C3 #60 (All Ch)".
    const juce::String ch = channel == 0 ? juce::String ("All Ch") : "Ch " + juce::String (channel);
    switch (srcKind)
    {
        case 0:  return "CC " + juce::String (number) + " (" + ch + ")";
        case 1:  return "Note " + noteNumberToName (number) + " #" + juce::String (number) + " (" + ch + ")";
        case 2:  return "Pitch Bend (" + ch + ")";
        case 3:  return "MIDI Keyboard Pitch -> Key (" + ch + ")";
        default: return "MIDI";
    }
}

juce::String MidiMappingEntry::getShortBadgeText() const
{
    // An unmapped entry gives an empty string here, unlike the long text, so a badge has nothing
    // to show. A controller 7 entry on channel 2 gives "C2:CC7"; for channel 0 the prefix is
    // dropped.
    if (! active)
        return {};

    const juce::String prefix = channel == 0 ? juce::String() : "C" + juce::String (channel) + ":";
    switch (srcKind)
    {
        case 0:  return prefix + "CC" + juce::String (number);
        case 1:  return prefix + noteNumberToName (number);
        case 2:  return prefix + "PB";
        case 3:  return prefix + "KEYS";
        default: return "MIDI";
    }
}

//==============================================================================
void MidiMappingEngine::toggleMapMode()
{
    const bool nowOn = ! learnMode.load();
    learnMode.store (nowOn);
    // Leaving map mode also drops the selected target and disarms, so that a later return to map
    // mode does not capture a message for a control picked long before.
    if (! nowOn)
    {
        const juce::SpinLock::ScopedLockType sl (lock);
        learnTarget = {};
        learnArmed = false;
    }
    noteEdited();
}

bool MidiMappingEngine::removeSelectedMapping (int selectedStem)
{
    // The target is copied and the lock released before removeMappingsOf is called. That call
    // takes the same spin lock, which is not re-entrant, so holding it across the call would hang
    // the thread.
    MidiTarget learn;
    {
        const juce::SpinLock::ScopedLockType sl (lock);
        learn = learnTarget;
    }
    if (learn.kind == (int) MidiTargetKind::None)
        return false;
    return removeMappingsOf (learn, selectedStem);
}

void MidiMappingEngine::armOrDisarmLearn (const MidiTarget& target)
{
    {
        const juce::SpinLock::ScopedLockType sl (lock);
        // Repeated calls with one target alternate: the first selects and arms, the second disarms
        // but keeps the selection, the third arms again. A different target takes over at once,
        // armed.
        if (learnTarget == target && learnArmed)
        {
            learnArmed = false; // stays selected, without the glow
        }
        else
        {
            learnTarget = target;
            learnArmed = true;
        }
    }
    noteEdited();
}

// Applies a change to the active entries that drive the target, including those tied to it through
// the selected stem, and reports whether there were any. The change runs under the spin lock, so
// it must be short and must not call a method that locks. The version is bumped only if an entry
// matched.
template <typename Change>
static bool changeEntriesDriving (MidiMappingEngine& engine, const MidiTarget& target, int selectedStem, Change change)
{
    bool any = false;
    {
        const juce::SpinLock::ScopedLockType sl (engine.lock);
        for (auto& e : engine.entries)
            if (e.active && e.target.kind == target.kind && e.target.sub == target.sub
                && stemsMatch (e.target.stem, target.stem, selectedStem))
            {
                change (e);
                any = true;
            }
    }
    if (any)
        engine.noteEdited();
    return any;
}

// Flips the direction flag and moves nothing by itself; the next controller, wheel or velocity
// value is delivered as 1 - x. Button presses and note steps do not look at the flag.
bool MidiMappingEngine::invertMappingsOf (const MidiTarget& target, int selectedStem)
{
    return changeEntriesDriving (*this, target, selectedStem, [] (MidiMappingEntry& e) { e.inverted = ! e.inverted; });
}

bool MidiMappingEngine::removeMappingsOf (const MidiTarget& target, int selectedStem)
{
    // A default entry is an empty slot: inactive, no source, target {0, -1, 0}, no controller
    // history.
    return changeEntriesDriving (*this, target, selectedStem, [] (MidiMappingEntry& e) { e = MidiMappingEntry {}; });
}

namespace
{
/** The mapping that drives a control: an exact target first, then one stored for "the selected
    stem" when the control is that stem's, or the selected stem's own when the control follows
    the selection. */
bool findMappingIn (const std::array<MidiMappingEntry, MidiMappingEngine::maxMappings>& entries,
                    const MidiTarget& target, int selectedStem, MidiMappingEntry& out)
{
    // Scans in table order, so among entries that fit equally well the lowest slot wins. The
    // result is a copy, and out is left untouched when nothing matches.
    auto copyFirst = [&] (auto&& matches)
    {
        for (const auto& e : entries)
            if (e.active && matches (e.target))
            {
                out = e;
                return true;
            }
        return false;
    };
    auto sameKindAndSub = [&] (const MidiTarget& t) { return t.kind == target.kind && t.sub == target.sub; };

    // The exact pass covers the whole table first. A mapping made for stem 2 therefore wins over
    // one stored for "the selected stem", even if the latter sits in an earlier slot.
    if (copyFirst ([&] (const MidiTarget& t) { return t == target; }))
        return true;
    if (target.stem == -1)
        return copyFirst ([&] (const MidiTarget& t) { return sameKindAndSub (t) && (t.stem == -1 || t.stem == selectedStem); });
    // A control of stem 2 picks up a mapping stored for -1 only while stem 2 is selected. With
    // another stem selected it reports no mapping, because incoming MIDI would go to that other
    // stem.
    if (target.stem == selectedStem)
        return copyFirst ([&] (const MidiTarget& t) { return sameKindAndSub (t) && t.stem == -1; });
    return false;
}
} // namespace

// Searches the live table and so takes the lock. Callers that ask for many controls can use the
// view instead, which runs the same search on its own copy.
bool MidiMappingEngine::findMappingForTarget (const MidiTarget& target, int selectedStem, MidiMappingEntry& out) const
{
    const juce::SpinLock::ScopedLockType sl (lock);
    return findMappingIn (entries, target, selectedStem, out);
}

// Needs no lock, since the view holds a copy of the entries that the audio thread does not touch.
bool MidiMappingView::findMappingForTarget (const MidiTarget& target, int selectedStem, MidiMappingEntry& out) const
{
    return findMappingIn (entries, target, selectedStem, out);
}

// Two counters because they answer different questions: editVersion moves on mapping and learn
// changes, version also when MIDI is delivered. Call this after the change is in place. It takes
// no lock, which lets captureLearnRT call it while the lock is held.
void MidiMappingEngine::noteEdited() noexcept
{
    ++editVersion;
    ++version;
}

// Returns a reference to a cached copy that a later call may overwrite. The cache itself is
// refreshed without protection against a second reader, so this belongs to the message thread
// alone.
const MidiMappingView& MidiMappingEngine::getMessageThreadView() const
{
    // Read before copying: an edit whose bump comes later is caught by the next call.
    const auto seen = editVersion.load();
    if (seen != messageThreadView.editVersion)
    {
        {
            const juce::SpinLock::ScopedLockType sl (lock);
            messageThreadView.entries = entries;
            messageThreadView.learnTarget = learnTarget;
            messageThreadView.learnArmed = learnArmed;
        }
        // Counted on the copy after the lock is released, to keep the time in which the audio
        // thread would lose a buffer short.
        messageThreadView.activeCount = (int) std::count_if (messageThreadView.entries.begin(), messageThreadView.entries.end(),
                                                             [] (const MidiMappingEntry& e) { return e.active; });
        // Stores the number read before the copy, not the current one. If an edit slipped in
        // between, the numbers differ and the next call copies once more; storing the current
        // number could mark an old copy as up to date.
        messageThreadView.editVersion = seen;
    }
    return messageThreadView;
}

void MidiMappingEngine::clearAllMappings()
{
    {
        const juce::SpinLock::ScopedLockType sl (lock);
        entries.fill ({});
        // Only the armed state is dropped. The selected target stays, as do map mode and the
        // channel filter.
        learnArmed = false;
    }
    noteEdited();
}

// Keeps mappings attached to the same stem when the list is reordered, since entries refer to
// stems by index. It must be called once for each move; a second call with the same arguments
// would shift the indices again. Returns false if no stored index changed.
bool MidiMappingEngine::remapStemMove (int from, int to)
{
    if (from == to || from < 0 || to < 0)
        return false;

    bool changed = false;
    {
        const juce::SpinLock::ScopedLockType sl (lock);
        for (auto& e : entries)
        {
            if (! e.active)
                continue;
            const int moved = stemAfterMove (e.target.stem, from, to);
            changed = changed || moved != e.target.stem;
            e.target.stem = moved;
        }
        // The learn target moves along too. Otherwise a control armed before the reorder would
        // capture its mapping for whichever stem now sits at the old index.
        const int movedLearn = stemAfterMove (learnTarget.stem, from, to);
        changed = changed || movedLearn != learnTarget.stem;
        learnTarget.stem = movedLearn;
    }
    if (changed)
        noteEdited();
    return changed;
}

// Writes the two options as properties and each used entry as a child that holds its own target
// child. Learn state and controller history such as lastValue are left out, so a reloaded mapping
// starts without a history.
juce::ValueTree MidiMappingEngine::toValueTree() const
{
    juce::ValueTree tree (mappingsType);
    tree.setProperty ("channelFilter", channelFilter.load(), nullptr);
    tree.setProperty ("rackFollowsSelection", rackFollowsSelection.load(), nullptr);

    // Copy under the lock and build the tree after it: building allocates, and the audio
    // thread drops a whole MIDI buffer whenever it finds the lock busy.
    std::array<MidiMappingEntry, maxMappings> copy;
    {
        const juce::SpinLock::ScopedLockType sl (lock);
        copy = entries;
    }

    for (const auto& e : copy)
    {
        // Slots without a mapping are skipped, so the saved list is packed and slot numbers are
        // not kept. The relative order is, and it decides which of several equal matches is found
        // first.
        if (! e.active || e.target.kind == (int) MidiTargetKind::None)
            continue;
        juce::ValueTree map (mapType);
        map.setProperty ("srcKind", e.srcKind, nullptr);
        map.setProperty ("channel", e.channel, nullptr);
        map.setProperty ("number", e.number, nullptr);
        map.setProperty ("inverted", e.inverted, nullptr);
        map.appendChild (e.target.toValueTree (targetType), nullptr);
        tree.appendChild (map, nullptr);
    }
    return tree;
}

// Replaces the whole table. An invalid tree or one of another type leaves an empty table but does
// not change the channel filter or the rack option.
void MidiMappingEngine::fromValueTree (const juce::ValueTree& tree)
{
    // Read into a local table first so the lock is held only for the swap.
    std::array<MidiMappingEntry, maxMappings> loaded {};

    if (tree.isValid() && tree.hasType (mappingsType))
    {
        channelFilter.store (std::clamp (readInt (tree, "channelFilter", 0), 0, 16));
        rackFollowsSelection.store (readBool (tree, "rackFollowsSelection", false));

        size_t filled = 0;
        // The limit counts accepted mappings, not children, so skipped children use up no slot.
        // Once the table is full, the remaining children are ignored.
        for (int i = 0; i < tree.getNumChildren() && filled < loaded.size(); ++i)
        {
            const auto map = tree.getChild (i);
            if (! map.hasType (mapType))
                continue;
            const auto target = MidiTarget::fromValueTree (map.getChildWithName (targetType));
            if (target.kind == (int) MidiTargetKind::None)
                continue;

            auto& e = loaded[filled++];
            e.active = true;
            // Values are clamped because a state file may hold anything. A channel of 40, for
            // example, becomes 16, and a note number of 200 becomes 127.
            e.srcKind = std::clamp (readInt (map, "srcKind", 0), 0, 3);
            e.channel = std::clamp (readInt (map, "channel", 0), 0, 16);
            e.number = std::clamp (readInt (map, "number", 0), 0, 127);
            e.inverted = readBool (map, "inverted", false);
            // The target is taken over without clamping. An unknown kind ends in the default cases
            // when MIDI arrives, and findStemRT checks the stem index against the list at that
            // time.
            e.target = target;
        }
    }

    {
        const juce::SpinLock::ScopedLockType sl (lock);
        entries = loaded;
    }
    noteEdited();
}

//==============================================================================
void MidiMappingEngine::captureLearnRT (int srcKind, int number, int channelFilterNow) noexcept
{
    // The caller must hold the lock. Learning a control that already has a mapping reuses its
    // slot, so a target has its source replaced rather than gaining a second one, and its inverted
    // flag survives.
    MidiMappingEntry* slot = nullptr;
    for (auto& e : entries)
        if (e.active && e.target == learnTarget)
        {
            slot = &e;
            break;
        }

    if (slot == nullptr)
    {
        // No mapping for this target yet: take the first free slot and reset it, so nothing
        // remains of an earlier mapping.
        for (auto& e : entries)
            if (! e.active)
            {
                slot = &e;
                *slot = {};
                slot->active = true;
                slot->target = learnTarget;
                break;
            }
    }

    if (slot != nullptr) // a full table refuses the learn but still disarms
    {
        slot->srcKind = srcKind;
        // The channel filter in force at learning time becomes the entry's channel. With the
        // filter at 0 the mapping answers on all channels, whichever one the learned message came
        // in on.
        slot->channel = channelFilterNow;
        slot->number = number;
        // The history belongs to the previous source. If sawIntermediate stayed set, a button
        // learned after a knob would still be handled as a knob; -1 means no value has been seen.
        slot->lastValue = -1;
        slot->sawIntermediate = false;
        slot->lastPressMs = 0;
    }

    learnArmed = false;
    noteEdited();
}

// Resolves -1 to the selected stem and returns null for a missing or empty list or an index
// outside it, including a negative selection. The list element itself may be empty, so callers
// must test the result in every case.
template <typename StemListType>
StemSlot* MidiMappingEngine::findStemRT (const StemListType* stems, int stemIndex, int selectedStem) noexcept
{
    if (stems == nullptr || stems->empty())
        return nullptr;
    const int index = stemIndex == -1 ? selectedStem : stemIndex;
    if (index < 0 || (size_t) index >= stems->size())
        return nullptr;
    return (*stems)[(size_t) index].get();
}

template <typename StemListType>
void MidiMappingEngine::processMidiBufferRT (const juce::MidiBuffer& midi, const StemListType* stems, int selectedStem,
                                             std::atomic<float>& masterVolume, std::atomic<float>& masterTuningHz,
                                             std::atomic<bool>& hostSyncEnabled, std::atomic<bool>& previewPlay,
                                             std::atomic<bool>& rawBypass) noexcept
{
    if (midi.isEmpty())
        return;

    int filter = channelFilter.load();
    // A filter outside 0..16 would match no channel and silence all mappings, so it counts as 0,
    // which lets every channel through.
    if (filter < 0 || filter > 16)
        filter = 0;
    // One time stamp serves the whole buffer. A press and release inside the same buffer thus
    // count as held for 0 ms.
    const uint32_t now = juce::Time::getMillisecondCounter();

    const juce::SpinLock::ScopedTryLockType tryLock (lock);
    if (! tryLock.isLocked())
        return; // the message thread is editing: this buffer is lost for mapping and learning

    auto discrete = [&] (const MidiTarget& t, bool on, bool fromButton)
    {
        applyDiscreteStateOrStepRT (t, on, fromButton, stems, selectedStem, masterTuningHz, hostSyncEnabled,
                                    previewPlay, rawBypass);
    };
    auto continuous = [&] (const MidiTarget& t, float x)
    {
        applyContinuousValueRT (t, stems, selectedStem, masterVolume, x);
    };

    bool delivered = false;

    for (const auto meta : midi)
    {
        const auto msg = decode (meta);
        using Type = ChannelMessage::Type;
        if (msg.type == Type::Other)
            continue;
        if (filter != 0 && msg.channel != filter)
            continue;
        if (msg.type == Type::Controller && msg.data1 > 119)
            continue; // channel-mode messages (all notes off, reset, ...)

        // Counts messages that pass the filter, mapped or not, so activity shows even before a
        // mapping exists.
        if (msg.type != Type::NoteOff)
            ++activityCount;

        // Learning comes before delivery, so the captured message also drives its new mapping in
        // the loop below. Capture disarms, which is why later messages of the same buffer are not
        // learned over it.
        if (learnMode.load() && learnArmed && learnTarget.kind != (int) MidiTargetKind::None)
        {
            if (msg.type == Type::Controller)
                captureLearnRT (static_cast<int> (MidiSourceKind::Cc), std::clamp (msg.data1, 0, 127), filter);
            else if (msg.type == Type::NoteOn)
            {
                // For the target key any note should count, so the keyboard as a whole becomes the
                // source and the number is left at 0. Other targets are tied to the one note
                // played.
                if (learnTarget.kind == kindOf (MidiTargetKind::TargetKey))
                    captureLearnRT (static_cast<int> (MidiSourceKind::KeyboardPitch), 0, filter);
                else
                    captureLearnRT (static_cast<int> (MidiSourceKind::Note), std::clamp (msg.data1, 0, 127), filter);
            }
            else if (msg.type == Type::PitchWheel)
                captureLearnRT (static_cast<int> (MidiSourceKind::PitchBend), 0, filter);
            // a note-off captures nothing and leaves the engine armed
        }

        // The loop does not stop at the first match: one controller can drive several targets.
        for (auto& e : entries)
        {
            if (! e.active)
                continue;
            if (e.channel >= 1 && e.channel <= 16 && e.channel != msg.channel)
                continue;

            switch (static_cast<MidiSourceKind> (e.srcKind))
            {
                case MidiSourceKind::Cc:
                {
                    if (msg.type != Type::Controller || msg.data1 != e.number)
                        break;
                    const int v = std::clamp (msg.data2, 0, 127);
                    // Tells knobs from buttons. A controller that has sent just 0 and 127 is
                    // handled as a button; one value in between marks it as a knob until the
                    // source is learned again or the entry is replaced.
                    if (v >= 1 && v <= 126)
                        e.sawIntermediate = true;
                    float x = (float) v / 127.0f;
                    if (e.inverted)
                        x = 1.0f - x;

                    if (isMidiContinuousKind (e.target.kind))
                    {
                        continuous (e.target, x);
                    }
                    else if (e.sawIntermediate)
                    {
                        // a knob hands on its side of 64 at each crossing, judged on the raw values
                        const bool sameSide = e.lastValue >= 0 && ((v < 64) == (e.lastValue < 64));
                        // Values 60, 70, 80, 50 deliver off, on, nothing, off: the first has no
                        // earlier side to match, and 80 stays on the side of 70. The split agrees
                        // with x, as 63 / 127 is below 0.5 and 64 / 127 above it. Inverting swaps
                        // what is delivered but not where the crossing lies.
                        if (! sameSide)
                            discrete (e.target, x >= 0.5f, false);
                    }
                    else if (v >= 64 && e.lastValue <= 63)
                    {
                        // An earlier value of -1 also passes the test, so the first press after
                        // learning or loading counts. The time is kept for the release to measure
                        // the hold.
                        e.lastPressMs = now;
                        discrete (e.target, true, true);
                    }
                    else if (v < 64 && e.lastValue >= 64)
                    {
                        // a long hold makes a momentary switch: the release switches back
                        if (now - e.lastPressMs >= buttonHoldMs)
                            discrete (e.target, false, true);
                    }
                    // Updated after the tests, which compare with the previous value. The raw
                    // value is stored, so inverting a mapping later does not look like a crossing.
                    e.lastValue = v;
                    delivered = true;
                    break;
                }
                case MidiSourceKind::PitchBend:
                {
                    if (msg.type != Type::PitchWheel)
                        break;
                    // Scales 14 bits to 0..1. The resting value 8192 gives just over 0.5, so a
                    // released wheel sets the target to about its middle.
                    float x = (float) std::clamp (msg.bend, 0, 16383) / 16383.0f;
                    if (e.inverted)
                        x = 1.0f - x;
                    continuous (e.target, x);
                    delivered = true;
                    break;
                }
                case MidiSourceKind::KeyboardPitch:
                {
                    if (msg.type != Type::NoteOn)
                        break;
                    // Keeps the pitch class and drops the octave: note 60 gives 0 and note 69
                    // gives 9. Without a stem to write to, the note is ignored.
                    if (auto* stem = findStemRT (stems, e.target.stem, selectedStem))
                        stem->targetKey.store (std::clamp (msg.data1, 0, 127) % 12);
                    delivered = true;
                    break;
                }
                case MidiSourceKind::Note:
                {
                    if (msg.type != Type::NoteOn || msg.data1 != e.number)
                        break;
                    if (isMidiNoteContinuousKind (e.target.kind))
                    {
                        // For a position target, velocity is the value: a velocity of 127 gives 1,
                        // or 0 when inverted.
                        float x = (float) std::clamp (msg.data2, 0, 127) / 127.0f;
                        if (e.inverted)
                            x = 1.0f - x;
                        continuous (e.target, x);
                    }
                    else
                    {
                        // A note acts as a button press, so a switch toggles on each note-on.
                        // Note-offs are not delivered, so holding a key does not make a momentary
                        // switch as a held controller button does.
                        discrete (e.target, true, true);
                    }
                    delivered = true;
                    break;
                }
                default:
                    break;
            }
        }
    }

    // Bumped at most once per buffer, and without editVersion, so moving a knob does not make the
    // message thread copy the table again.
    if (delivered)
        ++version;
}

template <typename StemListType>
void MidiMappingEngine::applyContinuousValueRT (const MidiTarget& target, const StemListType* stems, int selectedStem,
                                                std::atomic<float>& masterVolume, float x) noexcept
{
    x = clamp01 (x); // NaN becomes 0: nothing non-finite reaches an atomic

    switch (static_cast<MidiTargetKind> (target.kind))
    {
        // Targets outside the stems are handled first, so they work with no stem loaded or
        // selected. Tempo is left as a normalised value for another part to collect; a newer value
        // overwrites one still waiting.
        case MidiTargetKind::MasterTempo:  pendingBpmNorm.store (x); return;
        case MidiTargetKind::MasterVolume: masterVolume.store (sessionrow::masterVolume.fromNormalised (x)); return;
        case MidiTargetKind::LoopMode:
        case MidiTargetKind::RegionStart:
        case MidiTargetKind::RegionEnd:
        case MidiTargetKind::PlayheadPosition:
        case MidiTargetKind::StemParameter:
        case MidiTargetKind::TargetKey:
            break;
        default:
            return;
    }

    auto* stem = findStemRT (stems, target.stem, selectedStem);
    if (stem == nullptr)
        return;

    switch (static_cast<MidiTargetKind> (target.kind))
    {
        case MidiTargetKind::LoopMode:
            // Spreads the range over modes 0 to 4, with half-width zones at both ends: controller
            // value 15 gives 0.47 and mode 0, value 16 gives 0.50 and mode 1, value 127 gives mode
            // 4.
            stem->loopMode.store (roundHalfAway (4.0 * x));
            break;
        case MidiTargetKind::RegionStart:
        {
            const float end = finiteOr (stem->regionEnd.load(), 1.0f);
            // The start stops 0.02 short of the end instead of pushing it: with the end at 0.5, x
            // = 0.9 gives 0.48. The inner max keeps the limit from going below 0 when the end lies
            // near the beginning.
            stem->regionStart.store (std::min (x, std::max (end - 0.02f, 0.0f)));
            break;
        }
        case MidiTargetKind::RegionEnd:
        {
            const float start = finiteOr (stem->regionStart.load(), 0.0f);
            // Mirrors the start: with the start at 0.5, x = 0.1 gives 0.52. The inner min keeps
            // the limit at 1 when the start lies above 0.98.
            stem->regionEnd.store (std::max (x, std::min (start + 0.02f, 1.0f)));
            break;
        }
        case MidiTargetKind::PlayheadPosition:
        {
            const float start = finiteOr (stem->regionStart.load(), 0.0f);
            const float end = finiteOr (stem->regionEnd.load(), 1.0f);
            // The position is relative to the region: from 0.2 to 0.6, x = 0.5 lands at 0.4. A
            // span below 0.015, or an end before the start, is widened to 0.015 so the playhead
            // never runs backwards as x rises.
            stem->setPlayheadNormalized (start + x * (std::max (end, start + 0.015f) - start));
            break;
        }
        case MidiTargetKind::StemParameter:
            // A mapping with an unknown parameter id is ignored here. The same id selects the
            // field and the conversion from 0..1, so both must agree on it.
            if (auto* field = stemParameterField (*stem, target.sub))
                field->store (trackModFieldFromBase (target.sub, x));
            break;
        case MidiTargetKind::TargetKey:
        {
            // Thirteen steps: 0 stores -1 and 1 to 12 store keys 0 to 11. So x = 0.5 gives step 6
            // and key 5, and x = 1 gives key 11.
            const int k = roundHalfAway (12.0 * x);
            stem->targetKey.store (k == 0 ? -1 : std::min (k - 1, 11));
            break;
        }
        default:
            break;
    }
}

template <typename StemListType>
void MidiMappingEngine::applyDiscreteStateOrStepRT (const MidiTarget& target, bool on, bool fromButton,
                                                    const StemListType* stems, int selectedStem,
                                                    std::atomic<float>& masterTuningHz, std::atomic<bool>& hostSyncEnabled,
                                                    std::atomic<bool>& previewPlay, std::atomic<bool>& rawBypass) noexcept
{
    // Commands and steps fire on a knob's upward crossing, a button press or a note. A button
    // release never fires them: only switches (and the tuning) act on release, so that a long
    // hold works as a momentary switch without running a command twice.
    const bool fires = on;

    // Bits are merged into those already waiting, so different commands do not displace one
    // another. The same command posted twice before it is collected counts once.
    auto post = [this] (int bit) { pendingCommands.fetch_or (bit); };

    switch (static_cast<MidiTargetKind> (target.kind))
    {
        case MidiTargetKind::TransportToggle:  if (fires) post (midiCommandBits::transportToggle); return;
        case MidiTargetKind::TransportPlay:    if (fires) post (midiCommandBits::transportPlay); return;
        case MidiTargetKind::TransportPause:   if (fires) post (midiCommandBits::transportPause); return;
        case MidiTargetKind::TransportStop:    if (fires) post (midiCommandBits::transportStop); return;
        case MidiTargetKind::WavRecord:        if (fires) post (midiCommandBits::wavRecord); return;
        case MidiTargetKind::RandomizeTrigger: if (fires) post (midiCommandBits::randomize); return;
        case MidiTargetKind::TapTempo:         if (fires) post (midiCommandBits::tapTempo); return;
        // Switches get every delivery, releases included: a button toggles again after a long
        // hold, while a knob writes its side and can repeat it without effect.
        case MidiTargetKind::HostSync:         applySwitch (hostSyncEnabled, on, fromButton); return;
        case MidiTargetKind::PreviewPlay:      applySwitch (previewPlay, on, fromButton); return;
        case MidiTargetKind::RawBypass:        applySwitch (rawBypass, on, fromButton); return;
        case MidiTargetKind::TuningReference:
            // A button swaps between the default and the alternate tuning, and any other current
            // value goes to the alternate. A knob's side picks the tuning directly.
            if (fromButton)
                masterTuningHz.store (sessionrow::isAlternateTuning (masterTuningHz.load()) ? sessionrow::masterTuningHz.defaultValue
                                                                                            : sessionrow::alternateTuningHz);
            else
                masterTuningHz.store (on ? sessionrow::alternateTuningHz : sessionrow::masterTuningHz.defaultValue);
            return;
        case MidiTargetKind::SelectStem:
            // Selecting "the selected stem" would change nothing, so -1 is dropped.
            if (fires && target.stem >= 0)
                pendingSelectStem.store (target.stem);
            return;
        case MidiTargetKind::RandomizeModule:
            if (fires)
            {
                // Stem and module are stored before the bit is posted, so a reader that sees the
                // bit also finds its arguments. Posting first could pair the command with the
                // values of an earlier request. A stem of -1 is passed on unresolved.
                pendingRandomizeStem.store (target.stem);
                pendingRandomizeModule.store (target.sub);
                post (midiCommandBits::randomizeModule);
            }
            return;
        case MidiTargetKind::StemMute:
        case MidiTargetKind::StemSolo:
        case MidiTargetKind::LoopMode:
        case MidiTargetKind::ModulePower:
        case MidiTargetKind::TargetKey:
        case MidiTargetKind::OctaveDown:
        case MidiTargetKind::OctaveUp:
        case MidiTargetKind::FilterModeSelect:
        case MidiTargetKind::AdsrTargetSelect:
        case MidiTargetKind::NoiseTypeSelect:
        case MidiTargetKind::NoiseBypassFx:
        case MidiTargetKind::GrainTempoSync:
            break;
        default:
            return;
    }

    auto* stem = findStemRT (stems, target.stem, selectedStem);
    if (stem == nullptr)
        return;

    switch (static_cast<MidiTargetKind> (target.kind))
    {
        case MidiTargetKind::StemMute:       applySwitch (stem->muted, on, fromButton); break;
        case MidiTargetKind::StemSolo:       applySwitch (stem->soloed, on, fromButton); break;
        case MidiTargetKind::NoiseBypassFx:  applySwitch (stem->noiseBypassFx, on, fromButton); break;
        case MidiTargetKind::GrainTempoSync: applySwitch (stem->grainTempoSync, on, fromButton); break;
        case MidiTargetKind::ModulePower:
        {
            // The clamp comes before the cast because target.sub may come from a state file; it
            // keeps the module number within 0..6.
            const auto module = static_cast<RackModuleType> (std::clamp (target.sub, 0, 6));
            stem->setModuleEnabled (module, fromButton ? ! stem->isModuleEnabled (module) : on);
            break;
        }
        case MidiTargetKind::LoopMode:
            if (fires)
                stem->loopMode.store ((std::clamp (stem->loopMode.load(), 0, 4) + 1) % 5);
            break;
        case MidiTargetKind::TargetKey:
            if (fires)
            {
                const int key = std::clamp (stem->targetKey.load(), -1, 11);
                // Cycles through -1, 0 to 11 and back to -1, the same set of values a controller
                // can reach.
                stem->targetKey.store (key >= 11 ? -1 : key + 1);
            }
            break;
        case MidiTargetKind::OctaveDown:
            if (fires)
            {
                const int oct = stem->octave.load();
                // Stops at -2 instead of wrapping: 0 goes to -1, then -2, and stays there.
                stem->octave.store (oct < 0 ? -2 : oct - 1);
            }
            break;
        case MidiTargetKind::OctaveUp:
            if (fires)
            {
                const int oct = stem->octave.load();
                // Stops at 2 in the same way: 0 goes to 1, then 2, and stays there.
                stem->octave.store (oct >= 1 ? 2 : oct + 1);
            }
            break;
        case MidiTargetKind::FilterModeSelect:
            if (fires)
                stem->filterMode.store (std::clamp (target.sub, 0, 2));
            break;
        case MidiTargetKind::AdsrTargetSelect:
            if (fires)
                stem->adsrTarget.store (target.sub > 0 ? 1 : 0);
            break;
        case MidiTargetKind::NoiseTypeSelect:
            if (fires)
                stem->noiseType.store (std::clamp (target.sub, 0, 3));
            break;
        default:
            break;
    }
}

// The program's one stem list type.
template void MidiMappingEngine::processMidiBufferRT<MidiMappingEngine::StemList> (
    const juce::MidiBuffer&, const StemList*, int, std::atomic<float>&, std::atomic<float>&,
    std::atomic<bool>&, std::atomic<bool>&, std::atomic<bool>&) noexcept;
// The template bodies live in this .cpp, so they must be instantiated here for callers in other
// source files to link. A change to a signature has to be repeated in these lines.
template void MidiMappingEngine::applyContinuousValueRT<MidiMappingEngine::StemList> (
    const MidiTarget&, const StemList*, int, std::atomic<float>&, float) noexcept;
template void MidiMappingEngine::applyDiscreteStateOrStepRT<MidiMappingEngine::StemList> (
    const MidiTarget&, bool, bool, const StemList*, int, std::atomic<float>&, std::atomic<bool>&,
    std::atomic<bool>&, std::atomic<bool>&) noexcept;

} // namespace velun
