// Archives written by other projects (the shared fixture folder): every one
// is extracted in a fresh folder and the outcome compared with what its
// index expects. Where readers disagree, the row pins our choice.
#include "tar/tar_reader.h"
#include "unpacking_support.h"

#include <zlib.h>

#include <map>
#include <typeinfo>

using namespace zip_service;
using namespace test_support;

namespace {

// What extraction did, as seen from outside. The table test starts from ok and moves to another
// value only when it catches the matching exception: UnsupportedArchiveError, InvalidValueError or
// fs::filesystem_error. An exception of a different type has no value here; it leaves the test
// body and fails the whole test.
enum class Expect { ok, invalid, unsupported, filesystem };
// What must be true of the output folder afterwards, independent of the outcome. With removed, the
// folder itself must not exist; with stays, it must exist and match both the file map and the
// folder count. A failed extraction can still be stays: cpython/testtar.tar stops at a hard link,
// yet keeps the two files of 7011 bytes written before it.
enum class Output { stays, removed };

using Files = std::map<std::string, std::uintmax_t>;

// A ZIP member's name as the ZIP reader hands it on: on Windows with its
// backslashes already turned into slashes.
std::string zip_name(std::string name)
{
    // Only the message expected for traversal/traversal-win.zip goes through here. The row for
    // traversal-win.tar spells its backslashes out unconverted, so the same hostile name is
    // expected in two different forms on Windows and in one form elsewhere.
    if (ON_WINDOWS) std::replace(name.begin(), name.end(), '\\', '/');
    return name;
}

// One line of the table. Rows are filled by position, so the order of these fields is part of the
// table's format: moving or inserting a field means touching every row.
struct FixtureRow {
    // Path below the fixture folder, with its source project as first part. The part is more than
    // a label: rows starting with "traversal/" get a much deeper output folder in the table test.
    std::string fixture;
    Expect expect;
    // Compared with the whole of what(), including the line break and the member name where there
    // is one. For the other outcomes the text is not compared, and those rows leave it empty.
    std::string message; // exact, for Expect::invalid
    // When this is removed, the two fields below are not looked at, so those rows give an empty
    // map and 0.
    Output output;
    // Keys are UTF-8 paths relative to the output folder, with "/" between the parts on each
    // platform. The maps are compared as a whole, so an unexpected extra file fails a row just as
    // a missing one or a wrong size does.
    std::map<std::string, std::uintmax_t> files; // every regular file left, with its size
    // Every level counts, including folders the archive does not list itself and empty ones. For
    // cpython/zipdir_backslash.zip the files a/b/c and d/e give 3 (a, a/b, d), while on Windows
    // d/e is itself a folder, which gives 4.
    std::size_t folders; // folders left below the output folder
};

// Choices where mature readers disagree (see the fixture index):
//  comment-truncated.zip       the last end record wins (Python): FILE, not the decoy's file
//  test-badbase.zip            clean failure while the directory is read: the end record counts
//                              two entries where the directory's recorded size holds one
//  test-baddirsz.zip           clean failure while the directory is read
//  test_read_format_zip_7075   names from the central directory (the Unicode Path field where
//                              its CRC-32 matches); all four files written
//  utf8-osx.zip                UTF-8 without the flag: every flagless name being UTF-8, it is
//                              read as UTF-8 (世界), as macOS and Go show it
//  ..._uncompressed_size_off_by_4gib.zip
//                              a size off by whole multiples of 4 GiB is an overflow: 5 bytes, CRC ok
//  gnu-multi-hdrs / pax-multi-hdrs
//                              the last GNU record wins; a later pax header replaces an earlier one
//  pax-global-records.tar      global headers are checked but not applied: file1..file4
//  pax-bad-hdr-file.tar        a malformed pax record spoils the header: failure before writing
//  pax-bad-hdr-large.tar.bz2   its 1 MiB path is read (the bound for extended headers is
//                              64 MiB); the file system refuses the name (as for Python)
//  test_compat_lzma_1.tlz      LZMA-alone is not xz: unsupported
//  gnu-incremental.tar         the GNU header has no POSIX prefix: the name is test2/
//  ..._posix10_modified.tar    "#" comment lines before the sparse map are skipped
const std::vector<FixtureRow> ROWS = {
    {"cpython/recursion.tar",
     Expect::invalid,
     "TAR 파일이 확장 헤더 중간에서 끝납니다.",
     Output::removed,
     {},
     0},
    {"cpython/test_zipfile-bad-crc-bzip2.zip",
     Expect::invalid,
     "CRC-32 검사에 실패했습니다. 파일이 손상되었습니다.\n항목: afile",
     Output::removed, // the damaged file goes, and with it the only content
     {},
     0},
    {"cpython/test_zipfile-bad-crc-deflate.zip",
     Expect::invalid,
     "CRC-32 검사에 실패했습니다. 파일이 손상되었습니다.\n항목: afile",
     Output::removed, // the damaged file goes, and with it the only content
     {},
     0},
    {"cpython/test_zipfile-bad-crc-lzma.zip",
     Expect::invalid,
     "CRC-32 검사에 실패했습니다. 파일이 손상되었습니다.\n항목: afile",
     Output::removed, // the damaged file goes, and with it the only content
     {},
     0},
    {"cpython/test_zipfile-bad-crc-stored.zip",
     Expect::invalid,
     "CRC-32 검사에 실패했습니다. 파일이 손상되었습니다.\n항목: afile",
     Output::removed, // the damaged file goes, and with it the only content
     {},
     0},
    {"cpython/test_zipfile-method1-shrunk.zip",
     Expect::invalid,
     "지원하지 않는 ZIP 압축 방식입니다 (방식 1).\n항목: x",
     Output::removed,
     {},
     0},
    {"cpython/test_zipfile-short-extra-field.zip", Expect::ok, "", Output::stays, {{"abc", 1}}, 0},
    {"cpython/test_zipfile-zipcrypto.zip",
     Expect::invalid,
     PASSWORD_NEEDED + "test.txt",
     Output::removed,
     {},
     0},
    {"cpython/testtar.tar",
     Expect::invalid,
     LINK_T + "ustar/lnktype",
     Output::stays,
     {{"ustar/conttype", 7011}, {"ustar/regtype", 7011}},
     3},
    {"cpython/testtar.tar.xz", Expect::ok, "", Output::stays, {{"test.txt", 0}}, 0},
    {"cpython/zip_cp437_header.zip",
     Expect::ok,
     "",
     Output::stays,
     {{"filename_with_æoå.txt", 5}, {"filename_without.txt", 5}},
     0},
    {"cpython/zipdir.zip", Expect::ok, "", Output::stays, {{"a/b/c", 0}}, 2},
    // On Windows the ZIP reader turns backslashes into slashes as it reads
    // the directory, so "d\\e\\" becomes a folder there.
    {"cpython/zipdir_backslash.zip", Expect::ok, "", Output::stays,
     ON_WINDOWS ? Files{{"a/b/c", 0}} : Files{{"a/b/c", 0}, {"d/e", 0}}, ON_WINDOWS ? 4u : 3u},
    {"go-tar/file-and-dir.tar", Expect::ok, "", Output::stays, {{"small.txt", 5}}, 1},
    {"go-tar/gnu-incremental.tar", Expect::invalid, TYPE + "test2/", Output::removed, {}, 0},
    {"go-tar/gnu-long-nul.tar", Expect::ok, "", Output::stays, {{"0123456789", 0}}, 0},
    {"go-tar/gnu-multi-hdrs.tar",
     Expect::invalid,
     LINK_T + "GNU2/GNU2/long-path-name",
     Output::removed,
     {},
     0},
    {"go-tar/gnu-nil-sparse-data.tar", Expect::ok, "", Output::stays, {{"sparse.db", 1000}}, 0},
    {"go-tar/gnu-nil-sparse-hole.tar", Expect::ok, "", Output::stays, {{"sparse.db", 1000}}, 0},
    // Raw name bytes can name a file on Linux and macOS, not on Windows.
    {"go-tar/gnu-not-utf8.tar", ON_WINDOWS ? Expect::invalid : Expect::ok, ON_WINDOWS ? BAD_PATH : "",
     ON_WINDOWS ? Output::removed : Output::stays,
     ON_WINDOWS ? Files{}
                : Files{{"hi\x80\x81\x82\x83"
                         "bye",
                         0}},
     0},
    {"go-tar/gnu-utf8.tar",
     Expect::ok,
     "",
     Output::stays,
     {{"☺☻☹☺☻☹☺☻☹☺☻☹☺☻☹☺☻☹☺☻☹☺☻☹☺☻☹☺☻☹☺☻☹☺☻☹☺☻☹☺☻☹☺☻☹☺☻☹☺☻☹☺☻☹", 0}},
     0},
    {"go-tar/gnu.tar", Expect::ok, "", Output::stays, {{"small.txt", 5}, {"small2.txt", 11}}, 0},
    {"go-tar/hardlink.tar", Expect::invalid, LINK_T + "hard.txt", Output::stays, {{"file.txt", 15}}, 0},
    {"go-tar/hdr-only.tar", Expect::invalid, SPECIAL + "fifo", Output::stays, {}, 1},
    {"go-tar/issue10968.tar", Expect::unsupported, "", Output::removed, {}, 0},
    {"go-tar/issue11169.tar",
     Expect::invalid,
     "TAR 파일이 확장 헤더 중간에서 끝납니다.",
     Output::removed,
     {},
     0},
    {"go-tar/issue12435.tar", Expect::unsupported, "", Output::removed, {}, 0},
    {"go-tar/neg-size.tar", Expect::unsupported, "", Output::removed, {}, 0},
    {"go-tar/nil-uid.tar", Expect::ok, "", Output::stays, {{"P1050238.JPG.log", 14}}, 0},
    {"go-tar/pax-bad-hdr-file.tar",
     Expect::invalid,
     "TAR 파일의 pax 확장 헤더가 손상되어 읽을 수 없습니다.",
     Output::removed,
     {},
     0},
    {"go-tar/pax-bad-hdr-large.tar.bz2", Expect::filesystem, "", Output::removed, {}, 0},
    {"go-tar/pax-global-records.tar",
     Expect::ok,
     "",
     Output::stays,
     {{"file1", 0}, {"file2", 0}, {"file3", 0}, {"file4", 0}},
     0},
    {"go-tar/pax-multi-hdrs.tar", Expect::invalid, LINK_T + "bar", Output::removed, {}, 0},
    {"go-tar/pax-nil-sparse-data.tar", Expect::ok, "", Output::stays, {{"sparse.db", 1000}}, 0},
    {"go-tar/pax-nil-sparse-hole.tar", Expect::ok, "", Output::stays, {{"sparse.db", 1000}}, 0},
    {"go-tar/pax-nul-path.tar", Expect::invalid, BAD_PATH, Output::removed, {}, 0},
    {"go-tar/pax-path-hdr.tar",
     Expect::invalid,
     "TAR 파일의 확장 헤더 뒤에 항목이 없습니다.",
     Output::removed,
     {},
     0},
    {"go-tar/pax-pos-size-file.tar", Expect::ok, "", Output::stays, {{"foo", 999}}, 0},
    {"go-tar/pax-records.tar", Expect::ok, "", Output::stays, {{"file", 0}}, 0},
    {"go-tar/pax.tar",
     Expect::invalid,
     LINK_T + "a/b",
     Output::stays,
     {{"a/"
       "12345678910111213141516171819202122232425262728293031323334353637383940414243444546474849505152535455"
       "5657585960616263646566676869707172737475767778798081828384858687888990919293949596979899100",
       7}},
     1},
    {"go-tar/sparse-formats.tar",
     Expect::ok,
     "",
     Output::stays,
     {{"end", 4},
      {"sparse-gnu", 200},
      {"sparse-posix-0.0", 200},
      {"sparse-posix-0.1", 200},
      {"sparse-posix-1.0", 200}},
     0},
    {"go-tar/star.tar", Expect::ok, "", Output::stays, {{"small.txt", 5}, {"small2.txt", 11}}, 0},
    {"go-tar/trailing-slash.tar", Expect::ok, "", Output::stays, {}, 30},
    {"go-tar/ustar-file-devs.tar", Expect::ok, "", Output::stays, {{"file", 0}}, 0},
    {"go-tar/ustar.tar",
     Expect::ok,
     "",
     Output::stays,
     {{"longname/longname/longname/longname/longname/longname/longname/longname/longname/longname/longname/"
       "longname/longname/longname/longname/file.txt",
       6}},
     15},
    {"go-tar/v7.tar", Expect::ok, "", Output::stays, {{"small.txt", 5}, {"small2.txt", 11}}, 0},
    {"go-tar/writer-big-long.tar",
     Expect::invalid,
     "TAR 파일이 항목의 데이터 중간에서 끝납니다.\n항목: "
     "longname/longname/longname/longname/longname/longname/longname/longname/longname/longname/longname/"
     "longname/longname/longname/longname/16gig.txt",
     Output::removed,
     {},
     0},
    {"go-tar/writer-big.tar",
     Expect::invalid,
     "TAR 파일이 항목의 데이터 중간에서 끝납니다.\n항목: tmp/16gig.txt",
     Output::removed,
     {},
     0},
    {"go-tar/writer.tar",
     Expect::invalid,
     LINK_T + "link.txt",
     Output::stays,
     {{"small.txt", 5}, {"small2.txt", 11}},
     0},
    {"go-tar/xattrs.tar", Expect::ok, "", Output::stays, {{"small.txt", 5}, {"small2.txt", 11}}, 0},
    {"go-zip/comment-truncated.zip", Expect::ok, "", Output::stays, {{"FILE", 1}}, 0},
    {"go-zip/dd.zip", Expect::ok, "", Output::stays, {{"filename", 25}}, 0},
    {"go-zip/dupdir.zip", Expect::filesystem, "", Output::stays, {{"a/b", 0}}, 1},
    {"go-zip/go-no-datadesc-sig.zip", Expect::ok, "", Output::stays, {{"bar.txt", 4}, {"foo.txt", 4}}, 0},
    {"go-zip/go-with-datadesc-sig.zip", Expect::ok, "", Output::stays, {{"bar.txt", 4}, {"foo.txt", 4}}, 0},
    {"go-zip/readme.notzip", Expect::unsupported, "", Output::removed, {}, 0},
    {"go-zip/readme.zip", Expect::ok, "", Output::stays, {{"README", 1096}}, 0},
    {"go-zip/subdir.zip", Expect::ok, "", Output::stays, {{"a/b/c", 0}}, 2},
    {"go-zip/symlink.zip", Expect::invalid, LINK_Z + "symlink", Output::removed, {}, 0},
    {"go-zip/test-badbase.zip",
     Expect::invalid,
     "ZIP 파일의 중앙 디렉터리가 손상되어 읽을 수 없습니다.",
     Output::removed,
     {},
     0},
    {"go-zip/test-baddirsz.zip",
     Expect::invalid,
     "ZIP 파일의 중앙 디렉터리가 손상되어 읽을 수 없습니다.",
     Output::removed,
     {},
     0},
    {"go-zip/test-prefix.zip",
     Expect::ok,
     "",
     Output::stays,
     {{"gophercolor16x16.png", 785}, {"test.txt", 26}},
     0},
    {"go-zip/test-trailing-junk.zip",
     Expect::ok,
     "",
     Output::stays,
     {{"gophercolor16x16.png", 785}, {"test.txt", 26}},
     0},
    {"go-zip/test.zip", Expect::ok, "", Output::stays, {{"gophercolor16x16.png", 785}, {"test.txt", 26}}, 0},
    {"go-zip/time-7zip.zip", Expect::ok, "", Output::stays, {{"test.txt", 0}}, 0},
    {"go-zip/time-infozip.zip", Expect::ok, "", Output::stays, {{"test.txt", 0}}, 0},
    {"go-zip/time-osx.zip", Expect::ok, "", Output::stays, {{"test.txt", 0}}, 0},
    {"go-zip/time-winrar.zip", Expect::ok, "", Output::stays, {{"test.txt", 0}}, 0},
    {"go-zip/unix.zip", Expect::ok, "", Output::stays, {{"dir/bar", 6}, {"hello", 8}, {"readonly", 12}}, 2},
    {"go-zip/utf8-7zip.zip", Expect::ok, "", Output::stays, {{"世界", 0}}, 0},
    {"go-zip/utf8-infozip.zip", Expect::ok, "", Output::stays, {{"世界", 0}}, 0},
    {"go-zip/utf8-osx.zip", Expect::ok, "", Output::stays, {{"世界", 0}}, 0},
    {"go-zip/utf8-winrar.zip", Expect::ok, "", Output::stays, {{"世界", 0}}, 0},
    {"go-zip/utf8-winzip.zip", Expect::ok, "", Output::stays, {{"世界", 0}}, 0},
    {"go-zip/winxp.zip", Expect::ok, "", Output::stays, {{"dir/bar", 6}, {"hello", 8}, {"readonly", 12}}, 2},
    {"go-zip/zip64-2.zip", Expect::ok, "", Output::stays, {{"README", 36}}, 0},
    {"go-zip/zip64.zip", Expect::ok, "", Output::stays, {{"README", 36}}, 0},
    {"libarchive/test_compat_bzip2_1.tbz",
     Expect::ok,
     "",
     Output::stays,
     {{"d1/f1", 3}, {"d1/f2", 3}, {"d1/f3", 3}, {"f1", 3}, {"f2", 3}, {"f3", 3}},
     1},
    {"libarchive/test_compat_bzip2_2.tbz",
     Expect::ok,
     "",
     Output::stays,
     {{"d1/f1", 3}, {"d1/f2", 3}, {"d1/f3", 3}, {"f1", 3}, {"f2", 3}, {"f3", 3}},
     1},
    {"libarchive/test_compat_gtar_1.tar",
     Expect::invalid,
     LINK_T + "abcdefghijabcdefghijabcdefghijabcdefghijabcdefghijabcdefghijabcdefghijabcdefghijabcdefghijabcd"
              "efghijabcdefghijabcdefghijabcdefghijabcdefghijabcdefghijabcdefghijabcdefghijabcdefghijabcdefgh"
              "ijabcdefghij",
     Output::stays,
     {{"12345678901234567890123456789012345678901234567890123456789012345678901234567890123456789012345678901"
       "234567890123456789012345678901234567890123456789012345678901234567890123456789012345678901234567890",
       0}},
     0},
    {"libarchive/test_compat_gtar_2.tar", Expect::ok, "", Output::stays, {{"file_with_big_uid_gid", 119}}, 0},
    {"libarchive/test_compat_gzip_1.tgz",
     Expect::ok,
     "",
     Output::stays,
     {{"d1/f1", 3}, {"d1/f2", 3}, {"d1/f3", 3}, {"f1", 3}, {"f2", 3}, {"f3", 3}},
     1},
    {"libarchive/test_compat_gzip_2.tgz",
     Expect::ok,
     "",
     Output::stays,
     {{"d1/f1", 3}, {"d1/f2", 3}, {"d1/f3", 3}, {"f1", 3}, {"f2", 3}, {"f3", 3}},
     1},
    {"libarchive/test_compat_lz4_1.tar.lz4",
     Expect::ok,
     "",
     Output::stays,
     {{"d1/f1", 3}, {"d1/f2", 3}, {"d1/f3", 3}, {"f1", 3}, {"f2", 3}, {"f3", 3}},
     1},
    {"libarchive/test_compat_lzma_1.tlz", Expect::unsupported, "", Output::removed, {}, 0},
    {"libarchive/test_compat_perl_archive_tar.tar", Expect::ok, "", Output::stays, {{"file1", 5}}, 0},
    {"libarchive/test_compat_plexus_archiver_tar.tar",
     Expect::ok,
     "",
     Output::stays,
     {{"commons-logging-1.2/NOTICE.txt", 177}},
     1},
    {"libarchive/test_compat_solaris_tar_acl.tar",
     Expect::invalid,
     TYPE + "file-with-posix-acls",
     Output::removed,
     {},
     0},
    {"libarchive/test_compat_tar_directory_1.tar", Expect::ok, "", Output::stays, {}, 2},
    {"libarchive/test_compat_tar_hardlink_1.tar",
     Expect::invalid,
     LINK_T + "xmcd-3.3.2/README",
     Output::stays,
     {{"xmcd-3.3.2/docs_d/READMf", 321}},
     2},
    {"libarchive/test_compat_xz_1.txz",
     Expect::ok,
     "",
     Output::stays,
     {{"d1/f1", 3}, {"d1/f2", 3}, {"d1/f3", 3}, {"f1", 3}, {"f2", 3}, {"f3", 3}},
     1},
    {"libarchive/test_compat_zip_1.zip",
     Expect::ok,
     "",
     Output::stays,
     {{"META-INF/MANIFEST.MF", 113}, {"tmp.class", 118}},
     1},
    {"libarchive/test_compat_zip_2.zip", Expect::ok, "", Output::stays, {{"file1", 0}, {"file2", 6}}, 0},
    {"libarchive/test_compat_zip_3.zip",
     Expect::ok,
     "",
     Output::stays,
     {{"soapui-4.0.0/soapui-settings.xml", 1030}},
     1},
    {"libarchive/test_compat_zip_4.zip",
     Expect::ok,
     "",
     Output::stays,
     {{"bar", 4}, {"baz", 4}, {"foo", 4}},
     0},
    {"libarchive/test_compat_zip_6.zip",
     Expect::ok,
     "",
     Output::stays,
     {{"New Folder/New Folder/New Text Document.txt", 11}},
     2},
    {"libarchive/test_compat_zip_8.zip", Expect::ok, "", Output::stays, {{"arc/test", 14}}, 1},
    {"libarchive/test_compat_zstd_1.tar.zst",
     Expect::ok,
     "",
     Output::stays,
     {{"d1/f1", 3}, {"d1/f2", 3}, {"d1/f3", 3}, {"f1", 3}, {"f2", 3}, {"f3", 3}},
     1},
    {"libarchive/test_pax_filename_encoding.tar", ON_WINDOWS ? Expect::invalid : Expect::ok,
     ON_WINDOWS ? BAD_PATH : "", ON_WINDOWS ? Output::removed : Output::stays,
     ON_WINDOWS ? Files{} : Files{{"abčmno\xfcxyz", 5}}, 0},
    {"libarchive/test_read_format_gtar_sparse_1_13.tar",
     Expect::ok,
     "",
     Output::stays,
     {{"non-sparse", 0}, {"sparse", 3145728}, {"sparse2", 99000001}},
     0},
    {"libarchive/test_read_format_gtar_sparse_1_17_posix00.tar",
     Expect::ok,
     "",
     Output::stays,
     {{"non-sparse", 0}, {"sparse", 3145728}, {"sparse2", 99000001}},
     0},
    {"libarchive/test_read_format_gtar_sparse_1_17_posix10_modified.tar",
     Expect::ok,
     "",
     Output::stays,
     {{"non-sparse", 0}, {"sparse", 3145728}, {"sparse2", 99000001}},
     0},
    {"libarchive/test_read_format_tar_concatenated.tar", Expect::ok, "", Output::stays, {{"file1", 0}}, 0},
    {"libarchive/test_read_format_tar_empty_filename.tar", Expect::ok, "", Output::stays, {}, 0},
    {"libarchive/test_read_format_tar_empty_with_gnulabel.tar",
     Expect::invalid,
     TYPE + "label",
     Output::removed,
     {},
     0},
    {"libarchive/test_read_format_tar_invalid_pax_size.tar",
     Expect::invalid,
     "TAR 파일의 pax 확장 헤더가 손상되어 읽을 수 없습니다.",
     Output::removed,
     {},
     0},
    {"libarchive/test_read_format_tar_mac_metadata_1.tar",
     Expect::ok,
     "",
     Output::stays,
     {{"._101_"
       "aaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaa",
       19},
      {"goodname", 20}},
     0},
    {"libarchive/test_read_format_tar_pax_g_large.tar",
     Expect::invalid,
     "TAR 파일의 확장 헤더가 너무 커서 읽지 않습니다.",
     Output::removed,
     {},
     0},
    {"libarchive/test_read_format_tar_pax_negative_time.tar",
     Expect::ok,
     "",
     Output::stays,
     {{"empty", 0}},
     0},
    {"libarchive/test_read_format_tar_timestamp_overflow.tar",
     Expect::ok,
     "",
     Output::stays,
     {{"tmp/f.txt", 14}},
     1},
    {"libarchive/test_read_format_ustar_filename_koi8r.tar.Z",
     Expect::unsupported,
     "",
     Output::removed,
     {},
     0},
    {"libarchive/test_read_format_zip.zip",
     Expect::invalid,
     "CRC-32 검사에 실패했습니다. 파일이 손상되었습니다.\n항목: file2",
     Output::stays,
     {{"file1", 18}},
     1},
    {"libarchive/test_read_format_zip_7075_utf8_paths.zip",
     Expect::ok,
     "",
     Output::stays,
     {{"File 1.txt", 9}, {"File 2 - ö.txt", 9}, {"File 3 - ä.txt", 9}, {"File 4 - å.txt", 9}},
     0},
    {"libarchive/test_read_format_zip_7z_lzma.zip",
     Expect::invalid,
     LINK_Z + "_installdir/abc_tools/2000.9-beta11/bin/abc_measurement_analysis_sample",
     Output::stays,
     {},
     4},
    {"libarchive/test_read_format_zip_bzip2_multi.zipx",
     Expect::ok,
     "",
     Output::stays,
     {{"smartd.conf", 6699}, {"ts.conf", 852}, {"vimrc", 912}},
     0},
    {"libarchive/test_read_format_zip_comment_stored_2.zip",
     Expect::ok,
     "",
     Output::stays,
     {{"build.sh", 23}, {"file0", 81514}},
     0},
    {"libarchive/test_read_format_zip_encryption_data.zip",
     Expect::invalid,
     CIPHER_UNSUPPORTED + "bar.txt",
     Output::removed,
     {},
     0},
    {"libarchive/test_read_format_zip_encryption_header.zip",
     Expect::invalid,
     "ZIP 파일의 중앙 디렉터리가 손상되어 읽을 수 없습니다.",
     Output::removed,
     {},
     0},
    {"libarchive/test_read_format_zip_encryption_partially.zip",
     Expect::invalid,
     CIPHER_UNSUPPORTED + "foo.txt",
     Output::stays,
     {{"bar.txt", 20}},
     0},
    {"libarchive/test_read_format_zip_filename_cp866.zip",
     Expect::ok,
     "",
     Output::stays,
     {{"»α¿óÑΓ", 6}, {"ÅÉêéàÆ", 6}},
     0},
    {"libarchive/test_read_format_zip_filename_cp932.zip",
     Expect::ok,
     "",
     Output::stays,
     {{"ò/é╛éµ/è┐ÄÜ.txt", 5}, {"ò/é╛éµ/êΩùùò/.txt", 5}},
     3},
    {"libarchive/test_read_format_zip_filename_utf8_jp.zip",
     Expect::ok,
     "",
     Output::stays,
     {{"表だよ/一覧表.txt", 5}, {"表だよ/漢字.txt", 5}},
     1},
    {"libarchive/test_read_format_zip_filename_utf8_ru2.zip",
     Expect::ok,
     "",
     Output::stays,
     {{"привет", 6}, {"≡≥Θ≈σ⌠", 6}},
     0},
    {"libarchive/test_read_format_zip_high_compression.zip",
     Expect::ok,
     "",
     Output::stays,
     {{"char.bin", 262304}},
     0},
    {"libarchive/test_read_format_zip_jar.jar", Expect::ok, "", Output::stays, {}, 1},
    {"libarchive/test_read_format_zip_length_at_end.zip",
     Expect::ok,
     "",
     Output::stays,
     {{"hello.txt", 6}},
     0},
    {"libarchive/test_read_format_zip_lzma_multi.zipx",
     Expect::ok,
     "",
     Output::stays,
     {{"smartd.conf", 6699}, {"ts.conf", 852}, {"vimrc", 912}},
     0},
    {"libarchive/test_read_format_zip_lzma_stream_end.zipx",
     Expect::ok,
     "",
     Output::stays,
     {{"vimrc", 912}},
     0},
    {"libarchive/test_read_format_zip_mac_metadata.zip",
     Expect::ok,
     "",
     Output::stays,
     {{"__MACOSX/._file3", 287}, {"file3", 8}},
     1},
    {"libarchive/test_read_format_zip_msdos.zip",
     Expect::filesystem,
     "",
     Output::stays,
     {{"abc", 0}, {"def", 0}},
     0},
    {"libarchive/test_read_format_zip_nofiletype.zip", Expect::ok, "", Output::stays, {{"file1", 6}}, 1},
    {"libarchive/test_read_format_zip_padded1.zip",
     Expect::ok,
     "",
     Output::stays,
     {{"file0", 6}, {"file1", 6}},
     0},
    {"libarchive/test_read_format_zip_size_exceeds_declared_deflate.zip",
     Expect::invalid,
     "압축을 푼 데이터가 기록된 크기보다 깁니다.\n항목: first",
     Output::removed,
     {},
     0},
    {"libarchive/test_read_format_zip_symlink.zip",
     Expect::invalid,
     LINK_Z + "symlink",
     Output::stays,
     {{"file", 5}},
     0},
    {"libarchive/test_read_format_zip_symlink_unsupported_compression.zip",
     Expect::invalid,
     LINK_Z + "bad_symlink",
     Output::removed,
     {},
     0},
    {"libarchive/test_read_format_zip_traditional_encryption_data.zip",
     Expect::invalid,
     PASSWORD_NEEDED + "bar.txt",
     Output::removed,
     {},
     0},
    {"libarchive/test_read_format_zip_uncompressed_size_off_by_4gib.zip",
     Expect::ok,
     "",
     Output::stays,
     {{"hello.txt", 5}},
     0},
    {"libarchive/test_read_format_zip_winzip_aes128.zip",
     Expect::invalid,
     PASSWORD_NEEDED + "README",
     Output::removed,
     {},
     0},
    {"libarchive/test_read_format_zip_with_invalid_traditional_eocd.zip",
     Expect::ok,
     "",
     Output::stays,
     {{"test1.txt", 0}, {"test2.txt", 0}},
     0},
    {"libarchive/test_read_format_zip_xz_multi.zipx",
     Expect::invalid,
     "지원하지 않는 ZIP 압축 방식입니다 (방식 95).\n항목: bash.bashrc",
     Output::removed,
     {},
     0},
    {"libarchive/test_read_format_zip_zip64a.zip", Expect::ok, "", Output::stays, {{"-", 6}}, 0},
    {"libarchive/test_read_format_zip_zstd.zipx",
     Expect::invalid,
     "지원하지 않는 ZIP 압축 방식입니다 (방식 93).\n항목: vimrc",
     Output::removed,
     {},
     0},
    {"libarchive/test_read_pax_xattr_schily.tar", Expect::ok, "", Output::stays, {{"conffiles", 33}}, 0},
    {"traversal/traversal-win.tar",
     Expect::invalid,
     UNSAFE + "..\\..\\..\\..\\..\\..\\..\\..\\..\\..\\..\\..\\..\\..\\..\\..\\..\\..\\..\\..\\..\\..\\..\\.."
              "\\..\\..\\..\\..\\..\\..\\..\\..\\..\\..\\..\\..\\..\\..\\..\\..\\Temp\\evil.txt",
     Output::stays,
     {{"good.txt", 19}},
     0},
    {"traversal/traversal-win.zip",
     Expect::invalid,
     UNSAFE +
         zip_name("..\\..\\..\\..\\..\\..\\..\\..\\..\\..\\..\\..\\..\\..\\..\\..\\..\\..\\..\\..\\..\\..\\.."
                  "\\..\\..\\..\\..\\..\\..\\..\\..\\..\\..\\..\\..\\..\\..\\..\\..\\..\\Temp\\evil.txt"),
     Output::stays,
     {{"good.txt", 19}},
     0},
    {"traversal/traversal.tar",
     Expect::invalid,
     UNSAFE + "../../../../../../../../../../../../../../../../../../../../../../../../../../../../../../../"
              "../../../../../../../../../tmp/evil.txt",
     Output::stays,
     {{"good.txt", 19}},
     0},
    {"traversal/traversal.zip",
     Expect::invalid,
     UNSAFE + "../../../../../../../../../../../../../../../../../../../../../../../../../../../../../../../"
              "../../../../../../../../../tmp/evil.txt",
     Output::stays,
     {{"good.txt", 19}},
     0},
};

// The macro has to come from the build as a path string. Nothing is checked here; whether the
// folder exists is decided in the fixture's SetUp, before a test body uses this path.
fs::path fixtures_dir() { return fs::path(TAVIMOR_FIXTURES_DIR); }

#ifdef _WIN32
// The library's folder walk on Windows stops at 260 characters; the system's
// own listing, in the extended-length form, does not.
void walk_windows(const std::wstring& folder, const std::string& prefix,
                  std::map<std::string, std::uintmax_t>& files, std::size_t& folders)
{
    // Filled anew by each FindFirstFileW or FindNextFileW call. It is local to one level of the
    // recursion, so walking a subfolder does not overwrite the entry of its parent.
    WIN32_FIND_DATAW found{};
    // The search pattern is the folder plus "\*", so the folder must arrive without a trailing
    // separator. In the extended-length form the system does not turn "/" into "\", which is why
    // the parts are joined with backslashes here while the reported names use "/".
    const HANDLE search = ::FindFirstFileW((folder + L"\\*").c_str(), &found);
    // A fatal assertion only returns from the current function, and it needs that function to
    // return void; this is why the results travel through the reference parameters. After a
    // failure the callers carry on with a partial map, but the test is already marked as failed.
    ASSERT_NE(search, INVALID_HANDLE_VALUE) << "cannot list " << prefix;
    do {
        const std::wstring name = found.cFileName;
        // These two entries stand for the folder itself and its parent. Without the test they
        // would be counted as folders and walked again. In a do-while loop, continue jumps to the
        // condition, so the search still advances to the next entry.
        if (name == L"." || name == L"..") continue;
        // u8string() yields char8_t characters, which do not convert to std::string by themselves;
        // the next statement copies them over one by one. The result is UTF-8 whatever the active
        // code page is, as the table's keys need.
        const std::u8string utf8 = fs::path(name).u8string();
        const std::string relative = prefix + std::string(utf8.begin(), utf8.end());
        // Has to come before the folder test: a link to a folder or a junction carries both
        // attributes, and taking it for a folder would make the walk follow it out of the tree. No
        // row expects a link, so one is reported as a failure and left out of both results.
        if (found.dwFileAttributes & FILE_ATTRIBUTE_REPARSE_POINT) {
            ADD_FAILURE() << "a link was made: " << relative;
        } else if (found.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) {
            ++folders;
            // The system path grows with a backslash and the reported prefix with a slash. For the
            // folder a inside the root, the next level gets the prefix "a/" and reports its
            // entries as "a/b". The search handle of this level stays open until the nested walk
            // returns.
            walk_windows(folder + L"\\" + name, relative + "/", files, folders);
        } else {
            // The size arrives as two 32-bit halves. The high half must be widened before the
            // shift, because shifting a 32-bit value by 32 is undefined. With high 1 and low 5 the
            // result is 4294967296 + 5 = 4294967301.
            files[relative] = (static_cast<std::uintmax_t>(found.nFileSizeHigh) << 32) | found.nFileSizeLow;
        }
    } while (::FindNextFileW(search, &found));
    ::FindClose(search);
}
#endif

// Lists what extraction left under root: the regular files with their sizes as the result, the
// number of folders through the reference. Links and special files are reported as test failures
// on the spot, so a caller that only compares the results still notices them.
std::map<std::string, std::uintmax_t> regular_files(const fs::path& root, std::size_t& folders)
{
    std::map<std::string, std::uintmax_t> files;
    // The count is set, not added to, so a variable reused from an earlier call starts afresh.
    folders = 0;
#ifdef _WIN32
    // The extended-length prefix switches off the resolving of relative paths, so the path has to
    // be absolute before the prefix goes in front of it.
    walk_windows(L"\\\\?\\" + fs::absolute(root).wstring(), "", files, folders);
#else
    // By default this iterator reports links to folders but does not enter them. Its constructor
    // throws when root does not exist, so callers have to make sure of the folder first, as the
    // table test does with its assertion. Keys are made relative to root so that they can be
    // compared with the table.
    for (auto it = fs::recursive_directory_iterator(root); it != fs::recursive_directory_iterator(); ++it) {
        // Tested first because is_directory() and is_regular_file() look through a link at its
        // target; a link to a folder would otherwise pass as a folder and never be reported.
        if (it->is_symlink())
            ADD_FAILURE() << "a link was made: " << it->path();
        else if (it->is_directory())
            ++folders;
        else if (it->is_regular_file())
            files[path_to_utf8(it->path().lexically_relative(root))] = it->file_size();
        else
            ADD_FAILURE() << "a special file was made: " << it->path();
    }
#endif
    return files;
}

// Reduces a file to its CRC-32 chunk by chunk, so that large extracted files can be compared
// between archives without holding their contents in memory.
std::uint32_t crc_of_file(const fs::path& path)
{
    FileSource file(path);
    // One MiB, 1048576 bytes, is reused for each read. A file of 99000001 bytes needs at least 95
    // rounds with it. The vector keeps the buffer off the stack.
    std::vector<unsigned char> buffer(1 << 20);
    // With a null buffer zlib returns the starting value for a new checksum. Each round then feeds
    // the running value back in, so the result does not depend on how the reads split the file.
    // The loop ends at the first read that returns 0.
    uLong crc = crc32(0, nullptr, 0);
    while (std::size_t n = file.read(buffer.data(), buffer.size())) crc = crc32_z(crc, buffer.data(), n);
    // uLong is 64 bits wide on some platforms, but a CRC-32 never uses more than the low 32, so
    // nothing is lost here.
    return static_cast<std::uint32_t>(crc);
}

// Shared by all tests below so that each of them depends on the fixture folder being there. It
// holds no state; every test makes its own scratch folder.
class Fixtures : public ::testing::Test {
protected:
    void SetUp() override
    {
        // A skip during SetUp keeps the test body from running at all. On a machine without the
        // shared folder the tests therefore show up as skipped, not as failed, and a run without
        // failures does not by itself mean the archives were read.
        if (!fs::is_directory(fixtures_dir())) GTEST_SKIP() << "no fixture folder at " << fixtures_dir();
    }
};

// Runs each row of the table through the same steps: extract, sort the result into an Expect
// value, compare the message where it is pinned, then compare what is on disk. The disk checks
// also run after a failed extraction, since what a failure leaves behind is part of the
// expectation.
TEST_F(Fixtures, EveryIndexedArchiveHasItsExpectedOutcome)
{
    for (const FixtureRow& row : ROWS) {
        // All rows share one test, so without this trace a failed check would not say which
        // archive it belongs to.
        SCOPED_TRACE(row.fixture);
        // Made inside the loop, so each row has its own folder and nothing written for one archive
        // can be mistaken for the output of the next.
        Scratch scratch;
        // Deep enough that forty "../" steps still land inside the scratch folder,
        // should the guard ever let one through.
        fs::path out = scratch / "d";
        // The path is one "d", 45 more and then "out", which makes 47 levels below the scratch
        // folder. Forty steps up from there still leave 7 levels, all named "d". Archives that
        // climb further would need a larger number here. Other rows use the plain scratch/d/out.
        if (row.fixture.starts_with("traversal/"))
            for (int level = 0; level < 45; ++level) out /= "d";
        // Nothing in this test creates this folder or its parents, so extraction starts without an
        // output folder. That is what gives Output::removed its meaning: a folder found afterwards
        // was made by the extraction.
        out /= "out";

        std::string failure;
        // Stays ok when extract_archive returns normally; only the handlers below change it.
        Expect outcome = Expect::ok;
        try {
            extract_archive(fixtures_dir() / row.fixture, out);
        } catch (const UnsupportedArchiveError& error) {
            // Handlers are tried from top to bottom and the first match wins, also when it matches
            // through a base class. The most specific type therefore has to stay on top, or its
            // errors would be sorted under another outcome.
            outcome = Expect::unsupported;
            failure = error.what();
        } catch (const InvalidValueError& error) {
            outcome = Expect::invalid;
            failure = error.what();
        } catch (const fs::filesystem_error& error) {
            outcome = Expect::filesystem;
            failure = error.what();
        }
        // Not a fatal check: the message and the disk are still compared after a mismatch. The
        // text of the caught exception is printed with it, as it is often the quickest hint at why
        // the outcome differs.
        EXPECT_EQ(outcome, row.expect) << failure;
        // Only this outcome has a message worth pinning word for word. The text of a
        // filesystem_error varies with the platform and the standard library, and the rows for
        // unsupported archives settle for the type.
        if (row.expect == Expect::invalid) {
            EXPECT_EQ(failure, row.message);
        }

        if (row.output == Output::removed) {
            EXPECT_FALSE(fs::exists(out));
        } else {
            // Fatal, because the walk below cannot list a folder that does not exist. It ends the
            // whole test, so the rows after this one are not run, unlike after a failed EXPECT.
            ASSERT_TRUE(fs::is_directory(out));
            std::size_t folders = 0;
            // This call also fills in folders, so it has to be a statement of its own ahead of the
            // next check. Within a single expression the order of reading and writing the count
            // would not be fixed.
            EXPECT_EQ(regular_files(out, folders), row.files);
            EXPECT_EQ(folders, row.folders);
        }
        // Nothing anywhere else in the scratch tree.
        std::size_t outside = 0;
        // The output path starts with the folder "d" in every row, so an entry without that prefix
        // lies beside the output tree, not in it.
        for (const std::string& entry : listing(scratch.path()))
            if (!entry.starts_with("d/")) ++outside;
        EXPECT_EQ(outside, 0u);
    }
}

// The table only knows names and sizes. This test looks at what it cannot see: the bytes,
// permission bits and modification times of a few members chosen from different archive flavours.
TEST_F(Fixtures, ContentModesAndTimesOfSelectedMembers)
{
    Scratch scratch;
    // Extracts into a folder named after the fixture, such as scratch/go-tar/gnu.tar, and returns
    // it so that a member path can be appended directly. The archives thus never share a folder,
    // though they share one scratch tree. An exception is not caught and fails the test.
    auto extract = [&](const std::string& fixture) {
        const fs::path out = scratch / fixture;
        extract_archive(fixtures_dir() / fixture, out);
        return out;
    };
    const fs::path gnu = extract("go-tar/gnu.tar");
    // The contents agree with the sizes in the table: 5 bytes here and 11 in the next file, the
    // line break included.
    EXPECT_EQ(read_file(gnu / "small.txt"), "Kilts");
    EXPECT_EQ(read_file(gnu / "small2.txt"), "Google.com\n");
    // Permission bits are only compared where the platform keeps them; contents and times are
    // checked everywhere. The expected values are octal, so 0640 means that the owner may read and
    // write and the group may read.
    if (KEEPS_MODES) {
        EXPECT_EQ(file_mode(gnu / "small.txt"), 0640u);
    }
    // Times are seconds since the Unix epoch. The two members of this archive lie 7704 seconds
    // apart, so a single time applied to both files, or the time of extraction, would not pass.
    EXPECT_EQ(file_mtime(gnu / "small.txt").tv_sec, 1244428340);
    EXPECT_EQ(file_mtime(gnu / "small2.txt").tv_sec, 1244436044);

    if (KEEPS_MODES) {
        // The extraction sits inside the condition, so this archive is not unpacked by this test
        // where modes are not kept. Its outcome and files are still covered by the table.
        EXPECT_EQ(file_mode(extract("go-tar/v7.tar") / "small.txt"), 0644u);
    }
    if (KEEPS_MODES) {
        EXPECT_EQ(file_mode(extract("go-tar/file-and-dir.tar") / "small.txt"), 0600u);
    }
    if (KEEPS_MODES) {
        EXPECT_EQ(file_mode(extract("libarchive/test_compat_plexus_archiver_tar.tar") /
                            "commons-logging-1.2" / "NOTICE.txt"),
                  0644u);
    }
    // Keeps the path of the file itself rather than the output folder, since both checks below
    // concern this one member.
    const fs::path overflow =
        extract("libarchive/test_read_format_tar_timestamp_overflow.tar") / "tmp" / "f.txt";
    if (KEEPS_MODES) {
        EXPECT_EQ(file_mode(overflow), 0644u);
    }
    EXPECT_EQ(file_mtime(overflow).tv_sec, 1773585666);
    // A negative time lies before the epoch, so the sign has to survive from the pax record to the
    // file system. The value is just 875648 seconds above the lowest a signed 32-bit number can
    // hold.
    EXPECT_EQ(file_mtime(extract("libarchive/test_read_format_tar_pax_negative_time.tar") / "empty").tv_sec,
              -2146608000);
    const fs::path pax = extract("go-tar/pax-pos-size-file.tar");
    // The same 999 bytes as in the table, repeated here next to the mode of the file.
    EXPECT_EQ(fs::file_size(pax / "foo"), 999u);
    if (KEEPS_MODES) {
        EXPECT_EQ(file_mode(pax / "foo"), 0640u);
    }
    const auto xattrs = file_mtime(extract("go-tar/xattrs.tar") / "small.txt");
    EXPECT_EQ(xattrs.tv_sec, 1386065770);
    // Only a fraction other than zero is required, because how finely a time is stored depends on
    // the file system. A reader that cut pax times to whole seconds would give 0 and fail.
    EXPECT_NE(xattrs.tv_nsec, 0) << "pax times keep their fraction";
    // Compares the member across two archives instead of spelling its text out. Data in front of a
    // ZIP file shifts its offsets, and reading from a wrong place would give other bytes or an
    // error.
    EXPECT_EQ(read_file(extract("go-zip/test-prefix.zip") / "test.txt"),
              read_file(extract("go-zip/test.zip") / "test.txt"));
    // The member is really named "-", which must be treated as an ordinary file name. Its 6 bytes,
    // like the 36 of the README below, match the sizes in the table.
    EXPECT_EQ(read_file(extract("libarchive/test_read_format_zip_zip64a.zip") / "-"), "file0\n");
    EXPECT_EQ(read_file(extract("go-zip/zip64.zip") / "README"), "This small file is in ZIP64 format.\n");
}

// A sparse file stores only its data parts and a map of where they go. Different encodings of that
// map must lead to identical files, so the test compares the results with each other and pins just
// enough of them to rule out files that are equal but wrong.
TEST_F(Fixtures, EveryEncodingOfASparseFileGivesTheSameContent)
{
    Scratch scratch;
    const fs::path formats = scratch / "formats";
    extract_archive(fixtures_dir() / "go-tar/sparse-formats.tar", formats);
    // The file from the GNU encoding serves as the yardstick for the three pax versions. Holes
    // read back as zero bytes, so the whole logical content is in this string.
    const std::string reference = read_file(formats / "sparse-gnu");
    ASSERT_EQ(reference.size(), 200u);
    // Of the 200 bytes, 95 are data and 105 are zero. Without this check, four files made of
    // nothing but holes would agree with each other and pass.
    EXPECT_EQ(std::count_if(reference.begin(), reference.end(), [](char c) { return c != 0; }), 95);
    // The comparison is done inside EXPECT_TRUE so that a mismatch prints the name of the file and
    // not two strings full of zero bytes.
    for (const char* name : {"sparse-posix-0.0", "sparse-posix-0.1", "sparse-posix-1.0"})
        EXPECT_TRUE(read_file(formats / name) == reference) << name;
    EXPECT_EQ(read_file(formats / "end"), "end\n");

    // Each of the four archives holds a file of the same name, sparse.db, so each needs a folder
    // of its own below this one.
    const fs::path nil = scratch / "nil";
    for (const char* fixture :
         {"gnu-nil-sparse-data", "pax-nil-sparse-data", "gnu-nil-sparse-hole", "pax-nil-sparse-hole"})
        extract_archive(fixtures_dir() / "go-tar" / (std::string(fixture) + ".tar"), nil / fixture);
    const std::string data = read_file(nil / "gnu-nil-sparse-data" / "sparse.db");
    // Only the length is pinned for the data variant; its content is checked by agreement between
    // the GNU and the pax version on the next line.
    EXPECT_EQ(data.size(), 1000u);
    EXPECT_TRUE(read_file(nil / "pax-nil-sparse-data" / "sparse.db") == data);
    // A file that is one single hole has no data to write, yet it must still end up 1000 bytes
    // long and read back as zeros. An extraction that skipped the hole without setting the size
    // would leave it too short.
    EXPECT_TRUE(read_file(nil / "gnu-nil-sparse-hole" / "sparse.db") == std::string(1000, '\0'));
    EXPECT_TRUE(read_file(nil / "pax-nil-sparse-hole" / "sparse.db") == std::string(1000, '\0'));

    // Old GNU, pax 0.0 and pax 1.0 (with comment lines) of the same three files.
    std::map<std::string, std::uint32_t> first;
    for (const char* fixture :
         {"test_read_format_gtar_sparse_1_13.tar", "test_read_format_gtar_sparse_1_17_posix00.tar",
          "test_read_format_gtar_sparse_1_17_posix10_modified.tar"}) {
        SCOPED_TRACE(fixture);
        // The block count check at the end of this test looks for sparse2 under this same folder
        // name, so the two have to change together.
        const fs::path out = scratch / fixture;
        extract_archive(fixtures_dir() / "libarchive" / fixture, out);
        std::map<std::string, std::uint32_t> crcs;
        // Checksums stand in for the contents here because sparse2 alone is 99000001 bytes long.
        // Keeping them by name makes a mismatch show which of the three files differs.
        for (const char* name : {"sparse", "sparse2", "non-sparse"}) crcs[name] = crc_of_file(out / name);
        // The first archive sets the reference and is then compared with itself, which passes
        // trivially; the real comparisons are those of the second and third archive.
        if (first.empty()) first = crcs;
        EXPECT_EQ(crcs, first);
        // Pins the absolute size, since equal checksums only show that the three archives agree
        // with one another.
        EXPECT_EQ(fs::file_size(out / "sparse2"), 99000001u);
    }

    // Holes are seeked over, so the file system can keep them unallocated.
    // Windows has no block count to ask; a file there is sparse only when
    // marked so, which the engine does not do.
#ifndef _WIN32
    const fs::path probe = scratch / "probe";
    write_file(probe, "");
    // Grows an empty file to 16 MiB without writing to it. A file system that supports holes need
    // not give it any blocks, and that is what the probe finds out before anything is asked of the
    // extracted file.
    fs::resize_file(probe, 16 << 20);
    struct stat probe_stat {};
    ::stat(probe.c_str(), &probe_stat);
    // If the file system allocates blocks even for this untouched file, extraction could not have
    // done better, so the check is passed over instead of failing.
    if (probe_stat.st_blocks == 0) {
        struct stat st {};
        ASSERT_EQ(::stat((scratch / "test_read_format_gtar_sparse_1_13.tar" / "sparse2").c_str(), &st), 0);
        // On Linux and macOS st_blocks counts units of 512 bytes, whatever the block size of the
        // file system. The limit of 8 MiB is 16384 such units, whereas a fully allocated file of
        // 99000001 bytes would take about 193360. The gap leaves room for the real data and for
        // rounding.
        EXPECT_LT(st.st_blocks * 512, 8 << 20) << "99 MB of mostly holes";
    }
#endif
}

// Drives TarReader directly instead of extract_archive, so member headers can be checked without
// writing anything to disk.
TEST_F(Fixtures, ListingReportsTheFullSizeOfHugeSparseFiles)
{
    // 60 GB logical each: listed only, never extracted here.
    for (const char* fixture : {"go-tar/gnu-sparse-big.tar", "go-tar/pax-sparse-big.tar"}) {
        SCOPED_TRACE(fixture);
        const fs::path path = fixtures_dir() / fixture;
        auto compression = detect_tar_compression(path);
        // Must be fatal, because the value is taken out of the optional on the next line. The
        // assertion on member below guards its uses in the same way.
        ASSERT_TRUE(compression.has_value());
        TarReader reader(path, *compression);
        auto member = reader.next();
        ASSERT_TRUE(member.has_value());
        EXPECT_TRUE(member->sparse);
        // The logical size including the holes, not the number of bytes stored in the archive. It
        // is far beyond 4294967295, so a size squeezed into 32 bits anywhere on the way would show
        // here.
        EXPECT_EQ(member->size, 60000000000u);
        // An empty result marks the end of the archive, so each of these two holds exactly one
        // member.
        EXPECT_FALSE(reader.next().has_value());
    }
    const fs::path testtar = fixtures_dir() / "cpython/testtar.tar";
    // The compression is given outright here, without the detection step used above.
    TarReader reader(testtar, TarCompression::none);
    std::size_t count = 0;
    while (reader.next()) ++count;
    // Extraction of this archive stops at the hard link ustar/lnktype. Listing has no reason to
    // stop there, so this count is what shows that the reader gets through all the remaining
    // headers as well.
    EXPECT_EQ(count, 39u);
}

} // namespace
