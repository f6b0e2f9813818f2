// libFuzzer target of the hive reader (NTUSER.DAT through libhivex): the input is a hive
// file; its first four bytes are always "regf", so every input goes the hive's way. It is
// written to one reused file on a memory file system, loaded as the registry view, and
// walked (keys to a bounded depth, values, information).
#include <cstdint>
#include <cstdlib>
#include <string>

#include "fuzz/fuzz_harness.h"
#include "fuzz/fuzz_registry_walk.h"
#include "platform/windows/registry.h"

namespace {

struct Setup {
    std::string path = pv::fuzz::WorkFolder("fuzz_registry_hive") + "NTUSER.DAT";
    Setup() { ::setenv("POSTVAULT_REGISTRY", path.c_str(), 1); }
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    static Setup setup;
    if (!pv::fuzz::WriteInput(setup.path, data, size, "regf", 4)) return 0;
    pv::win::ReloadRegistry();
    (void)pv::fuzz::WalkRegistry();
    return 0;
}
