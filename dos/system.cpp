/*
 * Keeps one pointer to the bound System; each SystemScope saves the pointer it replaces, so scopes
 * must end in reverse order of their start.
 */
#include "dos/system.h"

namespace dos {

namespace {
System* current_system = nullptr;
}  // namespace

std::string* System::ResolvedPath(std::string_view dos_path)
{
    const auto found = resolved_paths_.find(std::string(dos_path));
    return found != resolved_paths_.end() ? &found->second : nullptr;
}

System* CurrentSystem() { return current_system; }

SystemScope::SystemScope(System& system) : previous_(current_system) { current_system = &system; }

SystemScope::~SystemScope() { current_system = previous_; }

}  // namespace dos
