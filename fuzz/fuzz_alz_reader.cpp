// Fuzz target: any bytes opened as an ALZ archive, through every header and
// every file member's data (see member_streams.h).
#include "formats/alz_reader.h"
#include "member_streams.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    return fuzz_support::fuzz_listed_reader<zip_service::AlzReader>("tavimor-fuzz-alz", data, size);
}
