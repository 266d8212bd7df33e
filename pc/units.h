// A unit's variables, as a DOS program keeps them in its data segment: they belong to the
// machine the program runs on. A run (editor::RunState) holds them and puts each unit's in
// its slot of the machine while it lives; the unit's code reaches its own through the
// machine that is bound. A fresh machine has every slot empty, so nothing is reset by hand.
#pragma once

#include <array>
#include <cstddef>

namespace pc {

// One address per unit's type, in read-only data: the key of its slot.
template <typename Data>
struct UnitKey {
    static constexpr char kTag = 0;
};

template <typename Data>
constexpr const void* KeyOf() noexcept
{
    return &UnitKey<Data>::kTag;
}

class UnitSlots {
public:
    // What the slot of this key holds: a run's variables of the unit, or null.
    void* Find(const void* key) const noexcept;
    // Puts `data` in the slot and returns what it held before (a run this one nests in);
    // refused (std::length_error) for a new key when every slot is taken.
    void* Exchange(const void* key, void* data);
    // Puts back what the slot of a key already put held (the end of a nested run).
    void Restore(const void* key, void* data) noexcept;

private:
    struct Slot {
        const void* key = nullptr;
        void* data = nullptr;
    };
    // Open addressing on the key's address: a unit's variables are reached a few thousand
    // times a page of the list, and a scan of every slot was a good part of its paint.
    static constexpr std::size_t kSlots = 64;  // well over the units a run holds
    static std::size_t Home(const void* key) noexcept;
    std::array<Slot, kSlots> slots_{};
};

// The variables of the unit whose key this is on the bound machine; refused
// (std::logic_error) when no machine is bound or no run holds them there. Out of line, so
// that each accessor is one call.
void* BoundUnitData(const void* key);

// A unit's variables on the bound machine.
template <typename Data>
Data& BoundUnit()
{
    return *static_cast<Data*>(BoundUnitData(KeyOf<Data>()));
}

// A unit's variables in their slot for the binding's life; bindings nest.
template <typename Data>
class UnitBinding {
public:
    UnitBinding(UnitSlots& slots, Data& data) : slots_(slots), previous_(slots.Exchange(KeyOf<Data>(), &data)) {}
    ~UnitBinding() { slots_.Restore(KeyOf<Data>(), previous_); }
    UnitBinding(const UnitBinding&) = delete;
    UnitBinding& operator=(const UnitBinding&) = delete;

private:
    UnitSlots& slots_;
    void* previous_;
};

}  // namespace pc
