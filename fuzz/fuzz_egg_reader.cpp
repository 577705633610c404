// Fuzz target: any bytes opened as an EGG archive, one volume (split sets
// need their neighbours beside it), through every header and every file
// member's data (see member_streams.h).
#include "formats/egg_reader.h"
#include "member_streams.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    return fuzz_support::fuzz_listed_reader<zip_service::EggReader>("tavimor-fuzz-egg", data, size);
}
