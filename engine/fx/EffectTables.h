/*
 * Ties each effect's enum value to its row in a constexpr table, so that a plain integer becomes a
 * valid row index once clampEffectType has limited it. A compile-time walk over the table stops
 * the build when a row and its enum value disagree. The curated chains name effects by the same
 * enum, so they rest on that numbering too. The accessors hand out references to static constant
 * data, which stay valid for the whole program and need no setup call first.
 */
#pragma once
// The two constant tables the rack engine and the window share: the 22 effects with their names,
// categories and colours, and the 22 curated four-effect chains. Usable from any thread.
#include <array>
#include <cstddef>
#include <cstdint>

namespace velun
{
/** The rack's effects. The value indexes the metadata table and the rack's per-effect amounts. */
enum class EffectType : int32_t
{
    // The values run from 0 without gaps because each doubles as an index. Inserting one in the
    // middle would shift those after it, and an integer kept under the old numbering would then
    // select another effect; a new effect belongs at the end.
    Noir = 0,
    Blossom = 1,
    Mist = 2,
    Drift = 3,
    HaloShimmer = 4,
    SubAbyss = 5,
    FreezePad = 6,
    WornTape = 7,
    CinemaReel = 8,
    Ensemble = 9,
    PrismPhaser = 10,
    PulseGate = 11,
    Crystals = 12,
    DuskSwell = 13,
    NebulaCloud = 14,
    HarmonicBloom = 15,
    LeslieOrbit = 16,
    Polyrhythm = 17,
    TranceStepper = 18,
    SidechainPump = 19,
    BouncingBall = 20,
    MicroStutter = 21
};

// Sizes the metadata table and, through maxEffectType, sets the clamp's upper limit; the enum does
// not supply it. Raised to 23 without a new row, the extra element would be zero-filled and fail
// the check below. An enum value added without raising it still compiles, but clampEffectType (22)
// would keep returning MicroStutter.
constexpr int numEffectTypes = 22;

/** The highest effect value a stored slot type may hold; every reader limits to it, so a table
    that grows by one effect is read whole, never as its last effect but one. */
constexpr int maxEffectType = numEffectTypes - 1;

/** Any integer as an effect: below 0 gives the first effect, above the last the last one. */
constexpr EffectType clampEffectType (int value) noexcept
{
    // Limits before the cast, because the enum's fixed underlying type would accept any int32_t
    // and carry it past the table's end. -3 gives 0 (Noir), 13 stays DuskSwell, 40 gives 21
    // (MicroStutter).
    return static_cast<EffectType> (value < 0 ? 0 : (value > maxEffectType ? maxEffectType : value));
}

struct EffectMetadata
{
    // Repeats the row's own index, which gives the compile-time check something to compare.
    EffectType type;
    const char* name;
    // Spelled exactly as in getEffectCategories; no compile-time check covers this. Match by
    // content, not by pointer, since equal literals need not share an address.
    const char* category;
    // The top byte is alpha, FF (opaque) in every row: 0xFFE88846 is red E8, green 88, blue 46. A
    // value written with six digits would have alpha 0 and be fully transparent.
    uint32_t colour; // ARGB
};

/** The effect categories in the order the effect selector lists them. */
inline const std::array<const char*, 5>& getEffectCategories() noexcept
{
    static constexpr std::array<const char*, 5> categories {
        "Space & Ethereal", "Rhythmic & Pulse", "Motion & Color", "Tone & Lo-Fi", "Experimental"
    };
    return categories;
}

/** All 22 effects in EffectType order. */
inline constexpr std::array<EffectMetadata, numEffectTypes> effectsMetadata { {
    { EffectType::Noir,          "Noir",           "Tone & Lo-Fi",     0xFFE88846u },
    { EffectType::Blossom,       "Blossom",        "Space & Ethereal", 0xFF4AB878u },
    { EffectType::Mist,          "Mist",           "Space & Ethereal", 0xFF64B5F6u },
    { EffectType::Drift,         "Drift",          "Space & Ethereal", 0xFF5CE1E6u },
    { EffectType::HaloShimmer,   "Halo Shimmer",   "Space & Ethereal", 0xFFD982FFu },
    { EffectType::SubAbyss,      "Sub Abyss",      "Space & Ethereal", 0xFF5C6BC0u },
    { EffectType::FreezePad,     "Freeze Pad",     "Space & Ethereal", 0xFF4DD0E1u },
    { EffectType::WornTape,      "Worn Tape",      "Tone & Lo-Fi",     0xFFFFB74Du },
    { EffectType::CinemaReel,    "Cinema Reel",    "Tone & Lo-Fi",     0xFFFF8A65u },
    { EffectType::Ensemble,      "Ensemble",       "Motion & Color",   0xFF81C784u },
    { EffectType::PrismPhaser,   "Prism Phaser",   "Motion & Color",   0xFFBA68C8u },
    { EffectType::PulseGate,     "Pulse Gate",     "Rhythmic & Pulse", 0xFF4DB6ACu },
    { EffectType::Crystals,      "Crystals",       "Experimental",     0xFF7986CBu },
    { EffectType::DuskSwell,     "Dusk Swell",     "Experimental",     0xFFA1887Fu },
    { EffectType::NebulaCloud,   "Nebula Cloud",   "Space & Ethereal", 0xFF5C9CE6u },
    { EffectType::HarmonicBloom, "Harmonic Bloom", "Experimental",     0xFFF06292u },
    { EffectType::LeslieOrbit,   "Leslie Orbit",   "Motion & Color",   0xFF29B6F6u },
    { EffectType::Polyrhythm,    "Polyrhythm",     "Rhythmic & Pulse", 0xFF26C6DAu },
    { EffectType::TranceStepper, "Trance Stepper", "Rhythmic & Pulse", 0xFF66BB6Au },
    { EffectType::SidechainPump, "Sidechain Pump", "Rhythmic & Pulse", 0xFFFF7043u },
    { EffectType::BouncingBall,  "Bouncing Ball",  "Rhythmic & Pulse", 0xFFFFCA28u },
    { EffectType::MicroStutter,  "Micro Stutter",  "Rhythmic & Pulse", 0xFFAB47BCu },
} };

inline const std::array<EffectMetadata, numEffectTypes>& getAllEffectsMetadata() noexcept { return effectsMetadata; }

namespace detail
{
constexpr bool effectTableFollowsTheEnum() noexcept
{
    // Compares each row's type with its position. With the Blossom and Mist rows swapped, i = 1
    // would find 2 and return false; a missing last row would leave type 0 at i = 21 and fail as
    // well.
    for (int i = 0; i < numEffectTypes; ++i)
        if (static_cast<int> (effectsMetadata[(std::size_t) i].type) != i)
            return false;
    return true;
}
} // namespace detail

// Covers the type column only: a name, category or colour placed in the wrong row still compiles.
static_assert (detail::effectTableFollowsTheEnum(), "the effect table lists every EffectType once, in order");

/** One curated chain. Its category groups the chain menu and is not an effect category. */
struct FxRackPreset
{
    struct Slot
    {
        EffectType effect;
        // Lies between 0.36 and 0.82 in the table, well above the 0.0005 at which effects such as
        // the chorus start to run.
        float amount;
    };

    const char* name;
    const char* category;
    // The number of slots in use, at most the array's 4. A shorter chain's remaining slots would
    // be zero-filled and read as Noir at amount 0, so readers have to stop at this count.
    int32_t slotCount;
    Slot slots[4];
};

// Equal to numEffectTypes only by coincidence; the two change independently. It has to match the
// rows below: one too high compiles, but leaves a last chain with a null name and no slots.
constexpr int numFxRackPresets = 22;

inline const std::array<FxRackPreset, numFxRackPresets>& getFxRackPresets() noexcept
{
    using E = EffectType;
    // Rows of one category share one of these four pointers.
    static constexpr const char* ambient = "Ambient & Ethereal";
    static constexpr const char* rhythmic = "Rhythmic & Pulsing";
    static constexpr const char* creative = "Creative & Experimental";
    static constexpr const char* cinema = "Cinema & Lo-Fi";

    // Rows of a category stand together: 7 ambient, 8 rhythmic, 4 creative, 3 cinema. No chain
    // names an effect twice, which matters because the rack keeps its amounts per effect, not per
    // slot.
    static constexpr std::array<FxRackPreset, numFxRackPresets> table { {
        { "Shimmer Choir",      ambient,  4, { { E::Mist, 0.55f },          { E::Ensemble, 0.50f },      { E::HaloShimmer, 0.68f },   { E::Blossom, 0.78f } } },
        { "Deep Nebula",        ambient,  4, { { E::NebulaCloud, 0.76f },   { E::Mist, 0.58f },          { E::SubAbyss, 0.42f },      { E::Blossom, 0.82f } } },
        { "Fifth Horizon",      ambient,  4, { { E::HarmonicBloom, 0.70f }, { E::DuskSwell, 0.52f },     { E::Drift, 0.46f },         { E::Blossom, 0.74f } } },
        { "Frozen Cathedral",   ambient,  4, { { E::FreezePad, 0.70f },     { E::HaloShimmer, 0.54f },   { E::NebulaCloud, 0.60f },   { E::Blossom, 0.80f } } },
        { "Oceanic Breath",     ambient,  4, { { E::DuskSwell, 0.74f },     { E::Mist, 0.62f },          { E::Ensemble, 0.48f },      { E::Blossom, 0.68f } } },
        { "Chamber Ensemble",   ambient,  4, { { E::Ensemble, 0.64f },      { E::Drift, 0.42f },         { E::Mist, 0.42f },          { E::Blossom, 0.58f } } },
        { "Midnight Velvet",    ambient,  4, { { E::Noir, 0.64f },          { E::SubAbyss, 0.56f },      { E::NebulaCloud, 0.62f },   { E::Blossom, 0.72f } } },
        { "Polyrhythm Arps",    rhythmic, 4, { { E::Polyrhythm, 0.78f },    { E::Drift, 0.52f },         { E::Ensemble, 0.38f },      { E::Blossom, 0.54f } } },
        { "Berlin Stepper",     rhythmic, 4, { { E::TranceStepper, 0.80f }, { E::Drift, 0.56f },         { E::SubAbyss, 0.40f },      { E::Mist, 0.44f } } },
        { "Sidechain Horizon",  rhythmic, 4, { { E::SidechainPump, 0.78f }, { E::NebulaCloud, 0.64f },   { E::HaloShimmer, 0.48f },   { E::Blossom, 0.66f } } },
        { "Bouncing Droplets",  rhythmic, 4, { { E::BouncingBall, 0.76f },  { E::Crystals, 0.46f },      { E::PrismPhaser, 0.36f },   { E::Blossom, 0.52f } } },
        { "Glitch Weaver",      rhythmic, 4, { { E::MicroStutter, 0.72f },  { E::Polyrhythm, 0.50f },    { E::Drift, 0.44f },         { E::Mist, 0.48f } } },
        { "Hypnotic Chopper",   rhythmic, 4, { { E::PulseGate, 0.78f },     { E::PrismPhaser, 0.54f },   { E::Drift, 0.50f },         { E::Blossom, 0.58f } } },
        { "Tectonic Pulse",     rhythmic, 4, { { E::SubAbyss, 0.68f },      { E::SidechainPump, 0.74f }, { E::TranceStepper, 0.58f }, { E::Noir, 0.42f } } },
        { "Sub Horizon",        rhythmic, 4, { { E::SubAbyss, 0.72f },      { E::Noir, 0.45f },          { E::PulseGate, 0.52f },     { E::Blossom, 0.64f } } },
        { "Crystal Portal",     creative, 4, { { E::Crystals, 0.72f },      { E::PrismPhaser, 0.54f },   { E::HaloShimmer, 0.50f },   { E::FreezePad, 0.48f } } },
        { "Leslie Sky",         creative, 4, { { E::LeslieOrbit, 0.74f },   { E::HarmonicBloom, 0.56f }, { E::Mist, 0.46f },          { E::Blossom, 0.62f } } },
        { "Reverse Prism",      creative, 4, { { E::Crystals, 0.68f },      { E::BouncingBall, 0.58f },  { E::PrismPhaser, 0.60f },   { E::NebulaCloud, 0.54f } } },
        { "Time Fracture",      creative, 4, { { E::MicroStutter, 0.68f },  { E::FreezePad, 0.56f },     { E::HarmonicBloom, 0.54f }, { E::Drift, 0.48f } } },
        { "Dark Cinema",        cinema,   4, { { E::DuskSwell, 0.55f },     { E::Noir, 0.52f },          { E::Drift, 0.45f },         { E::Blossom, 0.68f } } },
        { "Worn 16mm Reel",     cinema,   4, { { E::WornTape, 0.62f },      { E::CinemaReel, 0.54f },    { E::Noir, 0.38f },          { E::Drift, 0.40f } } },
        { "Forgotten Cassette", cinema,   4, { { E::WornTape, 0.74f },      { E::LeslieOrbit, 0.42f },   { E::DuskSwell, 0.48f },     { E::Mist, 0.56f } } },
    } };
    return table;
}

/** One slot as the rack receives it: the effect and its amount after modulation. */
struct FxSlotParam
{
    // The enum has no "none" value, so a default slot names a real effect and only its amount of 0
    // sets it apart.
    EffectType type = EffectType::Noir;
    float amount = 0.0f;
};

} // namespace velun
