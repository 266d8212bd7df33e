/*
 * Keeps a fixed open-addressed table from a unit's key to its current data. Exchange claims or
 * reuses a slot, Restore puts the earlier pointer back, and BoundUnitData looks up the bound
 * machine's table. All walk from Home in the same order, so a key is found where it was put.
 */
#include "pc/units.h"

#include <bit>
#include <cstdint>
#include <stdexcept>
#include <utility>

#include "pc/machine.h"

namespace pc {

std::size_t UnitSlots::Home(const void* key) noexcept
{
    // Fibonacci hashing, the top bits: the keys' addresses lie close together, in steps of
    // their alignment.
    static_assert(std::has_single_bit(kSlots));
    // For 64 slots bit_width(63) is 6, so the shift is 58 and the result lies in 0 to 63.
    constexpr int kShift = 64 - std::bit_width(kSlots - 1);
    return static_cast<std::size_t>((static_cast<std::uint64_t>(std::bit_cast<std::uintptr_t>(key)) * 0x9E3779B97F4A7C15ULL) >> kShift);
}

void* UnitSlots::Find(const void* key) const noexcept
{
    for (std::size_t probe = 0, at = Home(key); probe < kSlots; ++probe, at = (at + 1) % kSlots) {
        if (slots_[at].key == key)
            return slots_[at].data;
        if (slots_[at].key == nullptr)
            return nullptr;  // never put: a key's slot is never emptied
    }
    return nullptr;
}

void* UnitSlots::Exchange(const void* key, void* data)
{
    for (std::size_t probe = 0, at = Home(key); probe < kSlots; ++probe, at = (at + 1) % kSlots) {
        Slot& slot = slots_[at];
        // Claiming the first empty slot cannot duplicate a key: keys stay, so an existing one
        // would have been met earlier in the walk.
        if (slot.key == nullptr)
            slot.key = key;
        if (slot.key == key)
            return std::exchange(slot.data, data);
    }
    throw std::length_error("more units than a machine has slots for");
}

void UnitSlots::Restore(const void* key, void* data) noexcept
{
    for (std::size_t probe = 0, at = Home(key); probe < kSlots && slots_[at].key != nullptr; ++probe, at = (at + 1) % kSlots) {
        if (slots_[at].key == key) {
            // Only the data changes, even back to null; clearing the key would cut off keys that
            // probed past this slot.
            slots_[at].data = data;
            return;
        }
    }
}

void* BoundUnitData(const void* key)
{
    void* const data = Pc().Units().Find(key);
    if (data == nullptr)
        throw std::logic_error("a unit's variables were used with no run to hold them");
    return data;
}

}  // namespace pc
