/*
 * Holds the expected side of the factory preset tests as two literal tables. They are tied by
 * position: a track's snapshot number is the index of its row in the master table, and the tracks
 * of a snapshot stand in loading order. Each accessor builds its table on the first call and hands
 * out a reference to that one constant copy. A change to the factory content needs the same change
 * made here by hand, or the comparison in the tests fails.
 */
#pragma once
// What every factory snapshot must load, written out independently of the table in content/:
// per track the file, name, loop and region, pitch, mix (with the input gain that levels the
// snapshot), filter mode, grain sync, the four effects, the noise and the LFOs; per snapshot the
// master row.

#include <array>
#include <vector>

namespace velun::test
{

// Filled by position: { 19, 0, 0.16f, 0.28f, false } is target 19, shape 0, rate 0.16, depth 0.28,
// sync off.
struct ExpectedLfo
{
    // target is also the LFO's index in a StemSlot's lfos array: the first track of snapshot 3
    // lists 19 and 1, and applying it enables lfos[19] and lfos[1]. With one array entry per
    // target, a track cannot hold two LFOs on the same one.
    int target, shape;
    float rate, depth;
    // Rows with sync on give rate in ninths: 0.1111111 is 1/9, 0.2222222 is 2/9 and 0.3333333 is
    // 3/9.
    bool sync;
};

// The rows fill this by position, so the field order is the column order of the table. A field
// inserted in the middle shifts the values after it, and two neighbouring floats can change places
// without a compile error; a field added at the end is zero or false in rows that omit it.
struct ExpectedFactoryTrack
{
    // The index FactoryPresets::buildPresetStems takes, 0 to 17. Snapshots 4, 7, 8 and 11 have
    // three rows and the other fourteen have four, 68 in all.
    int snapshot;
    // Compared with the configuration's id. Tracks may share a file: file 5 is used by snapshot 0
    // at octave -1 and by snapshot 1 at octave 0.
    int fileId;
    const char* name;
    int loopMode;
    float regionStart, regionEnd;
    // targetKey counts semitones up from C, so 2 is D. In each row it is either -1 or the keyRoot
    // of the snapshot's master row: snapshot 3 has keyRoot 2 and its tracks hold 2, 2, 2 and -1.
    // Moving a snapshot to another key means changing both tables.
    int octave, targetKey;
    // The gain is in decibels and brings a snapshot towards the loudness of snapshot 0, whose own
    // tracks have 0 dB; the three tracks of snapshot 7 have 10.5 dB each. The range test lets
    // volume reach 1.25 and dryWet 1.
    float volume, inputGainDb, dryWet;
    int filterMode;
    bool grainSync;
    // The speed s encodes a row number, 9 (s + 1) / 2: 0.7777778 is row 8, 0.3333334 is row 6 and
    // -0.1111111 is row 4. With grainSync off the column holds 0 as a filler, not the track's real
    // speed, which is -0.34 for the first track of snapshot 0.
    float syncedSpeed;            // grainSpeed when grainSync is on
    // The position is the slot, so the same numbers in another order are another chain. 0 is an
    // effect like the others, not an empty slot: the second track of snapshot 0 uses type 0 with
    // an amount of 0.16.
    std::array<int, 4> effects;   // EffectType numbers of FX slots 0..3
    // Where this is false the noise columns after it are the same in each row: type 1, noisePastFx
    // true, then 0.32, 0.3, 0.62 and 0.24.
    bool noiseOn;
    int noiseType;
    bool noisePastFx;
    float noiseLevel, noiseCrackle, noiseCutoff, noiseShape;
    // Empty braces mean the track starts no LFO. A vector member keeps the table from being a
    // constexpr object, so it is built at run time.
    std::vector<ExpectedLfo> lfos;
};

// Gives the tracks sorted by snapshot and, within one, in loading order. A caller that filters on
// the snapshot field keeps that order, so swapping two rows of a snapshot counts as a wrong result
// in the order test.
inline const std::vector<ExpectedFactoryTrack>& expectedFactoryTracks()
{
    // Built once, on the first call, and shared by all files that include the header, because the
    // function is inline. The first row reads: snapshot 0, file 2, loop mode 1, region 0.06 to
    // 0.94, octave 0, key 4, volume 0.76, input gain 0 dB, dry/wet 0.92, filter mode 0, no grain
    // sync.
    static const std::vector<ExpectedFactoryTrack> tracks {
    { 0, 2, "Seraphim Choir", 1, 0.06f, 0.94f, 0, 4, 0.76f, 0.0f, 0.92f, 0, false, 0.0f, { 1, 4, 14, 2 }, false, 1, true, 0.32f, 0.3f, 0.62f, 0.24f, { { 6, 1, 0.18f, 0.28f, false }, { 19, 0, 0.14f, 0.2f, false } } },
    { 0, 0, "Warm Sanctuary Pad", 1, 0.08f, 0.92f, 0, 4, 0.68f, 0.0f, 1.0f, 0, false, 0.0f, { 1, 9, 3, 0 }, false, 1, true, 0.32f, 0.3f, 0.62f, 0.24f, { { 8, 1, 0.2f, 0.22f, false } } },
    { 0, 6, "Celestial Glass Halo", 0, 0.04f, 0.92f, 0, 4, 0.52f, 0.0f, 1.0f, 0, false, 0.0f, { 12, 1, 3, 4 }, false, 1, true, 0.32f, 0.3f, 0.62f, 0.24f, { { 14, 0, 0.22f, 0.26f, false } } },
    { 0, 5, "Pedal Cello Foundation", 1, 0.1f, 0.9f, -1, 4, 0.66f, 0.0f, 0.88f, 0, false, 0.0f, { 0, 1, 5, 2 }, false, 1, true, 0.32f, 0.3f, 0.62f, 0.24f, {  } },
    { 1, 1, "Intimate Felt Upright", 0, 0.0f, 0.98f, 0, 0, 0.8f, 4.5f, 0.64f, 0, false, 0.0f, { 7, 1, 13, 0 }, true, 0, true, 0.22f, 0.18f, 0.54f, 0.2f, { { 30, 1, 0.16f, 0.22f, false } } },
    { 1, 5, "Nocturne Cello Sighs", 1, 0.08f, 0.92f, 0, 0, 0.64f, 4.0f, 0.94f, 0, false, 0.0f, { 0, 2, 1, 7 }, false, 1, true, 0.32f, 0.3f, 0.62f, 0.24f, { { 19, 1, 0.15f, 0.24f, false } } },
    { 1, 8, "Muted Bell Overtones", 1, 0.05f, 0.9f, 0, 0, 0.48f, 4.0f, 1.0f, 0, false, 0.0f, { 3, 1, 7, 4 }, false, 1, true, 0.32f, 0.3f, 0.62f, 0.24f, {  } },
    { 1, 15, "Windowpane Rain & Vinyl", 1, 0.05f, 0.95f, 0, -1, 0.46f, 4.0f, 0.78f, 0, false, 0.0f, { 2, 0, 1, 7 }, false, 1, true, 0.32f, 0.3f, 0.62f, 0.24f, {  } },
    { 2, 6, "Arctic Ice Harmonics", 3, 0.18f, 0.86f, 0, 5, 0.74f, 6.5f, 1.0f, 0, false, 0.0f, { 6, 12, 14, 1 }, false, 1, true, 0.32f, 0.3f, 0.62f, 0.24f, { { 6, 1, 0.14f, 0.34f, false }, { 8, 0, 0.18f, 0.22f, false } } },
    { 2, 2, "Aurora Borealis Choir", 1, 0.12f, 0.88f, 0, 5, 0.66f, 6.5f, 1.0f, 2, false, 0.0f, { 4, 2, 1, 3 }, false, 1, true, 0.32f, 0.3f, 0.62f, 0.24f, { { 19, 0, 0.12f, 0.28f, false } } },
    { 2, 8, "Frost Shimmer Dust", 4, 0.06f, 0.92f, 1, 5, 0.46f, 6.5f, 1.0f, 1, false, 0.0f, { 12, 3, 14, 1 }, false, 1, true, 0.32f, 0.3f, 0.62f, 0.24f, {  } },
    { 2, 0, "Sub-Zero Horizon Bed", 1, 0.1f, 0.9f, -1, 5, 0.64f, 6.5f, 1.0f, 0, false, 0.0f, { 5, 1, 14, 2 }, false, 1, true, 0.32f, 0.3f, 0.62f, 0.24f, {  } },
    { 3, 4, "CS-80 Poly Brass", 1, 0.04f, 0.96f, 0, 2, 0.78f, 0.5f, 0.8f, 0, false, 0.0f, { 9, 1, 3, 0 }, false, 1, true, 0.32f, 0.3f, 0.62f, 0.24f, { { 19, 0, 0.16f, 0.28f, false }, { 1, 1, 0.22f, 0.08f, false } } },
    { 3, 0, "Tyrell Skyline Pad", 1, 0.08f, 0.92f, 0, 2, 0.66f, 0.0f, 1.0f, 0, false, 0.0f, { 14, 4, 1, 7 }, false, 1, true, 0.32f, 0.3f, 0.62f, 0.24f, { { 6, 1, 0.18f, 0.26f, false } } },
    { 3, 5, "Tectonic Sub Bass", 1, 0.1f, 0.88f, -1, 2, 0.7f, 1.5f, 0.9f, 0, false, 0.0f, { 5, 0, 1, 9 }, false, 1, true, 0.32f, 0.3f, 0.62f, 0.24f, {  } },
    { 3, 15, "Los Angeles 2049 Rain", 0, 0.04f, 0.96f, 0, -1, 0.42f, 0.0f, 0.85f, 0, false, 0.0f, { 1, 2, 3, 0 }, false, 1, true, 0.32f, 0.3f, 0.62f, 0.24f, {  } },
    { 4, 3, "Sunbleached Memory Harp", 1, 0.04f, 0.94f, 0, 7, 0.76f, 7.0f, 0.82f, 0, false, 0.0f, { 7, 15, 1, 3 }, true, 1, true, 0.26f, 0.32f, 0.58f, 0.22f, { { 5, 1, 0.18f, 0.3f, false } } },
    { 4, 1, "Nostalgic Tape Piano", 1, 0.05f, 0.92f, 0, 7, 0.68f, 7.0f, 0.86f, 0, false, 0.0f, { 7, 2, 0, 1 }, false, 1, true, 0.32f, 0.3f, 0.62f, 0.24f, { { 19, 1, 0.16f, 0.22f, false } } },
    { 4, 0, "Warm Horizon Glow", 1, 0.1f, 0.9f, 0, 7, 0.62f, 7.0f, 1.0f, 0, false, 0.0f, { 9, 1, 7, 13 }, false, 1, true, 0.32f, 0.3f, 0.62f, 0.24f, {  } },
    { 5, 5, "Bathyscaphe Sub Drone", 1, 0.08f, 0.92f, -1, 2, 0.76f, 1.0f, 0.95f, 0, false, 0.0f, { 5, 0, 13, 1 }, false, 1, true, 0.32f, 0.3f, 0.62f, 0.24f, { { 19, 0, 0.1f, 0.24f, false } } },
    { 5, 0, "Bioluminescent Current", 1, 0.1f, 0.9f, 0, 2, 0.68f, 0.0f, 1.0f, 2, false, 0.0f, { 2, 14, 10, 1 }, false, 1, true, 0.32f, 0.3f, 0.62f, 0.24f, { { 19, 1, 0.14f, 0.32f, false } } },
    { 5, 8, "Deep Sonar Pings", 4, 0.05f, 0.92f, 0, 2, 0.54f, 0.0f, 1.0f, 0, false, 0.0f, { 3, 13, 1, 0 }, false, 1, true, 0.32f, 0.3f, 0.62f, 0.24f, {  } },
    { 5, 9, "Hull Pressure Groan", 1, 0.14f, 0.86f, -1, -1, 0.38f, 0.0f, 1.0f, 0, false, 0.0f, { 0, 2, 1, 16 }, false, 1, true, 0.32f, 0.3f, 0.62f, 0.24f, {  } },
    { 6, 3, "432 Hz Sanctuary Harp", 1, 0.04f, 0.94f, 0, 9, 0.74f, 2.5f, 0.86f, 0, false, 0.0f, { 15, 1, 14, 3 }, false, 1, true, 0.32f, 0.3f, 0.62f, 0.24f, { { 6, 1, 0.15f, 0.28f, false } } },
    { 6, 2, "Harmonic Breath Choir", 1, 0.08f, 0.92f, 0, 9, 0.68f, 2.5f, 1.0f, 0, false, 0.0f, { 4, 1, 2, 9 }, false, 1, true, 0.32f, 0.3f, 0.62f, 0.24f, { { 19, 0, 0.12f, 0.22f, false } } },
    { 6, 8, "Singing Bowl Resonance", 3, 0.12f, 0.88f, 0, 9, 0.56f, 2.5f, 0.94f, 0, false, 0.0f, { 6, 15, 1, 14 }, false, 1, true, 0.32f, 0.3f, 0.62f, 0.24f, {  } },
    { 6, 0, "Grounding Earth Drone", 1, 0.1f, 0.9f, -1, 9, 0.62f, 2.5f, 1.0f, 0, false, 0.0f, { 1, 0, 5, 2 }, false, 1, true, 0.32f, 0.3f, 0.62f, 0.24f, {  } },
    { 7, 3, "Backwards Harp Prism", 2, 0.05f, 0.95f, 0, 6, 0.76f, 10.5f, 1.0f, 0, false, 0.0f, { 12, 10, 3, 1 }, false, 1, true, 0.32f, 0.3f, 0.62f, 0.24f, { { 3, 2, 0.26f, 0.28f, false }, { 7, 1, 0.22f, 0.24f, false } } },
    { 7, 6, "Refracted Upper Lattice", 2, 0.08f, 0.92f, 1, 6, 0.58f, 10.5f, 1.0f, 1, false, 0.0f, { 15, 12, 14, 3 }, false, 1, true, 0.32f, 0.3f, 0.62f, 0.24f, { { 6, 1, 0.28f, 0.34f, false } } },
    { 7, 7, "Reverse Bolt Swells", 2, 0.04f, 0.94f, 0, 6, 0.68f, 10.5f, 0.96f, 0, false, 0.0f, { 13, 1, 10, 0 }, false, 1, true, 0.32f, 0.3f, 0.62f, 0.24f, {  } },
    { 8, 1, "Decaying 16mm Piano Loop", 0, 0.06f, 0.76f, 0, 2, 0.78f, 0.0f, 0.88f, 2, false, 0.0f, { 8, 7, 0, 1 }, true, 1, false, 0.42f, 0.54f, 0.52f, 0.32f, { { 19, 1, 0.22f, 0.28f, false }, { 8, 1, 0.18f, 0.24f, false } } },
    { 8, 5, "Warped Acetate Cello", 4, 0.1f, 0.88f, 0, 2, 0.68f, 0.0f, 1.0f, 0, false, 0.0f, { 7, 2, 0, 13 }, false, 1, true, 0.32f, 0.3f, 0.62f, 0.24f, {  } },
    { 8, 10, "Optical Splice Dropouts", 4, 0.08f, 0.92f, -1, -1, 0.42f, 0.0f, 1.0f, 2, false, 0.0f, { 8, 3, 7, 0 }, false, 1, true, 0.32f, 0.3f, 0.62f, 0.24f, {  } },
    { 9, 9, "Swinging Waterphone Arc", 1, 0.08f, 0.92f, 0, -1, 0.72f, 0.0f, 0.92f, 2, false, 0.0f, { 16, 10, 1, 3 }, false, 1, true, 0.32f, 0.3f, 0.62f, 0.24f, { { 19, 2, 0.3333333f, 0.36f, true }, { 6, 1, 0.24f, 0.3f, false } } },
    { 9, 7, "Prepared Bolt Strikes", 1, 0.04f, 0.94f, 0, 9, 0.72f, 0.0f, 0.8f, 0, false, 0.0f, { 20, 1, 0, 16 }, false, 1, true, 0.32f, 0.3f, 0.62f, 0.24f, {  } },
    { 9, 8, "Resonant Bronze Bars", 1, 0.06f, 0.92f, 0, 9, 0.58f, 0.0f, 1.0f, 0, false, 0.0f, { 10, 3, 1, 12 }, false, 1, true, 0.32f, 0.3f, 0.62f, 0.24f, {  } },
    { 9, 5, "Dark Tension Anchor", 1, 0.12f, 0.88f, -1, 9, 0.66f, 0.5f, 0.94f, 0, false, 0.0f, { 5, 0, 1, 13 }, false, 1, true, 0.32f, 0.3f, 0.62f, 0.24f, {  } },
    { 10, 10, "Telemetry Micro-Grains", 4, 0.04f, 0.96f, 0, -1, 0.74f, 0.0f, 0.92f, 1, false, 0.0f, { 21, 20, 3, 10 }, false, 1, true, 0.32f, 0.3f, 0.62f, 0.24f, { { 4, 1, 0.42f, 0.38f, false }, { 3, 2, 0.36f, 0.26f, false } } },
    { 10, 7, "Sliced Bolt Transients", 4, 0.04f, 0.94f, 0, 6, 0.72f, 0.0f, 0.88f, 0, true, 0.7777778f, { 21, 17, 1, 0 }, false, 1, true, 0.32f, 0.3f, 0.62f, 0.24f, {  } },
    { 10, 6, "Pointillist Crystal Dust", 4, 0.06f, 0.92f, 1, 6, 0.58f, 0.0f, 1.0f, 0, false, 0.0f, { 20, 12, 14, 3 }, false, 1, true, 0.32f, 0.3f, 0.62f, 0.24f, {  } },
    { 10, 5, "Sub Specimen Bed", 1, 0.1f, 0.9f, -1, 6, 0.64f, 0.0f, 0.96f, 0, false, 0.0f, { 5, 11, 0, 1 }, false, 1, true, 0.32f, 0.3f, 0.62f, 0.24f, {  } },
    { 11, 10, "Shortwave Number Station", 1, 0.04f, 0.96f, 0, -1, 0.68f, 3.5f, 0.86f, 2, false, 0.0f, { 8, 3, 7, 16 }, true, 3, false, 0.38f, 0.44f, 0.64f, 0.36f, { { 19, 1, 0.28f, 0.38f, false } } },
    { 11, 2, "Distant Choir Broadcast", 1, 0.1f, 0.9f, 0, 4, 0.72f, 3.5f, 1.0f, 2, false, 0.0f, { 7, 2, 1, 8 }, false, 1, true, 0.32f, 0.3f, 0.62f, 0.24f, { { 30, 0, 0.18f, 0.22f, false } } },
    { 11, 4, "Ionosphere Carrier Swell", 1, 0.08f, 0.92f, -1, 4, 0.6f, 3.5f, 1.0f, 0, false, 0.0f, { 16, 0, 1, 5 }, false, 1, true, 0.32f, 0.3f, 0.62f, 0.24f, {  } },
    { 12, 12, "Analog 16th Sequencer", 0, 0.0f, 1.0f, 0, 2, 0.8f, -4.0f, 0.56f, 0, true, 0.7777778f, { 18, 3, 9, 1 }, false, 1, true, 0.32f, 0.3f, 0.62f, 0.24f, { { 19, 0, 0.2222222f, 0.32f, true } } },
    { 12, 4, "Tangerine Horizon Pad", 1, 0.06f, 0.94f, 0, 2, 0.68f, -4.0f, 0.92f, 0, true, 0.3333334f, { 18, 1, 14, 3 }, false, 1, true, 0.32f, 0.3f, 0.62f, 0.24f, {  } },
    { 12, 5, "Pulsing Octave Bass", 0, 0.08f, 0.92f, -1, 2, 0.72f, -3.0f, 0.88f, 0, true, 0.3333334f, { 11, 5, 0, 3 }, false, 1, true, 0.32f, 0.3f, 0.62f, 0.24f, {  } },
    { 12, 14, "Tape Clock Pocket", 0, 0.0f, 1.0f, 0, -1, 0.56f, -4.0f, 0.52f, 1, true, 0.7777778f, { 3, 7, 21, 0 }, false, 1, true, 0.32f, 0.3f, 0.62f, 0.24f, {  } },
    { 13, 11, "Rosewood Marimba 3x4", 0, 0.0f, 1.0f, 0, 2, 0.82f, 2.5f, 0.5f, 0, true, 0.1111112f, { 17, 3, 1, 0 }, false, 1, true, 0.32f, 0.3f, 0.62f, 0.24f, { { 6, 2, 0.3333333f, 0.28f, true } } },
    { 13, 3, "Interlocking Harp Triplets", 0, 0.04f, 0.96f, 0, 2, 0.68f, 2.5f, 0.78f, 0, true, 0.5555556f, { 17, 15, 3, 1 }, false, 1, true, 0.32f, 0.3f, 0.62f, 0.24f, {  } },
    { 13, 8, "Warm Mallet Halo", 1, 0.06f, 0.92f, 0, 2, 0.56f, 2.5f, 0.94f, 0, true, -0.1111111f, { 1, 4, 14, 7 }, false, 1, true, 0.32f, 0.3f, 0.62f, 0.24f, {  } },
    { 13, 14, "Organic Shaker & Wood", 0, 0.0f, 1.0f, 0, -1, 0.6f, 2.5f, 0.46f, 0, true, 0.7777778f, { 17, 3, 0, 1 }, false, 1, true, 0.32f, 0.3f, 0.62f, 0.24f, {  } },
    { 14, 13, "Dub Minor-9th Stabs", 0, 0.0f, 1.0f, 0, 0, 0.8f, 2.0f, 0.54f, 0, true, 0.1111112f, { 19, 3, 1, 0 }, false, 1, true, 0.32f, 0.3f, 0.62f, 0.24f, { { 19, 0, 0.1111111f, 0.28f, true } } },
    { 14, 2, "Breathing Sidechain Choir", 1, 0.08f, 0.92f, 0, 0, 0.7f, 2.0f, 1.0f, 0, false, 0.0f, { 19, 1, 4, 14 }, false, 1, true, 0.32f, 0.3f, 0.62f, 0.24f, {  } },
    { 14, 0, "Pumping Sub Velvet", 1, 0.1f, 0.9f, -1, 0, 0.72f, 2.5f, 1.0f, 0, false, 0.0f, { 19, 5, 0, 9 }, false, 1, true, 0.32f, 0.3f, 0.62f, 0.24f, {  } },
    { 14, 14, "Late-Night Club Foley", 0, 0.0f, 1.0f, 0, -1, 0.62f, 2.0f, 0.48f, 0, true, 0.7777778f, { 19, 3, 7, 1 }, true, 1, true, 0.24f, 0.28f, 0.6f, 0.22f, {  } },
    { 15, 4, "Stereo Chopper Brass", 1, 0.06f, 0.94f, 0, 9, 0.78f, -4.0f, 0.96f, 0, true, 0.7777778f, { 11, 9, 3, 1 }, false, 1, true, 0.32f, 0.3f, 0.62f, 0.24f, { { 19, 3, 0.2222222f, 0.34f, true } } },
    { 15, 12, "Driving Pluck Engine", 0, 0.0f, 1.0f, 0, 9, 0.76f, -4.0f, 0.5f, 0, true, 0.7777778f, { 18, 3, 1, 0 }, false, 1, true, 0.32f, 0.3f, 0.62f, 0.24f, {  } },
    { 15, 5, "Gated Sub Foundation", 0, 0.08f, 0.92f, -1, 9, 0.72f, -3.0f, 0.92f, 0, true, 0.3333334f, { 11, 5, 0, 19 }, false, 1, true, 0.32f, 0.3f, 0.62f, 0.24f, {  } },
    { 15, 6, "Sliced High Sparkle", 0, 0.06f, 0.92f, 1, 9, 0.5f, -4.0f, 1.0f, 1, true, 0.3333334f, { 21, 3, 12, 1 }, false, 1, true, 0.32f, 0.3f, 0.62f, 0.24f, {  } },
    { 16, 3, "Syncopated Harp Matrix", 0, 0.0f, 0.96f, 0, 7, 0.78f, 3.0f, 0.68f, 0, true, 0.7777778f, { 20, 17, 1, 3 }, false, 1, true, 0.32f, 0.3f, 0.62f, 0.24f, { { 6, 0, 0.3333333f, 0.3f, true } } },
    { 16, 11, "Dotted Mallet Counterpoint", 0, 0.0f, 1.0f, 0, 7, 0.7f, 3.0f, 0.58f, 0, true, 0.1111112f, { 3, 15, 1, 0 }, false, 1, true, 0.32f, 0.3f, 0.62f, 0.24f, {  } },
    { 16, 13, "Warm Chord Accents", 0, 0.0f, 1.0f, 0, 7, 0.64f, 3.0f, 0.64f, 0, true, -0.1111111f, { 2, 3, 0, 9 }, false, 1, true, 0.32f, 0.3f, 0.62f, 0.24f, {  } },
    { 16, 14, "Crisp Micro-Groove", 0, 0.0f, 1.0f, 0, -1, 0.62f, 3.0f, 0.45f, 0, true, 0.7777778f, { 21, 20, 3, 0 }, false, 1, true, 0.32f, 0.3f, 0.62f, 0.24f, {  } },
    { 17, 5, "Spiccato Cello Ostinato", 1, 0.08f, 0.92f, 0, 6, 0.82f, -2.0f, 0.94f, 0, true, 0.7777778f, { 11, 0, 3, 1 }, false, 1, true, 0.32f, 0.3f, 0.62f, 0.24f, { { 19, 3, 0.2222222f, 0.36f, true } } },
    { 17, 7, "Anvil & Bolt Impacts", 0, 0.04f, 0.94f, 0, 6, 0.74f, -1.5f, 0.76f, 0, true, -0.1111111f, { 1, 5, 20, 0 }, false, 1, true, 0.32f, 0.3f, 0.62f, 0.24f, {  } },
    { 17, 12, "Dark Sub Pulse", 0, 0.0f, 1.0f, -1, 6, 0.72f, -1.0f, 0.56f, 0, true, 0.7777778f, { 19, 18, 5, 0 }, false, 1, true, 0.32f, 0.3f, 0.62f, 0.24f, {  } },
    { 17, 9, "Rising Metallic Riser", 1, 0.1f, 0.9f, 0, -1, 0.5f, -2.0f, 1.0f, 2, false, 0.0f, { 16, 10, 1, 13 }, false, 1, true, 0.32f, 0.3f, 0.62f, 0.24f, { { 19, 3, 0.1111111f, 0.42f, true } } },
    };
    return tracks;
}

// The row's index is the snapshot number, so the struct carries none, and reordering the rows
// means renumbering the tracks that refer to them.
struct ExpectedMasterRow
{
    const char* name;
    // The number getCategoryName turns into a heading. Rows 0 to 6 are category 0, 7 to 11 are
    // category 1 and 12 to 17 are category 2.
    int category;
    float bpm, tuningHz, masterVolume;
    // Semitones up from C as in targetKey, but never -1 in these rows: 9 with keyIsMinor true is A
    // minor, 7 with it false is G major.
    int keyRoot;
    bool keyIsMinor;
};

// The count is part of the type. A nineteenth row does not compile until the 18 is raised, while a
// missing row compiles and leaves a last entry with a null name and zeros. The outer braces belong
// to std::array and the inner ones to the array inside it.
inline const std::array<ExpectedMasterRow, 18>& expectedMasterRows()
{
    static const std::array<ExpectedMasterRow, 18> rows { {
        { "Cathedral Choir Cloud", 0, 76.0f, 440.0f, 0.85f, 4, true },
        { "Midnight Felt & Rain", 0, 72.0f, 440.0f, 0.86f, 0, false },
        { "Glacial Horizon", 0, 68.0f, 440.0f, 0.85f, 5, false },
        { "Blade Runner Brass", 0, 80.0f, 440.0f, 0.84f, 2, true },
        { "Suspended Memory", 0, 74.0f, 440.0f, 0.85f, 7, false },
        { "Deep Ocean Submersion", 0, 64.0f, 440.0f, 0.86f, 2, true },
        { "432 Hz Sanctuary", 0, 70.0f, 432.0f, 0.85f, 9, true },
        { "Reverse Crystal Lattice", 1, 88.0f, 440.0f, 0.85f, 6, true },
        { "Disintegrating 16mm Reel", 1, 78.0f, 440.0f, 0.85f, 2, true },
        { "Metallic Pendulum", 1, 84.0f, 440.0f, 0.84f, 9, true },
        { "Micro-Glitch Specimen", 1, 116.0f, 440.0f, 0.84f, 6, true },
        { "Ghost Radio Transmission", 1, 82.0f, 440.0f, 0.85f, 4, true },
        { "Berlin School Sequencer", 2, 118.0f, 440.0f, 0.85f, 2, true },
        { "Polyrhythmic Kalimba", 2, 114.0f, 440.0f, 0.85f, 2, true },
        { "Hypnotic Sidechain Cloud", 2, 122.0f, 440.0f, 0.85f, 0, true },
        { "Chopper Pulse Engine", 2, 124.0f, 440.0f, 0.84f, 9, true },
        { "Syncopated Pluck Matrix", 2, 110.0f, 440.0f, 0.85f, 7, false },
        { "Cinematic Tension Ostinato", 2, 128.0f, 440.0f, 0.85f, 6, true },
    } };
    return rows;
}

} // namespace velun::test
