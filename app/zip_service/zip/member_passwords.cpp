/*
 * Supplies passwords to a ZipReader and keeps the accepted ones for later members. ask_first() can
 * run before extraction to settle one password up front; open() then tries the remembered list
 * before asking again. Both put an answer at the front of _known, test it there, and wipe and
 * erase it if it is rejected.
 */
#include "zip/member_passwords.h"

#include "core/paths.h"
#include "crypto/zip_crypto.h"

#include <algorithm>

namespace zip_service {

MemberPasswords::MemberPasswords(PasswordProvider ask, const Path& archive)
    : _ask(std::move(ask)),
      _archive_name(path_to_utf8(archive.filename()))
{
}

MemberPasswords::~MemberPasswords()
{
    for (std::string& password : _known) crypto::wipe(password.data(), password.size());
}

std::unique_ptr<ByteSource> MemberPasswords::open(ZipReader& reader, const ZipMember& member)
{
    if (member.cipher == MemberCipher::none || !_ask) return reader.open(member);
    // One reading of the member's header per try: for AES each costs a key
    // derivation.
    const auto try_open = [&](const std::string& password) -> std::unique_ptr<ByteSource> {
        // Only a wrong password becomes null and moves on to the next try; other failures, such as
        // a damaged local header, leave open() without another question.
        try {
            return reader.open(member, password);
        } catch (const WrongPasswordError&) {
            return nullptr;
        }
    };
    for (auto known = _known.begin(); known != _known.end(); ++known) {
        if (auto data = try_open(*known)) {
            // Moves the password that worked to the front and keeps the order of the rest: if c
            // opens the member, {a, b, c} becomes {c, a, b}.
            std::rotate(_known.begin(), known, known + 1);
            return data;
        }
    }
    // Remembered passwords that did not fit count as a failed try, so even the first question can
    // report one.
    bool failed = !_known.empty();
    for (;;) {
        std::optional<std::string> answer = _ask(PasswordRequest{_archive_name, member.name, failed});
        if (!answer) throw PasswordCancelledError();
        _known.insert(_known.begin(), *answer);
        crypto::wipe(answer->data(), answer->size());
        if (auto data = try_open(_known.front())) return data;
        crypto::wipe(_known.front().data(), _known.front().size());
        _known.erase(_known.begin());
        failed = true;
    }
}

void MemberPasswords::ask_first(ZipReader& reader, const std::function<bool(const ZipMember&)>& taken)
{
    if (!_known.empty()) return;
    const auto& members = reader.members();
    const auto first = std::find_if(members.begin(), members.end(), [&taken](const ZipMember& member) {
        return !member.is_folder && member.cipher != MemberCipher::none && (!taken || taken(member));
    });
    // No password opens an unsupported cipher, so asking would be pointless; open() refuses that
    // member later.
    if (first == members.end() || first->cipher == MemberCipher::unsupported) return;
    // Without anyone to ask, the member's refusal comes before any folder.
    if (!_ask) (void)reader.open(*first);
    bool failed = false;
    for (;;) {
        std::optional<std::string> answer = _ask(PasswordRequest{_archive_name, first->name, failed});
        if (!answer) throw PasswordCancelledError();
        _known.insert(_known.begin(), *answer);
        crypto::wipe(answer->data(), answer->size());
        // Checks the password against the encryption header alone, without decoding the member's
        // data.
        if (reader.password_opens(*first, _known.front())) return;
        crypto::wipe(_known.front().data(), _known.front().size());
        _known.erase(_known.begin());
        failed = true;
    }
}

MemberPasswordPrompt member_prompt(const PasswordProvider& ask, const Path& archive)
{
    if (!ask) return {};
    // The closure holds its own copies of the provider and the name, so it can outlive both
    // arguments.
    return [ask, name = path_to_utf8(archive.filename())](const std::string& member, bool previous_failed) {
        return ask(PasswordRequest{name, member, previous_failed});
    };
}

} // namespace zip_service
