#pragma once

// One sample of the heater's state, and the list of samples that the chart and the exports read.

#include "core/DateTime.h"

#include <cstdint>
#include <span>
#include <utility>
#include <vector>

struct THistoryData {
    TDateTime DT = 0;
    float U1 = 0;
    float U2 = 0;
    float U3 = 0;
    float I1 = 0;
    float I2 = 0;
    float I3 = 0;
    std::int32_t PWM1 = 0;
    std::int32_t PWM2 = 0;
    std::int32_t PWM3 = 0;
    float TW = 0;
    float TB = 0;
    std::int32_t Energy = 0;
    std::int32_t Err = 0;
    float P1 = 0;
    float P2 = 0;
    float P3 = 0;
};

// The first year a heater's sample can have.
constexpr int FirstSampleYear = 2016;
// The heater's counter of the day's energy: a signed 16-bit field in Wh that counts up from 0 each
// day, so that a reading below 0 is none of its counts.
constexpr int LargestEnergyWh = 32767;

// Whether Wh is a reading of that counter: from 0 to 32767.
bool PlausibleEnergy(std::int64_t Wh);
// Whether the sample can be a heater's: dated from 2016 on, its energy a reading of the counter.
// The archive takes no other, whichever way a sample comes (read-out, live reading, import).
bool PlausibleSample(const THistoryData &Sample);

// -1, 0 or 1 as L's time stamp lies before, at or after R's.
int CompareHistoryData(const THistoryData &L, const THistoryData &R);

// Samples held by value, oldest first after a sort; live samples are appended unsorted.
class THistoryList {
public:
    THistoryList() = default;
    // The samples as they stand, taken over rather than copied.
    explicit THistoryList(std::vector<THistoryData> Items) : FItems(std::move(Items)), FArchived(FItems.size(), false) {}
    int Count() const { return static_cast<int>(FItems.size()); }
    const THistoryData &Items(int Index) const { return FItems.at(static_cast<std::size_t>(Index)); }
    void Add(const THistoryData &Sample);
    // Adds samples read back from the archive: each gives way to the heater's own copy.
    void AddArchived(std::span<const THistoryData> Samples)
    {
        MakeRoom(Samples.size());
        FItems.insert(FItems.end(), Samples.begin(), Samples.end());
        FArchived.insert(FArchived.end(), Samples.size(), true);
    }
    // Takes every sample held as read back from the archive: one the heater delivers again gives
    // way to the heater's copy.
    void TakeAsArchived() { FArchived.assign(FItems.size(), true); }
    void Sort();
    // Sorts, and drops each archived sample whose time stamp, to the millisecond, the heater
    // delivered again: the list holds it once, as the heater has it now. Samples the heater
    // delivered twice stay twice, and so do equal archived ones.
    void SortMerged();
    // What SortMerged makes of List with the archived samples Run (in time order) added, in time
    // linear in the samples Run holds from List's oldest on: List's samples go into Run's room.
    // The result's previous generation is List's, with the samples at its start that stayed.
    static THistoryList MergedWithArchived(THistoryList List, THistoryList Run);
    // Appends what Current holds from Index on, as it holds it: the samples a list gained at its
    // end since it was copied, taken into a list made from that copy.
    void AppendFrom(const THistoryList &Current, int Index);
    void Clear();
    std::span<const THistoryData> Samples() const { return FItems; }
    // The oldest and the newest time stamp, to the millisecond, of a list that is not empty.
    std::pair<TDateTime, TDateTime> OldestAndNewest() const;
    // Names the list as it stands after each change other than appending (sorting, emptying),
    // unlike any other list's: while it stays the same, the samples held before are unchanged
    // and new ones came at the end.
    int Generation() const { return FGeneration; }
    // The generation before the last change, and how many leading samples that change left as
    // they were.
    int PreviousGeneration() const { return FPreviousGeneration; }
    int Unchanged() const { return static_cast<int>(FUnchanged); }

    std::vector<THistoryData>::const_iterator begin() const { return FItems.begin(); }
    std::vector<THistoryData>::const_iterator end() const { return FItems.end(); }

private:
    void Rearrange(bool Merge);
    // Room for More samples. A list that outgrows its room grows by an eighth, not by doubling: a
    // list of years is not held twice over for the few samples that follow it.
    void MakeRoom(std::size_t More);
    // Moves Later (in time order, with its flags) among the samples held, which are in time order,
    // working from the back; on equal milliseconds Later's samples go first when LaterFirst.
    // Returns where the first millisecond of Later's oldest sample begins.
    std::size_t MergeFromBack(std::span<const THistoryData> Later, const std::vector<bool> &LaterArchived, bool LaterFirst);
    // From First, a millisecond's start, drops each archived sample whose millisecond the heater
    // delivered.
    void DropRedelivered(std::size_t First);
    void NextGeneration(std::size_t Unchanged);

    std::vector<THistoryData> FItems;
    std::vector<bool> FArchived;   // per sample: read back from the archive
    int FGeneration = NewGeneration();
    int FPreviousGeneration = FGeneration;
    std::size_t FUnchanged = 0;
    // The leading samples as the last sort left them, in time order, and whether that sort
    // merged: appending leaves them so, and the next sort starts where the first sample added
    // since goes among them.
    std::size_t FOrdered = 0;
    bool FOrderedMerged = false;

    static int NewGeneration();
};

// True when the water may have stayed below 60 °C for too long: the list spans more than 30
// whole days, and walking from the newest sample back to the first that lies more than 30 whole
// days before it (that one included), no sample reached 60 °C.
bool LegionellaWarning(const THistoryList &History);
