#include "pc/units.h"

#include <stdexcept>

#include "pc/machine.h"

namespace pc {

void* UnitSlots::Find(const void* key) const noexcept
{
    for (const Slot& slot : slots_)
        if (slot.key == key)
            return slot.data;
    return nullptr;
}

void* UnitSlots::Exchange(const void* key, void* data)
{
    for (Slot& slot : slots_) {
        if (slot.key == key) {
            void* const previous = slot.data;
            slot.data = data;
            return previous;
        }
    }
    slots_.push_back({key, data});
    return nullptr;
}

void* BoundUnitData(const void* key)
{
    void* const data = Pc().Units().Find(key);
    if (data == nullptr)
        throw std::logic_error("a unit's variables were used with no run to hold them");
    return data;
}

}  // namespace pc
