// What the fuzz targets share: a scratch folder for the files they write, and a check that
// stops the fuzzer on a broken promise.
#pragma once

#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <unistd.h>

namespace fuzz {

inline const std::string& Folder()
{
    static const std::string folder = [] {
        std::string pattern = (std::filesystem::temp_directory_path() / "vornex-fuzz-XXXXXX").string();
        if (mkdtemp(pattern.data()) == nullptr)
            std::abort();
        return pattern + "/";
    }();
    return folder;
}

inline void Check(bool ok)
{
    if (!ok)
        std::abort();
}

inline void WriteFile(const std::string& name, const std::uint8_t* data, std::size_t size)
{
    std::ofstream out(Folder() + name, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(data), static_cast<std::streamsize>(size));
}

}  // namespace fuzz
