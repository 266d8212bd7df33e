/*
 * Holds the pointer to the DOS bound for the run, and through it gives out the drive and the
 * remembered host paths. SystemScope swaps the pointer in and its destructor puts the earlier one
 * back, so scopes must end in reverse order.
 */
#include "dos/system.h"

#include <stdexcept>

namespace dos {

namespace {
System* current_system = nullptr;
}  // namespace

std::string* System::ResolvedPath(std::string_view dos_path)
{
    const auto found = resolved_paths_.find(std::string(dos_path));
    return found != resolved_paths_.end() ? &found->second : nullptr;
}

Drive& System::Files() const
{
    if (drive_ == nullptr) [[unlikely]]
        throw std::logic_error("a file was used on a DOS that was given no drive");
    return *drive_;
}

Drive& RunFiles()
{
    if (current_system == nullptr) [[unlikely]]
        throw std::logic_error("a file was used with no DOS bound");
    return current_system->Files();
}

System* CurrentSystem() { return current_system; }

SystemScope::SystemScope(System& system) : previous_(current_system) { current_system = &system; }

SystemScope::~SystemScope() { current_system = previous_; }

}  // namespace dos
