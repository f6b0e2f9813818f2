// libFuzzer target of the registry text reader: the input is a registry file as Wine
// (user.reg, "WINE REGISTRY Version 2") or regedit ("REGEDIT4", "Windows Registry Editor
// Version 5.00") writes it, in UTF-16 or an 8-bit code page. It is loaded as the registry
// view and every key and the values the program reads are looked at. A hive ("regf") is
// left to fuzz_registry_hive.
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>

#include "fuzz/fuzz_harness.h"
#include "fuzz/fuzz_registry_walk.h"
#include "platform/windows/codepage.h"
#include "platform/windows/registry.h"

namespace {

struct Setup {
    std::string path = pv::fuzz::WorkFolder("fuzz_registry_text") + "user.reg";
    Setup() {
        ::setenv("POSTVAULT_REGISTRY", path.c_str(), 1);
        pv::win::SetAnsiCodePage(1252);
    }
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    static Setup setup;
    if (size >= 4 && std::memcmp(data, "regf", 4) == 0) return 0;
    if (!pv::fuzz::WriteInput(setup.path, data, size)) return 0;
    pv::win::ReloadRegistry();
    (void)pv::fuzz::WalkRegistry();
    return 0;
}
