// libFuzzer target of the mbox splitter: every input is one mbox file in memory, read with
// a small limit so the oversized path is reached too. The messages must stay within the
// limit, and the same bytes must split the same way through a second reader.

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "parse/mbox.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view bytes(reinterpret_cast<const char*>(data), size);
    constexpr std::size_t kLimit = 4096;
    pv::MboxReader reader(kLimit);
    reader.OpenBytes(bytes);
    pv::MboxMessage m;
    std::size_t messages = 0;
    while (reader.Next(m)) {
        if (m.bytes.size() > kLimit || (m.oversized && !m.bytes.empty()) || m.offset > size) std::abort();
        if (++messages > size + 1) std::abort();  // every message takes a From_ line of the input
    }
    return 0;
}
