// The one face every archive kind read through the common member loop shows
// to it (extraction, listing and testing in extraction.h): open once, then
// member after member, front to back, each member's header and then, at most
// once, its data. A reader that knows every member up front (from a
// directory) and one that streams both fit; the loop never asks for a member
// twice and never seeks.
//
// A new kind is one class implementing ArchiveReader plus one row in
// reader_kinds() (reader_kinds.cpp): the test on its first bytes, which
// lives beside the reader, and how to open it on the file that test read.
#pragma once

#include "core/output_tree.h"
#include "zip_service.h"

#include <any>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace zip_service {

class FileSource;

// Receives a member's data. Offsets grow from one call to the next; a gap
// between two calls, or between the last call and the member's size, is a
// hole (zeros), left unallocated where the file system can.
class DataSink {
public:
    virtual ~DataSink() = default;
    virtual void write_at(std::uint64_t offset, const unsigned char* data, std::size_t size) = 0;
};

// A moment as the archive records it.
struct MemberTime {
    std::int64_t seconds = 0; // since 1970-01-01 00:00:00
    std::uint32_t nanoseconds = 0;
    // True when the archive keeps the maker's wall clock without a zone (MS-DOS
    // times): `seconds` then counts that wall clock as if it were UTC, and the
    // time is shown without a zone and not set on the files made.
    bool local = false;
};

// One member's header.
struct ArchiveMember {
    // UTF-8, composed (NFC), "/" between folders; a folder's trailing "/"
    // removed. Whatever the archive's own encoding, the reader decodes it.
    std::string name;
    EntryKind kind = EntryKind::file;
    // Bytes once unpacked; nothing when the archive does not say (a lone
    // compressed stream). Then the data's own end is the file's end.
    std::optional<std::uint64_t> size;
    std::optional<MemberTime> modified;
    std::optional<std::uint32_t> mode; // permission bits (07777), when the archive keeps them
    // The data is encrypted. The loop refuses the member before anything is
    // written for it, unless the reader says it can decrypt it.
    bool encrypted = false;
};

// How a kind's members meet the loop's checks. Most kinds share one set;
// ZIP and TAR keep the order and the words their users have long seen.
struct MemberRules {
    MemberNames names = MemberNames::tar; // where a name splits into folders
    // The path guard before the refusal of links and special files (TAR),
    // rather than after it (a link with an unsafe name reported as a link).
    bool guard_first = false;
    // Folders made, and their times set, as they are met, rather than once
    // every file is written.
    bool folders_when_met = false;
    // A file ends where its data ends, whatever size its header gives (ZIP
    // makers that lost the top 32 bits of a size; the reader has already
    // held the data to the size it allows).
    bool data_sets_size = false;
    // The refusals of links, of devices and FIFOs, of unknown types; each
    // ends with "항목: " and the member's name follows.
    std::string_view link_refused;
    std::string_view special_refused;
    std::string_view other_refused;
};

// The rules of the kinds that have none of their own.
const MemberRules& common_member_rules();

class ArchiveReader {
public:
    virtual ~ArchiveReader() = default;

    virtual const MemberRules& rules() const { return common_member_rules(); }

    // Every member's name in archive order, when the reader can tell them
    // before the first next(): from a directory or a list read already, or
    // by a listing of its own on the same open file. A member selection
    // settles on them before anything is written.
    virtual std::optional<std::vector<std::string>> names_ahead() { return std::nullopt; }

    // Before anything is written: asks for the password of the first
    // encrypted file the extraction takes (`taken` says which), or refuses
    // that file when no one can be asked. Readers that ask for passwords
    // while they read do nothing here.
    virtual void ask_password_ahead(const std::function<bool(const std::string&)>& taken) { (void)taken; }

    // The next member's header, or nothing after the last. Throws the
    // finished message (InvalidValueError) for a damaged archive; the reader
    // is not used again after any failure of next().
    virtual std::optional<ArchiveMember> next() = 0;

    // Hands the current member's data to the sink, at most once per member,
    // after checking it as the archive allows (sizes, CRCs): a failure
    // throws the finished message, possibly after some data has gone to the
    // sink. Never called for members other than files.
    virtual void read_data(DataSink& sink) = 0;

    // Passes over the current member's data unread. next() does this by
    // itself for a member whose data was neither read nor skipped; a reader
    // that can skip more cheaply than by reading says so here.
    virtual void skip() {}

    // True when the reader can decrypt this encrypted member (it holds a
    // password for it); the loop refuses every other encrypted member.
    virtual bool decrypts(const ArchiveMember& member) const
    {
        (void)member;
        return false;
    }

    // True when the reader decrypts members with the passwords its prompt
    // answers (ReaderOptions::password_prompt); the others never decrypt.
    virtual bool asks_for_passwords() const { return false; }

    // The name of a member that is encrypted and that the reader cannot
    // decrypt, when the reader can tell before the first member is read
    // (from a directory, or a look at the headers alone): the extraction is
    // then refused before anything is written. Nothing when there is none
    // or when the reader cannot tell up front.
    virtual std::optional<std::string> encrypted_member_ahead() { return std::nullopt; }

    // How far the reading has come, as (done, total) in the reader's own
    // unit (members for a reader with a directory, bytes of the archive for
    // one that streams); total is never 0. Asked after each member.
    virtual std::pair<std::uint64_t, std::uint64_t> progress() const = 0;
};

// Asked for a password when a member needs one: the member's name, and
// whether the last answer failed to open it. Nothing means the user declined.
using MemberPasswordPrompt =
    std::function<std::optional<std::string>(const std::string& member_name, bool previous_failed)>;

// What a reading is for. A TAR reads its whole list before the first
// member is written, and its data too before a test gives any verdict.
enum class ReadingFor { listing, testing, extraction };

// What a reader may be given when it is opened. Fields are added here (a
// way to ask for passwords) without changing the readers that ignore them.
struct ReaderOptions {
    // A folder on the output's file system for scratch data the reader may
    // keep (a decoded stream); nothing when it must keep none.
    std::optional<Path> scratch_folder;
    // Where passwords come from; without one, encrypted members are refused.
    MemberPasswordPrompt password_prompt;
    ReadingFor purpose = ReadingFor::listing;
    // The same, for a reader that words its question itself (ZIP's remembers
    // every answer that opened a member and tries it first).
    PasswordProvider ask_password;
};

// The archive as its kind was told: the file the detection opened, which
// the reader reads rather than opening the path again.
struct ArchiveFile {
    // Shared, so that a second reading of the same file (a listing before
    // an extraction) needs no second opening; one reader at a time reads it.
    std::shared_ptr<FileSource> file;
    // Where it lies: further volumes are found beside it, and messages name it.
    Path path;
    // What the kind's bid found and its reader would otherwise look for
    // again (TAR's compression, ZIP's end record); empty when the reader
    // was chosen without a bid, and the reader then looks for itself.
    std::any found;
};

// One kind read through ArchiveReader.
struct ReaderKind {
    std::string_view label; // as the user reads it ("7Z", "RAR")
    // True when the file's content is this kind's: its signature, at the
    // offset where the kind keeps it. The archive's path is there for the
    // rare kind without a signature (LZMA-alone), which then also goes by
    // its extension. What it found on the way and its reader needs again
    // goes to `found`, which it is handed empty. Never throws for a short
    // file.
    bool (*bids)(FileSource& file, const Path& archive, std::any& found);
    // Opens the archive; the file's position may be anywhere, with no limit set.
    // Throws the finished message when it cannot be read at all (damaged,
    // encrypted headers, a missing volume).
    std::unique_ptr<ArchiveReader> (*open)(const ArchiveFile& archive, const ReaderOptions& options);
    // Bids only once the file failed the TAR test: a compressed stream is a
    // compressed TAR when the TAR test reads it as one.
    bool after_tar = false;
};

// The texts every reader and the member loop fail with, whatever the kind.
inline const std::string MESSAGE_ENCRYPTED_ARCHIVE = "암호가 설정된 압축 파일은 아직 해제할 수 없습니다.";
inline const std::string MESSAGE_ENCRYPTED_MEMBER = MESSAGE_ENCRYPTED_ARCHIVE + "\n항목: ";
inline const std::string MESSAGE_DAMAGED_ARCHIVE = "압축 파일이 손상되었거나 올바른 형식이 아닙니다.";

} // namespace zip_service
