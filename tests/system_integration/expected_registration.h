// The Windows registration written out by hand, for one executable path:
// what the scripted system must record and what Windows' own registry must
// hold afterwards. Plain C++, so that the test built without Qt shares it.
#pragma once

#include <string>
#include <vector>

namespace expected_registration {

// Brace-initialised in the order key, name, data, so swapping two strings still compiles and
// quietly changes the expectation. Keys start at Software and carry no root.
struct Value {
    std::string key;
    std::string name; // empty: the key's default value
    std::string data;
};

// The bare path without quotes, as the Icon values of the menu verbs hold it. The command and
// DefaultIcon strings spell the path out again, so a change here must be repeated in those
// literals.
inline const std::string EXE = R"(C:\Program Files\Tavimor ZIP\TavimorZIP.exe)";

// All 77 writes, in order (the ".zip" association is written twice).
inline std::vector<Value> windows_writes()
{
    // Both parts are quoted because paths may hold spaces, as Program Files does; the shell puts
    // the chosen file in place of %1.
    const std::string command = R"("C:\Program Files\Tavimor ZIP\TavimorZIP.exe" "%1")";
    // The quotes close before the comma: 0 is the icon index, not part of the path.
    const std::string icon = R"("C:\Program Files\Tavimor ZIP\TavimorZIP.exe",0)";
    const std::string prog = R"(Software\Classes\TavimorZIP.Archive)";
    const std::string assoc = R"(Software\TavimorZIP\Capabilities\FileAssociations)";
    // These 20 writes take indexes 0 to 19, ending with the first .zip association.
    std::vector<Value> writes = {
        {prog, "", "압축 파일"},
        {prog + R"(\DefaultIcon)", "", icon},
        {prog + R"(\shell\open\command)", "", command},
        {prog + R"(\shell\extract)", "MUIVerb", "TavimorZIP으로 압축 해제"},
        {prog + R"(\shell\extract)", "Icon", EXE},
        {prog + R"(\shell\extract\command)", "", command},
        {prog + R"(\shell\extract_here)", "MUIVerb", "여기에 풀기"},
        {prog + R"(\shell\extract_here)", "Icon", EXE},
        {prog + R"(\shell\extract_here\command)", "",
         R"("C:\Program Files\Tavimor ZIP\TavimorZIP.exe" --extract-here "%1")"},
        {prog + R"(\shell\extract_to)", "MUIVerb", "폴더에 풀기…"},
        {prog + R"(\shell\extract_to)", "Icon", EXE},
        {prog + R"(\shell\extract_to\command)", "",
         R"("C:\Program Files\Tavimor ZIP\TavimorZIP.exe" --extract-to "%1")"},
        {prog + R"(\shell\compress)", "MUIVerb", "압축하기"},
        {prog + R"(\shell\compress)", "Icon", EXE},
        {prog + R"(\shell\compress\command)", "",
         R"("C:\Program Files\Tavimor ZIP\TavimorZIP.exe" --compress "%1")"},
        {R"(Software\Classes\Applications\TavimorZIP.exe)", "FriendlyAppName", "TavimorZIP"},
        {R"(Software\Classes\Applications\TavimorZIP.exe\shell\open\command)", "", command},
        {R"(Software\TavimorZIP\Capabilities)", "ApplicationName", "TavimorZIP"},
        {R"(Software\TavimorZIP\Capabilities)", "ApplicationDescription", "압축 파일 생성 및 해제 프로그램"},
        {assoc, ".zip", "TavimorZIP.Archive"},
    };
    // 28 extensions with two writes each give 56, so 20 + 56 + 1 = 77. For .zip these are indexes
    // 20 and 21, and 21 repeats 19.
    for (const char* ext :
         {".zip",     ".jar",  ".tar", ".tgz", ".tar.gz", ".tbz", ".tbz2", ".tar.bz2", ".tar.xz", ".txz",
          ".tar.zst", ".tzst", ".7z",  ".rar", ".lzh",    ".lha", ".cab",  ".iso",     ".cpio",   ".xar",
          ".alz",     ".egg",  ".gz",  ".bz2", ".xz",     ".zst", ".lzma", ".lz4"}) {
        // The ProgID is the value's name here and the data stays empty; in the association below
        // it is the data.
        writes.push_back(
            {std::string(R"(Software\Classes\)") + ext + R"(\OpenWithProgids)", "TavimorZIP.Archive", ""});
        writes.push_back({assoc, ext, "TavimorZIP.Archive"});
    }
    writes.push_back(
        {R"(Software\RegisteredApplications)", "TavimorZIP", R"(Software\TavimorZIP\Capabilities)"});
    return writes;
}

} // namespace expected_registration
