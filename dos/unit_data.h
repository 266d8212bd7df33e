// A unit's variables, as a DOS program keeps them in its data segment: here they are one
// object of the run that owns them, reached by the unit's code while a binding lives.
// A run (or a test) makes fresh objects and binds them; nothing is reset by hand.
#pragma once

#include <stdexcept>

namespace dos {

template <typename Data>
class UnitData {
public:
    explicit UnitData(Data& data) noexcept : previous_(current_) { current_ = &data; }
    ~UnitData() { current_ = previous_; }
    UnitData(const UnitData&) = delete;
    UnitData& operator=(const UnitData&) = delete;

    static Data& Current()
    {
        if (current_ == nullptr) [[unlikely]]
            Unbound();
        return *current_;
    }

private:
    [[noreturn]] static void Unbound() { throw std::logic_error("a unit's variables were used with no run to hold them"); }

    Data* previous_;
    static inline Data* current_ = nullptr;
};

}  // namespace dos
