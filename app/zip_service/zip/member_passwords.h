// The passwords of one extraction or test: asked for when the first
// encrypted member needs one, remembered for the members after it, asked for
// again when none of those known opens a member. Wiped when the job ends.
#pragma once

#include "core/archive_reader.h"
#include "zip/zip_reader.h"
#include "zip_service.h"

#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace zip_service {

class MemberPasswords {
public:
    MemberPasswords(PasswordProvider ask, const Path& archive);
    ~MemberPasswords();
    MemberPasswords(const MemberPasswords&) = delete;
    MemberPasswords& operator=(const MemberPasswords&) = delete;

    // The member's data, opened with a known password or with the answer to
    // a question. Without a provider an encrypted member fails as the reader
    // fails it; a wrong answer is asked again; a cancelled question throws
    // PasswordCancelledError. Nothing is written meanwhile.
    std::unique_ptr<ByteSource> open(ZipReader& reader, const ZipMember& member);

    // Asks for the password of the archive's first encrypted file before
    // anything is written, so that a wrong or cancelled answer leaves no
    // folder behind either. Without a provider, fails as the reader fails
    // that member. `taken`, when given, leaves out the members it says no to.
    void ask_first(ZipReader& reader, const std::function<bool(const ZipMember&)>& taken = {});

private:
    PasswordProvider _ask;
    std::string _archive_name;
    std::vector<std::string> _known; // the most recently useful first
};

// The same questions for the readers that ask by member name alone; empty
// without a provider.
MemberPasswordPrompt member_prompt(const PasswordProvider& ask, const Path& archive);

} // namespace zip_service
