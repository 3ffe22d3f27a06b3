#pragma once
// The Creative FX card's body: the effect slots of the selected track as pods, two a row, with
// the chain menu and "+ ADD FX" above them. The card's pointer and paint code lives in
// EffectsRackPods.cpp (members of RackModuleCard); the menus and slot edits below are free
// functions so they can be driven without a window. Message thread; every edit is a run of
// separate atomic stores into the stem (the audio thread reads them at its next block).

#include "engine/fx/EffectTables.h"

#include <juce_gui_basics/juce_gui_basics.h>

namespace velun
{

class StemSlot;

/** Menu ids of the effect selector are 100 + EffectType. */
constexpr int effectSelectorIdBase = 100;
/** The chain menu's item that zeroes every slot amount; chains are row + 1. */
constexpr int zeroAllFxAmountsId = 99;

/** Appends one sub-menu per effect category (in the selector's category order), each listing its
    effects in EffectType order, `current` ticked. */
void populateEffectSelectorMenu (juce::PopupMenu& menu, EffectType current);

/** The "FX PRESETS" menu: the curated chains by chain category, then "Zero All FX Amounts". */
juce::PopupMenu buildFxPresetsMenu();

/** Carries out a chain-menu result on `stem`: a chain replaces slots 0..3, 99 zeroes all eight
    amounts; false (and nothing changed) for 0 or less or an id that is no item. */
bool applyFxPresetsMenuResult (StemSlot& stem, int result);

/** Stores an effect-selector result as slot `slot`'s effect (its amount and LFO stay); false for
    a result that names no effect or a slot outside 0..7. */
bool applyEffectSelectorResult (StemSlot& stem, int slot, int result);

/** What the MIDI-learn menu calls slot `slot`'s amount: "FX Slot 2 (Blossom)" for slot 1. */
juce::String getEffectsRackLearnLabel (const StemSlot& stem, int slot);

/** Appends a slot holding the lowest effect the slots before it do not use, at amount 0;
    false when the rack already has eight. */
bool addEffectsRackSlot (StemSlot& stem);

/** Removes slot `slot`: the slots after it, with their LFO settings, move down by one; the freed
    last slot is silenced and its LFO switched off. False with fewer than two slots or a slot
    outside the rack. */
bool removeEffectsRackSlot (StemSlot& stem, int slot);

} // namespace velun
