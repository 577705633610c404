// The archives of the kinds read through libarchive and the lone compressed
// files (formats/ in the shared fixture folder): each is extracted in a
// fresh folder and every file left is compared, by size and CRC-32, with
// what the row says (the contents the fixture index gives by SHA-256).
// Several rows pin a fault of Debian's libarchive 3.6.2 that the reader
// must not pass on (see the comments at the rows).
#include "formats/libarchive_reader.h"
#include "unpacking_support.h"

#include <zlib.h>

#include <clocale>
#include <map>
#include <tuple>

using namespace zip_service;
using namespace test_support;

namespace {

// Serves both as the expected entry of a row and as the entry measured on disk, so the defaulted
// comparison lets whole lists be checked with one EXPECT_EQ. Name, size and CRC must all agree.
struct FormatFile {
    // Path relative to the output folder, in UTF-8 with forward slashes, for example dir1/file1.
    // Folders on the way are part of the name and are also counted in FormatRow::folders.
    std::string name;
    std::uint64_t size;
    // CRC-32 as zlib computes it over the whole content. An empty file has 0x00000000, as the rows
    // with size 0 show.
    std::uint32_t crc;
    bool operator==(const FormatFile&) const = default;
};

// Rows are filled by position, so the order of these fields must not change without rewriting the
// table. A failure and a list of files do not exclude each other: several rows that end at a link
// still expect files on disk.
struct FormatRow {
    std::string fixture;
    // Compared as the complete text, including the line that names the member where there is one.
    std::string failure; // the message extraction fails with; empty when it succeeds
    // Must be listed in byte order of the UTF-8 names, because files_below() sorts that way and
    // the comparison depends on order. So dir1/zfile1 stands before file2, and capitals come
    // before small letters.
    std::vector<FormatFile> files; // every regular file left, by name
    // Counts folders at every depth, empty ones too, so it can exceed what the file names suggest.
    // made-bsdtar-korean.7z expects 2 although its files name just one folder.
    std::size_t folders; // folders left below the output folder
};

// A prefix that ends just before the member's name, so a row appends the link's path to it. These
// strings must stay above ROWS: globals in one source file are initialised from top to bottom, and
// the table copies their values while it is being built.
const std::string LINK = "보안을 위해 링크가 포함된 압축 파일은 해제하지 않습니다.\n항목: ";
// Complete on its own, unlike the prefixes around it. The rows for archives with encrypted headers
// use it bare; the other locked rows add a line with the name of the encrypted member.
const std::string LOCKED = "암호가 설정된 압축 파일은 아직 해제할 수 없습니다.";
// Refers to the archive as a whole and names no member. Keep it apart from DAMAGED_MEMBER, since
// the tests compare the exact text and so also pin which of the two is reported.
const std::string DAMAGED = "압축 파일이 손상되었거나 올바른 형식이 아닙니다.";
// Expects a member name after it, as in the row for part2.rar, where the volume is opened without
// the one before it.
const std::string DAMAGED_MEMBER = "항목의 데이터가 손상되어 풀 수 없습니다.\n항목: ";
const std::string METHOD = "지원하지 않는 압축 방식입니다.\n항목: ";

// Paths are relative to formats/. An empty failure with no files and no folders means success on
// an archive with nothing to extract; with a failure, the files listed are those still on disk
// after extraction stopped. A fixture added to a subfolder needs a row here, or the count at the
// end of EveryArchiveHasItsExpectedOutcome no longer matches.
const std::vector<FormatRow> ROWS = {
    {"7z/made-7zz-korean-aes-hangulpw.7z", LOCKED + "\n항목: 사진/보고서.hwp", {}, 0},
    {"7z/made-7zz-korean-aes-hdrenc.7z", LOCKED, {}, 0},
    {"7z/made-7zz-korean-aes.7z", LOCKED + "\n항목: 사진/보고서.hwp", {}, 0},
    // Korean names under the "C" locale
    {"7z/made-7zz-korean-lzma2.7z",
     "",
     {{"사진/보고서.hwp", 2907, 0x1df688ff}, {"한글 문서.txt", 906, 0x6c352948}},
     2},
    {"7z/made-7zz-korean-split.7z.001",
     "",
     {{"사진/보고서.hwp", 2907, 0x1df688ff}, {"한글 문서.txt", 906, 0x6c352948}},
     2},
    {"7z/made-7zz-korean-split.7z.002", UNSUPPORTED, {}, 0},
    {"7z/made-bsdtar-korean.7z",
     "",
     {{"사진/보고서.hwp", 2907, 0x1df688ff}, {"한글 문서.txt", 906, 0x6c352948}},
     2},
    {"7z/test_read_format_7zip_bcj2_lzma2_1.7z", "", {{"x86exe", 27328, 0x95927d3d}}, 0},
    {"7z/test_read_format_7zip_bcj_lzma2.7z", "", {{"x86exe", 27328, 0x95927d3d}}, 0},
    {"7z/test_read_format_7zip_bzip2.7z", "", {{"file1", 2844, 0xddfc1ce5}}, 0},
    {"7z/test_read_format_7zip_copy.7z", "", {{"file1", 60, 0x0fde1daa}}, 0},
    {"7z/test_read_format_7zip_copy_2.7z",
     "",
     {{"dir1/file1", 13, 0x8b473190},
      {"file2", 26, 0x35b13e21},
      {"file3", 39, 0x8f695e33},
      {"file4", 52, 0x4edbdc84}},
     1},
    {"7z/test_read_format_7zip_deflate.7z", "", {{"file1", 2844, 0xddfc1ce5}}, 0},
    {"7z/test_read_format_7zip_empty_archive.7z", "", {}, 0},
    {"7z/test_read_format_7zip_empty_file.7z", "", {{"empty", 0, 0x00000000}}, 0},
    {"7z/test_read_format_7zip_encryption.7z", LOCKED + "\n항목: bar.txt", {}, 0},
    {"7z/test_read_format_7zip_encryption_header.7z", LOCKED, {}, 0},
    // refused before its plain member is written
    {"7z/test_read_format_7zip_encryption_partially.7z", LOCKED + "\n항목: bar_encrypted.txt", {}, 0},
    {"7z/test_read_format_7zip_extract_second.7z",
     "",
     {{"first.txt", 65536, 0x5eaa083f}, {"second.txt", 23, 0x8a01bac5}},
     0},
    {"7z/test_read_format_7zip_lzma1.7z", "", {{"file1", 2844, 0xddfc1ce5}}, 0},
    {"7z/test_read_format_7zip_lzma1_2.7z",
     "",
     {{"dir1/file1", 13, 0x8b473190},
      {"file2", 26, 0x35b13e21},
      {"file3", 39, 0x8f695e33},
      {"file4", 52, 0x4edbdc84}},
     1},
    {"7z/test_read_format_7zip_lzma1_lzma2.7z",
     "",
     {{"dir1/file1", 13, 0x8b473190},
      {"dir1/zfile1", 13, 0x8b473190},
      {"file2", 26, 0x35b13e21},
      {"file3", 39, 0x8f695e33},
      {"file4", 52, 0x4edbdc84},
      {"zfile2", 26, 0x35b13e21},
      {"zfile3", 39, 0x8f695e33},
      {"zfile4", 52, 0x4edbdc84}},
     1},
    {"7z/test_read_format_7zip_lzma2.7z", "", {{"file1", 2844, 0xddfc1ce5}}, 0},
    {"7z/test_read_format_7zip_malformed2.7z", DAMAGED, {}, 0},
    {"7z/test_read_format_7zip_ppmd.7z", "", {{"ppmd_test.txt", 102400, 0x0f4923f7}}, 0},
    {"7z/test_read_format_7zip_symbolic_name.7z", LINK + "symlinkfile", {{"file1", 32, 0x2f6e9fd6}}, 0},
    {"7z/test_read_format_7zip_win_attrib.7z",
     "",
     {{"archive_file.txt", 7, 0xd5fc5d9c},
      {"hidden_file.txt", 6, 0x885de9bd},
      {"readonly_file.txt", 8, 0x3c5ecbf8},
      {"system_file.txt", 6, 0xc94d118b}},
     4},
    // no folder made for a member failing before its first byte
    {"7z/test_read_format_7zip_zstd.7z", METHOD + "dir1/file1", {}, 0},
    {"cab/made-gcab-korean-mszip.cab",
     "",
     {{"사진/보고서.hwp", 2907, 0x1df688ff}, {"한글 문서.txt", 906, 0x6c352948}},
     1},
    {"cab/made-gcab-korean-stored.cab",
     "",
     {{"사진/보고서.hwp", 2907, 0x1df688ff}, {"한글 문서.txt", 906, 0x6c352948}},
     1},
    {"cab/test_read_format_cab_1.cab",
     "",
     {{"dir1/file1", 60, 0x0fde1daa}, {"dir2/file2", 78, 0x82049b62}, {"empty", 0, 0x00000000}},
     2},
    {"cab/test_read_format_cab_2.cab",
     "",
     {{"dir1/file1", 60, 0x0fde1daa},
      {"dir2/file2", 78, 0x82049b62},
      {"empty", 0, 0x00000000},
      {"zero", 33000, 0x23b8cfb6}},
     2},
    {"cab/test_read_format_cab_3.cab",
     "",
     {{"dir1/file1", 60, 0x0fde1daa},
      {"dir2/file2", 78, 0x82049b62},
      {"empty", 0, 0x00000000},
      {"zero", 33000, 0x23b8cfb6}},
     2},
    // CP932 is neither UTF-8 nor CP949: one U+FFFD per double byte, so 0x5C inside a character splits nothing
    {"cab/test_read_format_cab_filename_cp932.cab",
     "",
     {{"���/��.txt", 5, 0x426f9ddc}, {"���/���.txt", 5, 0xf7d18982}},
     1},
    {"cab/test_read_format_cab_lzx_e8.cab", "", {{"e8.bin", 30, 0xa51eaa9b}}, 0},
    {"cab/test_read_format_cab_multi.p1.cab", DAMAGED, {}, 0},
    {"cab/test_read_format_cab_multi.p2.cab", DAMAGED, {}, 0},
    {"cpio/made-bsdtar-korean-newc.cpio",
     "",
     {{"사진/보고서.hwp", 2907, 0x1df688ff}, {"한글 문서.txt", 906, 0x6c352948}},
     2},
    {"cpio/made-bsdtar-korean-odc.cpio",
     "",
     {{"사진/보고서.hwp", 2907, 0x1df688ff}, {"한글 문서.txt", 906, 0x6c352948}},
     2},
    {"cpio/test_compat_cpio_1.cpio",
     LINK + "bar2",
     {{"bar1", 4, 0xcc7b39e1}, {"foo1", 4, 0x7e3265a8}, {"foo2", 4, 0x04a2b3e9}},
     0},
    {"cpio/test_gcpio_compat_ref.bin.cpio", LINK + "linkfile", {{"file", 10, 0xe0117757}}, 0},
    {"cpio/test_gcpio_compat_ref.crc.cpio", LINK + "linkfile", {{"file", 0, 0x00000000}}, 0},
    {"cpio/test_gcpio_compat_ref.newc.cpio", LINK + "linkfile", {{"file", 0, 0x00000000}}, 0},
    {"cpio/test_read_format_cpio_bin_be.cpio", "", {{"file1111222233334444", 5, 0x8587d865}}, 0},
    {"cpio/test_read_format_cpio_filename_utf8_jp.cpio",
     "",
     {{"漢字.txt", 8, 0xc31b9b3f}, {"表.txt", 4, 0x44c8f818}},
     0},
    {"iso/made-bsdtar-korean.iso",
     "",
     {{"사진/보고서.hwp", 2907, 0x1df688ff}, {"한글 문서.txt", 906, 0x6c352948}},
     2},
    {"iso/made-genisoimage-joliet-korean.iso",
     "",
     {{"사진/보고서.hwp", 2907, 0x1df688ff}, {"한글 문서.txt", 906, 0x6c352948}},
     2},
    {"iso/made-genisoimage-plain-korean.iso",
     "",
     {{"______/________.HWP", 2907, 0x1df688ff}, {"________.TXT", 906, 0x6c352948}},
     2},
    {"iso/made-xorriso-rr-joliet-korean.iso",
     "",
     {{"사진/보고서.hwp", 2907, 0x1df688ff}, {"한글 문서.txt", 906, 0x6c352948}},
     2},
    // the root "." is no member
    {"iso/test_read_format_iso.iso", "", {}, 0},
    {"iso/test_read_format_iso_joliet.iso",
     LINK + "long-joliet-file-name.textfile",
     {{"hardlink", 6, 0x363a3020}},
     0},
    {"iso/test_read_format_iso_joliet_rockridge.iso",
     LINK + "long-joliet-file-name.textfile",
     {{"hardlink", 6, 0x363a3020}},
     0},
    // the 12,345,684 bytes in full, not the 32 KiB libarchive hands over
    {"iso/test_read_format_iso_zisofs.iso", LINK + "hardlink", {{"file", 12345684, 0x66da91a1}}, 0},
    {"lzh/test_read_format_lha_filename_cp932.lzh",
     "",
     {{"漢字.txt", 8, 0xc31b9b3f}, {"表.txt", 4, 0x44c8f818}},
     0},
    {"lzh/test_read_format_lha_filename_utf16.lzh",
     "",
     {{"ÜÖÄüöä/äöüÄÖÜ.txt", 12, 0xf153c8f0},
      {"ÜÖÄüöä/テスト.txt", 25, 0x9461218a},
      {"äöüÄÖÜ.txt", 12, 0xf153c8f0},
      {"テスト/äöüÄÖÜ.txt", 12, 0xf153c8f0}},
     2},
    {"lzh/test_read_format_lha_header0.lzh", LINK + "dir2/symlink1", {}, 0},
    {"lzh/test_read_format_lha_header1.lzh", LINK + "dir2/symlink1", {}, 0},
    {"lzh/test_read_format_lha_header2.lzh", LINK + "dir2/symlink1", {}, 0},
    {"lzh/test_read_format_lha_header3.lzh", "", {{"file1", 60, 0x0fde1daa}, {"file2", 78, 0x82049b62}}, 2},
    {"lzh/test_read_format_lha_lh6.lzh", LINK + "dir2/symlink1", {}, 0},
    {"lzh/test_read_format_lha_lh7.lzh", LINK + "dir2/symlink1", {}, 0},
    {"lzh/test_read_format_lha_withjunk.lzh", LINK + "dir2/symlink1", {}, 0},
    {"rar/test_rar_multivolume_single_file.part1.rar",
     "",
     {{"LibarchiveAddingTest.html", 20111, 0x5e05a663}},
     0},
    {"rar/test_rar_multivolume_single_file.part2.rar", DAMAGED_MEMBER + "LibarchiveAddingTest.html", {}, 0},
    {"rar/test_rar_multivolume_single_file.part3.rar", DAMAGED_MEMBER + "LibarchiveAddingTest.html", {}, 0},
    {"rar/test_read_format_rar.rar", LINK + "testlink", {{"test.txt", 20, 0xbec8a242}}, 0},
    {"rar/test_read_format_rar4_solid_encrypted.rar", LOCKED + "\n항목: a.txt", {}, 0},
    {"rar/test_read_format_rar5_blake2.rar", "", {{"cebula.txt", 814, 0x7e5ec49e}}, 0},
    {"rar/test_read_format_rar5_compressed.rar", "", {{"test.bin", 1200, 0x7cca70cd}}, 0},
    // libarchive does not flag RAR 5 encryption: our own header walk does
    {"rar/test_read_format_rar5_encrypted.rar", LOCKED + "\n항목: b.txt", {}, 0},
    {"rar/test_read_format_rar5_encrypted_filenames.rar", LOCKED, {}, 0},
    {"rar/test_read_format_rar5_fileattr.rar",
     "",
     {{"hidden.txt", 11, 0x853d846f},
      {"readonly.txt", 11, 0x9b8edd8b},
      {"ro_hidden.txt", 11, 0x1d109f2e},
      {"system.txt", 11, 0x28d28c2d}},
     4},
    {"rar/test_read_format_rar5_hardlink.rar", LINK + "hardlink.txt", {{"file.txt", 5, 0x7d931721}}, 0},
    {"rar/test_read_format_rar5_multiple_files.rar",
     "",
     {{"test1.bin", 4096, 0x7e13b2c6},
      {"test2.bin", 4096, 0xf166afcb},
      {"test3.bin", 4096, 0x9fb123d9},
      {"test4.bin", 4096, 0x10c43ed4}},
     0},
    {"rar/test_read_format_rar5_multiple_files_solid.rar",
     "",
     {{"test1.bin", 4096, 0x7e13b2c6},
      {"test2.bin", 4096, 0xf166afcb},
      {"test3.bin", 4096, 0x9fb123d9},
      {"test4.bin", 4096, 0x10c43ed4}},
     0},
    {"rar/test_read_format_rar5_solid.rar",
     "",
     {{"test.bin", 1200, 0x7cca70cd},
      {"test1.bin", 4096, 0x7e13b2c6},
      {"test2.bin", 4096, 0xf166afcb},
      {"test3.bin", 4096, 0x9fb123d9},
      {"test4.bin", 4096, 0x10c43ed4},
      {"test5.bin", 4096, 0xb9d155f2},
      {"test6.bin", 4096, 0x36a448ff}},
     0},
    {"rar/test_read_format_rar5_stored.rar", "", {{"helloworld.txt", 29, 0x95a043b4}}, 0},
    {"rar/test_read_format_rar5_symlink.rar", LINK + "symlink.txt", {{"file.txt", 5, 0x7d931721}}, 0},
    {"rar/test_read_format_rar5_truncated_huff.rar", DAMAGED, {}, 0},
    {"rar/test_read_format_rar5_unicode.rar", LINK + "Ⓗⓐⓡⓓ Ⓛⓘⓝⓚ.txt", {{"👋🌎.txt", 13, 0xebe6c6e6}}, 0},
    {"rar/test_read_format_rar5_win32.rar",
     "",
     {{"test.bin", 1200, 0x7cca70cd},
      {"test1.bin", 4096, 0x7e13b2c6},
      {"test2.bin", 4096, 0xf166afcb},
      {"test3.bin", 4096, 0x9fb123d9},
      {"test4.bin", 4096, 0x10c43ed4},
      {"test5.bin", 4096, 0xb9d155f2},
      {"test6.bin", 4096, 0x36a448ff}},
     1},
    // the stored ZIP inside does not outbid the RAR
    {"rar/test_read_format_rar5_zip_in_rar.rar",
     "",
     {{"payload/inner.zip", 165, 0x8571e12e}, {"payload/real_after.txt", 21, 0xf64da62e}},
     1},
    {"rar/test_read_format_rar_compress_best.rar",
     LINK + "testlink",
     {{"LibarchiveAddingTest.html", 20111, 0x5e05a663}},
     0},
    {"rar/test_read_format_rar_compress_normal.rar",
     LINK + "testlink",
     {{"LibarchiveAddingTest.html", 20111, 0x5e05a663}},
     0},
    // the encryption flag is tested before any data is read
    {"rar/test_read_format_rar_encryption_data.rar", LOCKED + "\n항목: foo.txt", {}, 0},
    {"rar/test_read_format_rar_encryption_header.rar", LOCKED, {}, 0},
    // refused before its plain member is written
    {"rar/test_read_format_rar_encryption_partially.rar", LOCKED + "\n항목: foo.txt", {}, 0},
    // no file of the declared size, zero-filled, stays behind
    {"rar/test_read_format_rar_invalid1.rar", DAMAGED_MEMBER + "test", {}, 0},
    {"rar/test_read_format_rar_unicode.rar",
     LINK + "表だよ/ファイル",
     {{"表だよ/新しいフォルダ/新規テキスト ドキュメント.txt", 0, 0x00000000},
      {"表だよ/漢字長いファイル名long-filename-in-漢字.txt", 5, 0x426f9ddc}},
     2},
    {"rar/test_read_format_rar_windows.rar",
     "",
     {{"test.txt", 16, 0x97d612f1},
      {"testdir/test.txt", 16, 0x97d612f1},
      {"testshortcut.lnk", 441, 0x5b5cd737}},
     2},
    {"single/hangul-doc-noname.txt.gz", "", {{"hangul-doc-noname.txt", 906, 0x6c352948}}, 0},
    {"single/hangul-doc.txt.bz2", "", {{"hangul-doc.txt", 906, 0x6c352948}}, 0},
    // named as gzip stored it
    {"single/hangul-doc.txt.gz", "", {{"한글 문서.txt", 906, 0x6c352948}}, 0},
    {"single/hangul-doc.txt.lz4", "", {{"hangul-doc.txt", 906, 0x6c352948}}, 0},
    {"single/hangul-doc.txt.lzma", "", {{"hangul-doc.txt", 906, 0x6c352948}}, 0},
    {"single/hangul-doc.txt.xz", "", {{"hangul-doc.txt", 906, 0x6c352948}}, 0},
    {"single/hangul-doc.txt.zst", "", {{"hangul-doc.txt", 906, 0x6c352948}}, 0},
    // both gzip members
    {"single/two-members.txt.gz", "", {{"two-members.txt", 3813, 0xd9c16ba0}}, 0},
    {"xar/made-bsdtar-ascii-symlink.xar",
     LINK + "link-to-hello",
     {{"docs/readme.txt", 28, 0xedd1adbc}, {"hello.txt", 16, 0x16a8292b}},
     1},
    {"xar/made-bsdtar-korean-bzip2.xar",
     "",
     {{"사진/보고서.hwp", 2907, 0x1df688ff}, {"한글 문서.txt", 906, 0x6c352948}},
     2},
    // no trailing zeros after the second file (exact sizes)
    {"xar/made-bsdtar-korean-gzip.xar",
     "",
     {{"사진/보고서.hwp", 2907, 0x1df688ff}, {"한글 문서.txt", 906, 0x6c352948}},
     2},
    {"xar/made-bsdtar-korean-none.xar",
     "",
     {{"사진/보고서.hwp", 2907, 0x1df688ff}, {"한글 문서.txt", 906, 0x6c352948}},
     2},
    {"xar/made-bsdtar-korean-xz.xar",
     "",
     {{"사진/보고서.hwp", 2907, 0x1df688ff}, {"한글 문서.txt", 906, 0x6c352948}},
     2},
};

// The macro is supplied from outside this source. Tests append the row's path to this folder, so
// the subfolder, such as 7z or rar, belongs to the row and not here.
fs::path formats_dir() { return fs::path(TAVIMOR_FIXTURES_DIR) / "formats"; }

// Lists what extraction left under root and hands back the number of folders through the second
// argument. A root that does not exist gives an empty list and 0, which is what the rows expect of
// a failure that wrote nothing.
std::vector<FormatFile> files_below(const fs::path& root, std::size_t& folders)
{
    std::vector<FormatFile> files;
    // Reset before the early return below, so the caller never sees a count from an earlier call.
    folders = 0;
    std::error_code error;
    // The overload with an error code answers false for a missing folder instead of throwing. The
    // recursive iterator, in contrast, would throw on a missing root.
    if (!fs::is_directory(root, error)) return files;
    for (auto it = fs::recursive_directory_iterator(root); it != fs::recursive_directory_iterator(); ++it) {
        // Has to be asked before is_directory(), which follows links: a link to a folder would
        // otherwise be counted as a folder, and a link to a file would be read as if it were its
        // target. The failure is not fatal, so the walk goes on and the remaining files are still
        // compared.
        if (it->is_symlink()) {
            ADD_FAILURE() << "a link was made: " << it->path();
        } else if (it->is_directory()) {
            // Each level counts once and root itself does not, so a lone file at a/b/c.txt gives
            // 2.
            ++folders;
        } else {
            // Reads the whole file into memory; the largest one expected is 12,345,684 bytes.
            const std::string content = read_file(it->path());
            // The call with a null buffer returns zlib's starting value. crc32_z takes a size_t
            // length where crc32 takes a narrower unsigned int, and the cast drops the upper half
            // of the result where unsigned long has 64 bits.
            const auto crc = static_cast<std::uint32_t>(crc32_z(
                crc32(0, nullptr, 0), reinterpret_cast<const Bytef*>(content.data()), content.size()));
            // generic_u8string() writes forward slashes on every platform, so the same row fits
            // Windows and Linux. With root at out, the file out/dir1/file1 becomes dir1/file1.
            files.push_back(
                {path_to_utf8(it->path().lexically_relative(root).generic_u8string()), content.size(), crc});
        }
    }
    // Directory iteration has no specified order, so without this sort the comparison with a row
    // could fail from one file system to the next. Strings compare byte by byte, independent of
    // the locale.
    std::sort(files.begin(), files.end(),
              [](const FormatFile& a, const FormatFile& b) { return a.name < b.name; });
    return files;
}

// Shared by the tests that need the fixture folder. The FormatDamage test below carries its
// archive in the source and therefore does without it.
class FormatFixtures : public ::testing::Test {
protected:
    // Runs before each test of this class. setlocale() acts on the whole process, and no TearDown
    // here sets the earlier locale back.
    void SetUp() override
    {
        // GTEST_SKIP leaves SetUp at once and the test body does not run, so a checkout without
        // fixtures reports skipped tests instead of failures.
        if (!fs::is_directory(formats_dir())) GTEST_SKIP() << "no fixture folder at " << formats_dir();
        // libarchive converts names through the C library's locale. The
        // tests run under "C", where a reader relying on the process's own
        // locale gets no Korean 7z names at all.
        std::setlocale(LC_ALL, "C");
    }
};

} // namespace

// Uses EXPECT checks throughout, so one archive with a wrong outcome does not keep the later rows
// from being checked.
TEST_F(FormatFixtures, EveryArchiveHasItsExpectedOutcome)
{
    std::size_t checked = 0;
    for (const FormatRow& row : ROWS) {
        // Adds the fixture's path to each failure reported in this pass, including those raised
        // inside files_below(); the messages alone would not tell which row is meant.
        SCOPED_TRACE(row.fixture);
        // Created anew for every row, so files left by one archive cannot appear in the list of
        // the next.
        Scratch scratch;
        // Only named here and not created: extraction has to make it, and the check further down
        // asks whether it is there.
        const fs::path out = scratch / "out";
        // Stays empty when nothing is thrown. The comparison then works both ways: an unexpected
        // error differs from the empty text, and an unexpected success differs from the row's
        // message.
        std::string failure;
        try {
            extract_archive(formats_dir() / path_from_utf8(row.fixture), out);
        } catch (const std::exception& error) {
            // Only the text is kept, so this test does not pin the exception's type.
            // AMissingVolumeIsNamed does that for missing volumes.
            failure = error.what();
        }
        EXPECT_EQ(failure, row.failure);
        std::size_t folders = 0;
        // Must come before the check of folders, because this call fills that variable. It runs
        // after failures too, which is how files left by a stopped extraction are verified.
        EXPECT_EQ(files_below(out, folders), row.files);
        EXPECT_EQ(folders, row.folders);
        // A failure that wrote nothing takes the output folder with it.
        if (!row.failure.empty() && row.files.empty() && row.folders == 0) EXPECT_FALSE(fs::exists(out));
        ++checked;
    }
    // Every fixture has its row.
    std::size_t archives = 0;
    // Takes only files inside subfolders: formats/7z/x.7z would count, while a file lying directly
    // in formats/ would not.
    for (const auto& entry : fs::recursive_directory_iterator(formats_dir()))
        if (entry.is_regular_file() && entry.path().parent_path() != formats_dir()) ++archives;
    // Compares numbers, not names. With one fixture added and no row for it, archives is one
    // larger than checked and the test fails.
    EXPECT_EQ(checked, archives);
}

// The second and later volumes lie beside the first: a set with one missing
// fails before anything is written, naming the volume it lacks.
TEST_F(FormatFixtures, AMissingVolumeIsNamed)
{
    // Each entry holds the volumes to copy, the one to open first, and then the bare file name the
    // message must give. The RAR set is tried with its last and with its middle volume absent, the
    // 7z set with everything after the first absent.
    const std::vector<std::tuple<std::vector<std::string>, std::string>> sets = {
        {{"rar/test_rar_multivolume_single_file.part1.rar", "rar/test_rar_multivolume_single_file.part2.rar"},
         "test_rar_multivolume_single_file.part3.rar"},
        {{"rar/test_rar_multivolume_single_file.part1.rar", "rar/test_rar_multivolume_single_file.part3.rar"},
         "test_rar_multivolume_single_file.part2.rar"},
        {{"7z/made-7zz-korean-split.7z.001"}, "made-7zz-korean-split.7z.002"},
    };
    for (const auto& [volumes, missing] : sets) {
        SCOPED_TRACE(missing);
        Scratch scratch;
        // The volumes are copied because the complete set lies together in the fixture folder,
        // where the absent one would be found. Only the file name is kept, so all copies end up
        // side by side.
        for (const std::string& volume : volumes)
            fs::copy_file(formats_dir() / path_from_utf8(volume),
                          scratch.path() / fs::path(volume).filename());
        const fs::path first = scratch.path() / fs::path(volumes.front()).filename();
        // The name stands on its own line without a folder, so for the 7z set the text ends in
        // made-7zz-korean-split.7z.002.
        const std::string message = "분할 압축 파일의 다음 부분을 찾을 수 없습니다:\n" + missing;
        try {
            extract_archive(first, scratch / "out");
            // Reached only when extraction returns normally. The try block is written out, where
            // EXPECT_THROW would do for the type, because the message has to be compared as well.
            ADD_FAILURE() << "extracted";
        } catch (const InvalidValueError& error) {
            // One side is a std::string, so this compares the characters and not two pointers.
            EXPECT_EQ(error.what(), message);
        }
        // Shows that the set is checked before output begins: not even an empty folder may remain.
        EXPECT_FALSE(fs::exists(scratch / "out"));
        // Listing must refuse an incomplete set with the same exception type; its message is not
        // compared here.
        EXPECT_THROW(list_archive(first), InvalidValueError);
    }
}

// A RAR 5 cut off right after its file header: libarchive 3.6.2 ends the
// member's data there as if it were whole. Nothing of the declared 4096
// bytes may be written as zeros, and testing agrees.
TEST(FormatDamage, AMemberCutOffByTheEndOfTheFileIsDamaged)
{
    Scratch scratch;
    // The length is passed explicitly because the data contains zero bytes. Without it the
    // constructor would stop at the first one, the eighth byte, and keep 7 of the 68. The count is
    // four lines of 16 plus one of 4 and must be adjusted if the bytes change.
    const std::string cut("\x52\x61\x72\x21\x1a\x07\x01\x00\x09\xef\xc8\x6f\x0b\x01\x05\x07"
                          "\x04\x06\x01\x01\x80\x80\x80\x00\x19\x8c\x94\xff\x27\x02\x03\x0b"
                          "\xf9\x02\x04\x80\x20\xa4\x83\x02\xc6\xb2\x13\x7e\x80\x1d\x01\x09"
                          "\x74\x65\x73\x74\x31\x2e\x62\x69\x6e\x0a\x03\x13\x67\x5f\xac\x5b"
                          "\x1a\x5a\x9e\x10",
                          68);
    write_file(scratch / "cut.rar", cut);
    const fs::path out = scratch / "out";
    // If the cut member were accepted as complete, this would stay empty and the comparison below
    // would fail.
    std::string failure;
    try {
        extract_archive(scratch / "cut.rar", out);
    } catch (const std::exception& error) {
        failure = error.what();
    }
    // Expects the message for a single member, with its name, and not the general one in DAMAGED.
    EXPECT_EQ(failure, DAMAGED_MEMBER + "test1.bin");
    // Rules out a zero-filled file and an empty output folder in one check.
    EXPECT_FALSE(fs::exists(out));
    // Testing reports damage in the returned verdicts, so an exception from this call would fail
    // the test.
    const auto verdicts = test_archive(scratch / "cut.rar");
    // ASSERT and not EXPECT, since the next line reads element 0 and must not run on an empty
    // list.
    ASSERT_EQ(verdicts.size(), 1u);
    // The same text as extraction gave, so the two ways of reading the archive cannot drift apart
    // unnoticed.
    EXPECT_EQ(verdicts[0].problem, DAMAGED_MEMBER + "test1.bin");
}
